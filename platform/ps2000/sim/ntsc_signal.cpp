#include "ntsc_signal.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "testcard.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Line period 63.5556 µs (4.5 MHz / 286), kept exact in ninths of a nanosecond so that line
// starts never drift against the sample clock however long the signal runs.
constexpr int64_t line_ninths_of_ns = 572000;
constexpr double line_ns = 572000.0 / 9.0;
constexpr double half_line_ns = line_ns / 2;
constexpr int64_t lines_per_frame = 525;

// Pulses, measured from their falling edge (0H or 0H + H/2) at half amplitude.
constexpr double line_sync_ns = 4700;
constexpr double equalizing_ns = 2300;
constexpr double serration_ns = 4700;
constexpr double broad_ns = half_line_ns - serration_ns; // 27.1 µs

// Blanking ends 9.4 µs after 0H; the front porch is 1.5 µs; the active line is 52.6 µs.
constexpr double picture_start_ns = 9400;
constexpr double front_porch_ns = 1500;
constexpr double picture_width_ns = line_ns - front_porch_ns - picture_start_ns;

// Nine cycles of the 3.579545 MHz colour subcarrier from 5.3 µs; 227.5 cycles a line, so the
// burst's phase turns over from one line to the next.
constexpr double burst_start_ns = 5300;
constexpr double subcarrier_cycles_per_ns = 315.0 / 88.0 / 1000.0;
constexpr double burst_ns = 9 / subcarrier_cycles_per_ns;

constexpr double sync_ire = -40;
constexpr double black_ire = 7.5; // set-up
constexpr double white_ire = 100;
constexpr double burst_ire = 20;
constexpr double mv_per_ire = 1000.0 / 140; // 1 V peak to peak is 140 IRE

// ±5 V in 256 steps of 39 mV.
constexpr double codes_per_mv = 256.0 / 10000;
constexpr int lowest_code = -128, highest_code = 127;
constexpr int code_step = 256;

// Edges rise as sin², 140 ns from 10 % to 90 % of the step, which is 0.5903 of the whole rise.
const double edge_ns = 140 / (2 / pi * (std::asin(std::sqrt(0.9)) - std::asin(std::sqrt(0.1))));
const double half_edge_ns = edge_ns / 2;
// The picture is band-limited like the edges: a Gaussian of 140 ns from 10 % to 90 %.
const double picture_blur_ns = 140 / 2.563;

// Frame rows: each field has 242 whole picture lines and one half line; field 2's lines lie
// above field 1's (its half line 283 is the top row), so field 2 fills the even rows.
constexpr int frame_rows = 486;
constexpr int row_columns = 2048;
std::vector<float> picture_rows; // frame_rows × row_columns, luma 0..1
std::once_flag picture_rows_built;

void build_picture_rows() {
    picture_rows.assign(static_cast<size_t>(frame_rows) * row_columns, 0.0f);
    const double column_ns = picture_width_ns / (row_columns - 1);
    const double sigma = picture_blur_ns / column_ns;
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * reach + 1);
    double kernel_sum = 0;
    for (int i = -reach; i <= reach; ++i)
        kernel_sum += kernel[i + reach] = std::exp(-0.5 * i * i / (sigma * sigma));

    std::vector<double> sharp(row_columns);
    for (int row = 0; row < frame_rows; ++row) {
        const double y = (row + 0.5) / frame_rows;
        for (int c = 0; c < row_columns; ++c)
            sharp[c] = testcard_luma(static_cast<double>(c) / (row_columns - 1), y);
        float *out = &picture_rows[static_cast<size_t>(row) * row_columns];
        for (int c = 0; c < row_columns; ++c) {
            double sum = 0;
            for (int i = -reach; i <= reach; ++i)
                sum += kernel[i + reach] * sharp[std::clamp(c + i, 0, row_columns - 1)];
            out[c] = static_cast<float>(sum / kernel_sum);
        }
    }
}

inline double edge_step(double from_edge_ns) {
    if (from_edge_ns <= -half_edge_ns)
        return 0;
    if (from_edge_ns >= half_edge_ns)
        return 1;
    return 0.5 + 0.5 * std::sin(pi * from_edge_ns / edge_ns);
}

enum class half_kind { plain, line_sync, equalizing, broad };
enum class picture_span { none, full, first_half, second_half };

struct line_layout {
    half_kind first, second;
    bool burst;
    int row; // frame row of the picture, or -1
    picture_span span;
};

// Line numbers 1 to 525 as the standard counts them.
line_layout layout_of_line(int line) {
    const half_kind E = half_kind::equalizing, B = half_kind::broad, N = half_kind::line_sync,
                    P = half_kind::plain;
    // Field 1: its vertical interval follows a whole line.
    if (line <= 3 || (line >= 7 && line <= 9))
        return {E, E, false, -1, picture_span::none};
    if (line <= 6)
        return {B, B, false, -1, picture_span::none};
    if (line <= 20)
        return {N, P, true, -1, picture_span::none};
    if (line <= 262)
        return {N, P, true, 2 * (line - 21) + 1, picture_span::full};
    // Field 2: its vertical interval begins after the half line 263.
    if (line == 263)
        return {N, E, true, frame_rows - 1, picture_span::first_half};
    if (line == 264 || line == 265 || line == 270 || line == 271)
        return {E, E, false, -1, picture_span::none};
    if (line == 266)
        return {E, B, false, -1, picture_span::none};
    if (line == 267 || line == 268)
        return {B, B, false, -1, picture_span::none};
    if (line == 269)
        return {B, E, false, -1, picture_span::none};
    if (line == 272)
        return {E, P, false, -1, picture_span::none};
    if (line <= 282)
        return {N, P, true, -1, picture_span::none};
    if (line == 283)
        return {N, P, true, 0, picture_span::second_half};
    return {N, P, true, 2 * (line - 283), picture_span::full};
}

enum class piece_kind { level, picture, shaped };

struct piece {
    double start, end;
    piece_kind kind;
    double ire; // for level pieces
};

// One line's waveform in IRE against the time since its 0H, with the pieces where it is flat
// or plain picture told apart from those near an edge or in the burst.
struct line_plan {
    double pulse_start[2], pulse_end[2];
    int pulses;
    bool burst;
    double burst_sign;
    const float *row;
    double picture_from, picture_to;
    bool box;
    double box_from, box_to;
    double edges[12];
    int edge_count;
    piece pieces[48];
    int piece_count;
};

inline double picture_luma(const line_plan &p, double tau) {
    double column = (tau - picture_start_ns) / picture_width_ns * (row_columns - 1);
    column = std::clamp(column, 0.0, static_cast<double>(row_columns - 1));
    const int c = std::min(static_cast<int>(column), row_columns - 2);
    const double luma = p.row[c] + (column - c) * (p.row[c + 1] - p.row[c]);
    if (!p.box)
        return luma;
    const double cover = edge_step(tau - p.box_from) - edge_step(tau - p.box_to);
    return luma + cover * (testcard.box_luma - luma);
}

inline double picture_ire(double luma) { return black_ire + (white_ire - black_ire) * luma; }

double waveform_ire(const line_plan &p, double tau) {
    double sync = edge_step(tau - line_ns); // the next line's 0H
    for (int i = 0; i < p.pulses; ++i)
        sync += edge_step(tau - p.pulse_start[i]) - edge_step(tau - p.pulse_end[i]);
    double ire = sync_ire * sync;
    if (p.burst && tau > burst_start_ns - half_edge_ns &&
        tau < burst_start_ns + burst_ns + half_edge_ns) {
        const double envelope =
            edge_step(tau - burst_start_ns) - edge_step(tau - burst_start_ns - burst_ns);
        ire += p.burst_sign * burst_ire * envelope *
               std::sin(2 * pi * subcarrier_cycles_per_ns * (tau - burst_start_ns));
    }
    if (p.row && tau > p.picture_from - half_edge_ns && tau < p.picture_to + half_edge_ns) {
        const double envelope = edge_step(tau - p.picture_from) - edge_step(tau - p.picture_to);
        ire += envelope * picture_ire(picture_luma(p, tau));
    }
    return ire;
}

void add_pulse(line_plan *p, half_kind kind, double at) {
    double width = 0;
    switch (kind) {
    case half_kind::line_sync: width = line_sync_ns; break;
    case half_kind::equalizing: width = equalizing_ns; break;
    case half_kind::broad: width = broad_ns; break;
    case half_kind::plain: return;
    }
    p->pulse_start[p->pulses] = at;
    p->pulse_end[p->pulses] = at + width;
    ++p->pulses;
    p->edges[p->edge_count++] = at;
    p->edges[p->edge_count++] = at + width;
}

bool near_edge(const line_plan &p, double tau) {
    for (int i = 0; i < p.edge_count; ++i)
        if (std::fabs(tau - p.edges[i]) < half_edge_ns)
            return true;
    return false;
}

void plan_line(int64_t line_index, double line_start_s, bool still_box, line_plan *p) {
    const line_layout layout = layout_of_line(static_cast<int>(line_index % lines_per_frame) + 1);
    p->pulses = 0;
    p->edge_count = 0;
    add_pulse(p, layout.first, 0);
    add_pulse(p, layout.second, half_line_ns);
    p->edges[p->edge_count++] = line_ns;
    p->burst = layout.burst;
    p->burst_sign = line_index % 2 ? -1.0 : 1.0;
    p->row = nullptr;
    p->box = false;
    if (layout.span != picture_span::none) {
        p->row = &picture_rows[static_cast<size_t>(layout.row) * row_columns];
        p->picture_from = layout.span == picture_span::second_half ? half_line_ns
                                                                   : picture_start_ns;
        p->picture_to = layout.span == picture_span::first_half ? half_line_ns - front_porch_ns
                                                                : line_ns - front_porch_ns;
        p->edges[p->edge_count++] = p->picture_from;
        p->edges[p->edge_count++] = p->picture_to;
        double left, right;
        const double y = (layout.row + 0.5) / frame_rows;
        if (testcard_box(y, line_start_s, still_box, &left, &right)) {
            p->box = true;
            p->box_from = picture_start_ns + left * picture_width_ns;
            p->box_to = picture_start_ns + right * picture_width_ns;
            p->edges[p->edge_count++] = p->box_from;
            p->edges[p->edge_count++] = p->box_to;
        }
    }

    double cuts[32];
    int cut_count = 0;
    cuts[cut_count++] = 0;
    cuts[cut_count++] = line_ns;
    for (int i = 0; i < p->edge_count; ++i) {
        cuts[cut_count++] = p->edges[i] - half_edge_ns;
        cuts[cut_count++] = p->edges[i] + half_edge_ns;
    }
    if (p->burst) {
        cuts[cut_count++] = burst_start_ns - half_edge_ns;
        cuts[cut_count++] = burst_start_ns + burst_ns + half_edge_ns;
    }
    for (int i = 0; i < cut_count; ++i)
        cuts[i] = std::clamp(cuts[i], 0.0, line_ns);
    std::sort(cuts, cuts + cut_count);
    cut_count = static_cast<int>(std::unique(cuts, cuts + cut_count) - cuts);

    p->piece_count = 0;
    for (int i = 0; i + 1 < cut_count; ++i) {
        const double a = cuts[i], b = cuts[i + 1], mid = (a + b) / 2;
        piece &out = p->pieces[p->piece_count++];
        out.start = a;
        out.end = b;
        out.ire = 0;
        const bool in_burst = p->burst && mid > burst_start_ns - half_edge_ns &&
                              mid < burst_start_ns + burst_ns + half_edge_ns;
        if (near_edge(*p, mid) || in_burst) {
            out.kind = piece_kind::shaped;
        } else if (p->row && mid > p->picture_from && mid < p->picture_to &&
                   !(p->box && mid > p->box_from && mid < p->box_to)) {
            out.kind = piece_kind::picture;
        } else {
            out.kind = piece_kind::level;
            out.ire = waveform_ire(*p, mid);
        }
    }
}

// The front end: gain and offset, noise, then the 8-bit converter.
struct converter {
    double codes_per_ire;
    double offset_codes; // with the half step that makes truncation round
    double noise_codes;
    uint64_t noise_key;
};

inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Zero-mean, unit-variance noise at one instant: the sum of four uniform variates, which is
// close to Gaussian and depends only on the seed and the instant.
inline double noise_at(uint64_t key, int64_t t_ns) {
    const uint64_t h = mix64(key + static_cast<uint64_t>(t_ns) * 0x9E3779B97F4A7C15ULL);
    const double sum = static_cast<double>((h & 0xFFFF) + ((h >> 16) & 0xFFFF) +
                                           ((h >> 32) & 0xFFFF) + (h >> 48) + 2);
    return (sum / 65536.0 - 2.0) * 1.7320508075688772; // × √3: four variates of variance 1/12
}

inline int16_t to_sample(double codes) {
    codes = std::clamp(codes, static_cast<double>(lowest_code), highest_code + 0.5);
    int code = static_cast<int>(codes - lowest_code) + lowest_code; // floor, as codes ≥ −128
    code = std::min(code, highest_code);
    return static_cast<int16_t>(code * code_step);
}

inline double sample_codes(const converter &cv, double ire, int64_t t_ns) {
    double codes = ire * cv.codes_per_ire + cv.offset_codes;
    if (cv.noise_codes != 0)
        codes += cv.noise_codes * noise_at(cv.noise_key, t_ns);
    return codes;
}

void render_line(const line_plan &p, const converter &cv, double tau0, uint32_t interval_ns,
                 uint32_t count, int64_t t0_ns, int16_t *out) {
    const double interval = interval_ns;
    uint32_t k = 0;
    for (int i = 0; i < p.piece_count && k < count; ++i) {
        const piece &pc = p.pieces[i];
        uint32_t end = count;
        if (i + 1 < p.piece_count) {
            const double first_after = std::ceil((pc.end - tau0) / interval);
            end = static_cast<uint32_t>(std::clamp(first_after, static_cast<double>(k),
                                                   static_cast<double>(count)));
        }
        switch (pc.kind) {
        case piece_kind::level:
            for (; k < end; ++k)
                out[k] = to_sample(sample_codes(cv, pc.ire, t0_ns + int64_t{k} * interval_ns));
            break;
        case piece_kind::picture:
            for (; k < end; ++k) {
                const double ire = picture_ire(picture_luma(p, tau0 + k * interval));
                out[k] = to_sample(sample_codes(cv, ire, t0_ns + int64_t{k} * interval_ns));
            }
            break;
        case piece_kind::shaped:
            for (; k < end; ++k) {
                const double ire = waveform_ire(p, tau0 + k * interval);
                out[k] = to_sample(sample_codes(cv, ire, t0_ns + int64_t{k} * interval_ns));
            }
            break;
        }
    }
}

} // namespace

void prepare_ntsc_signal() { std::call_once(picture_rows_built, build_picture_rows); }

void render_ntsc_signal(const front_end &fe, int64_t first_sample_ns, uint32_t interval_ns,
                        uint32_t count, int16_t *out) {
    const converter cv = {mv_per_ire * fe.gain * codes_per_mv, fe.offset_mv * codes_per_mv + 0.5,
                          fe.noise_mv * codes_per_mv, mix64(fe.seed)};
    const int64_t interval_ninths = 9 * int64_t{interval_ns};
    line_plan plan;
    uint32_t done = 0;
    while (done < count) {
        const int64_t t_ns = first_sample_ns + int64_t{done} * interval_ns;
        const int64_t t_ninths = 9 * t_ns;
        const int64_t line_index = t_ninths / line_ninths_of_ns;
        const int64_t into_line_ninths = t_ninths - line_index * line_ninths_of_ns;
        const int64_t left_in_line = line_ninths_of_ns - into_line_ninths;
        const int64_t samples_in_line = (left_in_line + interval_ninths - 1) / interval_ninths;
        const uint32_t n =
            static_cast<uint32_t>(std::min<int64_t>(samples_in_line, count - done));
        plan_line(line_index, static_cast<double>(t_ns - into_line_ninths / 9) * 1e-9,
                  fe.still_box, &plan);
        render_line(plan, cv, static_cast<double>(into_line_ninths) / 9.0, interval_ns, n, t_ns,
                    out + done);
        done += n;
    }
}
