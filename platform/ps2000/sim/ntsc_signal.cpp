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
constexpr double columns_per_ns = (row_columns - 1) / picture_width_ns;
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

// sin over one turn, for the edges and the burst: linear interpolation in 4096 steps is exact
// to 3e-7, far below a converter step.
constexpr int sine_steps = 4096;
struct sine_table_values {
    float value[sine_steps + 1];
    sine_table_values() {
        for (int i = 0; i <= sine_steps; ++i)
            value[i] = static_cast<float>(std::sin(2 * pi * i / sine_steps));
    }
};
const sine_table_values sine_table;

// sin(2π × turns) for turns ≥ 0.
inline double sine_of_turns(double turns) {
    const double at = (turns - std::floor(turns)) * sine_steps;
    const int i = std::min(static_cast<int>(at), sine_steps - 1);
    return sine_table.value[i] + (at - i) * (sine_table.value[i + 1] - sine_table.value[i]);
}

inline double edge_step(double from_edge_ns) {
    if (from_edge_ns <= -half_edge_ns)
        return 0;
    if (from_edge_ns >= half_edge_ns)
        return 1;
    // 0.5 + 0.5 sin(π u / D), with the turn shifted to stay positive.
    return 0.5 + 0.5 * sine_of_turns(1 + from_edge_ns / (2 * edge_ns));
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
    double column = (tau - picture_start_ns) * columns_per_ns;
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
               sine_of_turns(1 + subcarrier_cycles_per_ns * (tau - burst_start_ns));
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

// One line's waveform in IRE at the instants tau0 + k × interval, k < count.
void render_line_ire(const line_plan &p, double tau0, double interval, uint32_t count,
                     float *ire) {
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
            std::fill(ire + k, ire + end, static_cast<float>(pc.ire));
            k = end;
            break;
        case piece_kind::picture: {
            // Away from the box's edges, which are shaped pieces, and inside the line's picture:
            // plain interpolation along the row.
            double column = (tau0 + k * interval - picture_start_ns) * columns_per_ns;
            const double column_step = interval * columns_per_ns;
            for (; k < end; ++k, column += column_step) {
                const int c = std::min(static_cast<int>(column), row_columns - 2);
                const float f = static_cast<float>(column - c);
                const float luma = p.row[c] + f * (p.row[c + 1] - p.row[c]);
                ire[k] = static_cast<float>(black_ire) +
                         static_cast<float>(white_ire - black_ire) * luma;
            }
            break;
        }
        case piece_kind::shaped:
            for (; k < end; ++k)
                ire[k] = static_cast<float>(waveform_ire(p, tau0 + k * interval));
            break;
        }
    }
}

// The front end's noise: a fixed sequence of Gaussian values per seed, indexed by the sample's
// number. 2^21 values outlast the longest block at any interval, so no block repeats itself.
constexpr uint32_t noise_values = 1u << 21;
std::vector<float> noise_table;
uint64_t noise_table_seed = 0;

uint64_t splitmix64(uint64_t *state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void build_noise_table(uint64_t seed) {
    noise_table.resize(noise_values);
    uint64_t state = seed;
    for (uint32_t i = 0; i < noise_values; i += 2) {
        // Box and Muller: two independent unit Gaussians from two uniforms in (0, 1].
        const double u1 = (static_cast<double>(splitmix64(&state) >> 11) + 1) * 0x1p-53;
        const double u2 = static_cast<double>(splitmix64(&state) >> 11) * 0x1p-53;
        const double radius = std::sqrt(-2 * std::log(u1));
        noise_table[i] = static_cast<float>(radius * std::cos(2 * pi * u2));
        noise_table[i + 1] = static_cast<float>(radius * std::sin(2 * pi * u2));
    }
    noise_table_seed = seed;
}

// The converter: gain and offset, noise, then 8 bits across ±5 V, clipping at the end codes.
struct converter {
    float codes_per_ire;
    float offset_codes; // with the half step that makes the truncation below round
    float noise_codes;  // rms
};

void convert(const converter &cv, const float *ire, uint32_t count, int64_t first_sample,
             int16_t *out) {
    constexpr float lowest = lowest_code, highest = highest_code;
    uint32_t k = 0;
    while (k < count) {
        const uint32_t at = static_cast<uint32_t>((first_sample + k) & (noise_values - 1));
        const uint32_t n = std::min(count - k, noise_values - at);
        const float *noise = &noise_table[at];
        for (uint32_t j = 0; j < n; ++j) {
            float codes = ire[k + j] * cv.codes_per_ire + cv.offset_codes + cv.noise_codes * noise[j];
            codes = std::min(std::max(codes, lowest), highest + 0.5f);
            // Truncation is the floor here, as the value is at least −128 before the shift.
            int code = static_cast<int>(codes - lowest) + lowest_code;
            code = std::min(code, highest_code);
            out[k + j] = static_cast<int16_t>(code * code_step);
        }
        k += n;
    }
}

// Samples are made in chunks that stay in the cache between the two passes.
constexpr uint32_t chunk_samples = 4096;

} // namespace

void prepare_ntsc_signal() { std::call_once(picture_rows_built, build_picture_rows); }

void prepare_ntsc_noise(uint64_t seed) {
    if (noise_table.empty() || noise_table_seed != seed)
        build_noise_table(seed);
}

void render_ntsc_signal(const front_end &fe, int64_t first_sample, uint32_t interval_ns,
                        uint32_t count, int16_t *out) {
    prepare_ntsc_noise(fe.seed);
    const converter cv = {static_cast<float>(mv_per_ire * fe.gain * codes_per_mv),
                          static_cast<float>(fe.offset_mv * codes_per_mv + 0.5),
                          static_cast<float>(fe.noise_mv * codes_per_mv)};
    const int64_t interval_ninths = 9 * int64_t{interval_ns};
    line_plan plan;
    int64_t planned_line = -1;
    float ire[chunk_samples];
    uint32_t done = 0;
    while (done < count) {
        const uint32_t chunk = std::min(count - done, chunk_samples);
        uint32_t made = 0;
        while (made < chunk) {
            const int64_t n = first_sample + done + made;
            const int64_t t_ninths = n * interval_ninths;
            const int64_t line_index = t_ninths / line_ninths_of_ns;
            const int64_t into_line_ninths = t_ninths - line_index * line_ninths_of_ns;
            const int64_t left_in_line = line_ninths_of_ns - into_line_ninths;
            const int64_t samples_in_line = (left_in_line + interval_ninths - 1) / interval_ninths;
            const uint32_t k = static_cast<uint32_t>(std::min<int64_t>(samples_in_line, chunk - made));
            if (line_index != planned_line) {
                const double line_start_s = static_cast<double>(line_index) * line_ns * 1e-9;
                plan_line(line_index, line_start_s, fe.still_box, &plan);
                planned_line = line_index;
            }
            render_line_ire(plan, static_cast<double>(into_line_ninths) / 9.0, interval_ns, k,
                            ire + made);
            made += k;
        }
        convert(cv, ire, chunk, first_sample + done, out + done);
        done += chunk;
    }
}
