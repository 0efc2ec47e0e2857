#include "ntsc_signal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "base/standard.h"
#include "testcard.h"

namespace {

constexpr double pi = 3.14159265358979323846;

enum class half_kind { plain, line_sync, equalizing, broad };
enum class picture_span { none, full, first_half, second_half };

struct line_layout {
    half_kind first, second;
    bool burst;
    int row; // frame row of the picture, or -1
    picture_span span;
};

// A source's picture as rows of luma 0..1, sampled across the active line, one row per picture
// line of the frame; built once per system and picture.
constexpr int row_columns = 2048;
struct picture_raster {
    line_system system;
    picture_function picture;
    std::vector<float> rows; // frame rows × row_columns
    std::vector<float> u_rows, v_rows; // the same of the colour, for a coloured picture
};

// Frame rows in NTSC: each field has 242 whole picture lines and one half line; field 2's lines
// lie above field 1's (its half line 283 is the top row), so field 2 fills the even rows.
constexpr int ntsc_frame_rows = 486;
// In 625-line systems each field has 287 whole picture lines and one half line; field 1's lie
// above field 2's (its half line 23 is the top row), so field 1 fills the even rows.
constexpr int frame_rows_625 = 576;

// Line numbers 1 to 525 as NTSC counts them.
line_layout ntsc_layout(int line) {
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
        return {N, E, true, ntsc_frame_rows - 1, picture_span::first_half};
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

// The same lines, each starting with an ordinary line sync and burst where NTSC puts its
// equalising and broad pulses: a signal without vertical sync.
line_layout ntsc_layout_without_vertical_interval(int line) {
    line_layout layout = ntsc_layout(line);
    layout.first = half_kind::line_sync;
    layout.second = half_kind::plain;
    layout.burst = true;
    return layout;
}

// Line numbers 1 to 625 as 625-line systems count them. Each vertical interval is 5 equalising,
// 5 broad and 5 equalising pulses, half a line apart: field 1's begins after the half line 623
// and ends with line 5, field 2's begins after the whole line 310 and ends halfway through 318.
line_layout layout_625(int line) {
    const half_kind E = half_kind::equalizing, B = half_kind::broad, N = half_kind::line_sync,
                    P = half_kind::plain;
    if (line <= 2 || line == 314 || line == 315)
        return {B, B, false, -1, picture_span::none};
    if (line == 3)
        return {B, E, false, -1, picture_span::none};
    if (line <= 5 || line == 311 || line == 312 || line == 316 || line == 317 || line >= 624)
        return {E, E, false, -1, picture_span::none};
    if (line == 313)
        return {E, B, false, -1, picture_span::none};
    if (line == 318)
        return {E, P, false, -1, picture_span::none};
    if (line <= 22 || (line >= 319 && line <= 335))
        return {N, P, false, -1, picture_span::none};
    if (line == 23)
        return {N, P, false, 0, picture_span::second_half};
    if (line <= 310)
        return {N, P, false, 2 * (line - 23), picture_span::full};
    if (line == 623)
        return {N, E, false, frame_rows_625 - 1, picture_span::first_half};
    return {N, P, false, 2 * (line - 336) + 1, picture_span::full};
}

// A television system as the simulator draws it: its row of the line standards, which pulses
// each line carries, the rows of its picture, and what rendering works out from the row.
struct simulated_system {
    line_standard row;
    line_layout (*layout_of_line)(int line);
    int frame_rows;
    double subcarrier_cycles_per_ns, burst_ns, columns_per_ns;
};

simulated_system simulated(const line_standard &row, line_layout (*layout_of_line)(int line),
                           int frame_rows) {
    simulated_system s = {};
    s.row = row;
    s.layout_of_line = layout_of_line;
    s.frame_rows = frame_rows;
    s.subcarrier_cycles_per_ns = row.subcarrier_hz / 1e9;
    s.burst_ns = row.burst_cycles > 0 ? row.burst_cycles / s.subcarrier_cycles_per_ns : 0;
    s.columns_per_ns = (row_columns - 1) / row.active_ns;
    return s;
}

const simulated_system ntsc_m_system = simulated(ntsc_m, ntsc_layout, ntsc_frame_rows);
// NTSC-M's lines and timing with no vertical interval.
const simulated_system ntsc_m_without_vertical_interval_system =
    simulated(ntsc_m, ntsc_layout_without_vertical_interval, ntsc_frame_rows);
const simulated_system system_625 = simulated(lines_625, layout_625, frame_rows_625);

const simulated_system &system_of(line_system system) {
    switch (system) {
    case line_system::ntsc_m_without_vertical_interval:
        return ntsc_m_without_vertical_interval_system;
    case line_system::lines_625: return system_625;
    default: return ntsc_m_system;
    }
}

// Every picture built so far; rasters are never freed or moved, so a pointer to one stays good.
std::mutex rasters_lock;
std::vector<std::unique_ptr<picture_raster>> rasters;

// The raster of the signal's picture in its system, or null when it has not been built.
const picture_raster *raster_of(const composite_signal &signal) {
    std::lock_guard<std::mutex> hold(rasters_lock);
    for (const auto &r : rasters)
        if (r->system == signal.system && r->picture == signal.picture)
            return r.get();
    return nullptr;
}

// ±5 V in 256 steps of 39 mV.
constexpr double codes_per_mv = 256.0 / 10000;
constexpr int lowest_code = -128, highest_code = 127;
constexpr int code_step = 256;

// Edges rise as sin², 140 ns from 10 % to 90 % of the step, which is 0.5903 of the whole rise.
const double edge_ns = 140 / (2 / pi * (std::asin(std::sqrt(0.9)) - std::asin(std::sqrt(0.1))));
const double half_edge_ns = edge_ns / 2;
// The picture is band-limited like the edges: a Gaussian of 140 ns from 10 % to 90 %.
const double picture_blur_ns = 140 / 2.563;

void blur_row(const std::vector<double> &sharp, const std::vector<double> &kernel, int reach,
              double kernel_sum, float *out) {
    for (int c = 0; c < row_columns; ++c) {
        double sum = 0;
        for (int i = -reach; i <= reach; ++i)
            sum += kernel[i + reach] * sharp[std::clamp(c + i, 0, row_columns - 1)];
        out[c] = static_cast<float>(sum / kernel_sum);
    }
}

void build_picture_rows(const simulated_system &s, picture_function luma, chroma_function chroma,
                        picture_raster &picture) {
    const int frame_rows = s.frame_rows;
    const size_t raster_size = static_cast<size_t>(frame_rows) * row_columns;
    picture.rows.assign(raster_size, 0.0f);
    if (chroma) {
        picture.u_rows.assign(raster_size, 0.0f);
        picture.v_rows.assign(raster_size, 0.0f);
    }
    const double column_ns = s.row.active_ns / (row_columns - 1);
    const double sigma = picture_blur_ns / column_ns;
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * reach + 1);
    double kernel_sum = 0;
    for (int i = -reach; i <= reach; ++i)
        kernel_sum += kernel[i + reach] = std::exp(-0.5 * i * i / (sigma * sigma));

    std::vector<double> sharp(row_columns), sharp_u(row_columns), sharp_v(row_columns);
    for (int row = 0; row < frame_rows; ++row) {
        const double y = (row + 0.5) / frame_rows;
        for (int c = 0; c < row_columns; ++c) {
            const double x = static_cast<double>(c) / (row_columns - 1);
            sharp[c] = luma(x, y);
            if (chroma)
                chroma(x, y, &sharp_u[c], &sharp_v[c]);
        }
        const size_t at = static_cast<size_t>(row) * row_columns;
        blur_row(sharp, kernel, reach, kernel_sum, &picture.rows[at]);
        if (chroma) {
            blur_row(sharp_u, kernel, reach, kernel_sum, &picture.u_rows[at]);
            blur_row(sharp_v, kernel, reach, kernel_sum, &picture.v_rows[at]);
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

enum class piece_kind { level, picture, shaped };

struct piece {
    double start, end;
    piece_kind kind;
    double level; // for level pieces
};

// One line's waveform in the system's level units against the time since its 0H, with the
// pieces where it is flat or plain picture told apart from those near an edge or in the burst.
struct line_plan {
    const simulated_system *system;
    double pulse_start[2], pulse_end[2];
    int pulses;
    bool burst;
    double burst_sign;
    const float *row;
    const float *u_row, *v_row; // the colour difference signals, or null
    double picture_from, picture_to;
    bool box;
    double box_from, box_to;
    double edges[12];
    int edge_count;
    piece pieces[48];
    int piece_count;
};

inline double picture_luma(const line_plan &p, double tau) {
    const simulated_system &s = *p.system;
    double column = (tau - s.row.active_start_ns) * s.columns_per_ns;
    column = std::clamp(column, 0.0, static_cast<double>(row_columns - 1));
    const int c = std::min(static_cast<int>(column), row_columns - 2);
    const double luma = p.row[c] + (column - c) * (p.row[c + 1] - p.row[c]);
    if (!p.box)
        return luma;
    const double cover = edge_step(tau - p.box_from) - edge_step(tau - p.box_to);
    return luma + cover * (testcard.box_luma - luma);
}

inline double picture_level(const simulated_system &s, double luma) {
    return s.row.black_ire + (s.row.white_ire - s.row.black_ire) * luma;
}

// The subcarrier modulated by the colour at tau: u sin ωt + v cos ωt, with ωt the burst's
// phase plus 180° (the burst lies at 180° of B − Y), on the picture's scale like the luma
// (white − black). The subcarrier runs on across lines as 227.5 cycles a line, so that its
// phase against 0H turns over from one line to the next, as the burst's does.
inline double picture_chroma(const line_plan &p, double tau) {
    const simulated_system &s = *p.system;
    double column = (tau - s.row.active_start_ns) * s.columns_per_ns;
    column = std::clamp(column, 0.0, static_cast<double>(row_columns - 1));
    const int c = std::min(static_cast<int>(column), row_columns - 2);
    const double f = column - c;
    const double u = p.u_row[c] + f * (p.u_row[c + 1] - p.u_row[c]);
    const double v = p.v_row[c] + f * (p.v_row[c + 1] - p.v_row[c]);
    const double turns = 1 + s.subcarrier_cycles_per_ns * (tau - s.row.burst_start_ns);
    const double sine = sine_of_turns(turns), cosine = sine_of_turns(turns + 0.25);
    return -p.burst_sign * (s.row.white_ire - s.row.black_ire) * (u * sine + v * cosine);
}

double waveform_level(const line_plan &p, double tau) {
    const simulated_system &s = *p.system;
    double sync = edge_step(tau - s.row.line_ns); // the next line's 0H
    for (int i = 0; i < p.pulses; ++i)
        sync += edge_step(tau - p.pulse_start[i]) - edge_step(tau - p.pulse_end[i]);
    double level = s.row.sync_ire * sync;
    if (p.burst && tau > s.row.burst_start_ns - half_edge_ns &&
        tau < s.row.burst_start_ns + s.burst_ns + half_edge_ns) {
        const double envelope =
            edge_step(tau - s.row.burst_start_ns) -
            edge_step(tau - s.row.burst_start_ns - s.burst_ns);
        level += p.burst_sign * s.row.burst_ire * envelope *
                 sine_of_turns(1 + s.subcarrier_cycles_per_ns * (tau - s.row.burst_start_ns));
    }
    if (p.row && tau > p.picture_from - half_edge_ns && tau < p.picture_to + half_edge_ns) {
        const double envelope = edge_step(tau - p.picture_from) - edge_step(tau - p.picture_to);
        double picture = picture_level(s, picture_luma(p, tau));
        if (p.u_row)
            picture += picture_chroma(p, tau);
        level += envelope * picture;
    }
    return level;
}

void add_pulse(line_plan *p, half_kind kind, double at) {
    const simulated_system &s = *p->system;
    double width = 0;
    switch (kind) {
    case half_kind::line_sync: width = s.row.line_sync_ns; break;
    case half_kind::equalizing: width = s.row.equalising_ns; break;
    case half_kind::broad: width = s.row.broad_ns; break;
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

// Line line_index of a scan of lines_per_scan lines (a frame, or a progressive field), counted
// from 0 at time 0; before time 0 the count goes on backwards.
void plan_line(const simulated_system &s, const picture_raster *picture, box_motion box,
               int64_t line_index, int64_t lines_per_scan, double line_start_s, line_plan *p) {
    const int64_t line_in_scan = (line_index % lines_per_scan + lines_per_scan) % lines_per_scan;
    const line_layout layout = s.layout_of_line(static_cast<int>(line_in_scan) + 1);
    p->system = &s;
    p->pulses = 0;
    p->edge_count = 0;
    add_pulse(p, layout.first, 0);
    add_pulse(p, layout.second, s.row.half_line_ns);
    p->edges[p->edge_count++] = s.row.line_ns;
    p->burst = layout.burst;
    p->burst_sign = line_index % 2 ? -1.0 : 1.0;
    p->row = nullptr;
    p->u_row = p->v_row = nullptr;
    p->box = false;
    if (layout.span != picture_span::none) {
        const int frame_rows = s.frame_rows;
        const size_t row_at = static_cast<size_t>(layout.row) * row_columns;
        p->row = &picture->rows[row_at];
        if (!picture->u_rows.empty()) {
            p->u_row = &picture->u_rows[row_at];
            p->v_row = &picture->v_rows[row_at];
        }
        p->picture_from = layout.span == picture_span::second_half ? s.row.half_line_ns
                                                                   : s.row.active_start_ns;
        p->picture_to = layout.span == picture_span::first_half
                            ? s.row.half_line_ns - s.row.front_porch_ns
                            : s.row.line_ns - s.row.front_porch_ns;
        p->edges[p->edge_count++] = p->picture_from;
        p->edges[p->edge_count++] = p->picture_to;
        double left, right;
        const double y = (layout.row + 0.5) / frame_rows;
        if (box != box_motion::none &&
            testcard_box(y, line_start_s, box == box_motion::still, &left, &right)) {
            p->box = true;
            p->box_from = s.row.active_start_ns + left * s.row.active_ns;
            p->box_to = s.row.active_start_ns + right * s.row.active_ns;
            p->edges[p->edge_count++] = p->box_from;
            p->edges[p->edge_count++] = p->box_to;
        }
    }

    double cuts[32];
    int cut_count = 0;
    cuts[cut_count++] = 0;
    cuts[cut_count++] = s.row.line_ns;
    for (int i = 0; i < p->edge_count; ++i) {
        cuts[cut_count++] = p->edges[i] - half_edge_ns;
        cuts[cut_count++] = p->edges[i] + half_edge_ns;
    }
    if (p->burst) {
        cuts[cut_count++] = s.row.burst_start_ns - half_edge_ns;
        cuts[cut_count++] = s.row.burst_start_ns + s.burst_ns + half_edge_ns;
    }
    for (int i = 0; i < cut_count; ++i)
        cuts[i] = std::clamp(cuts[i], 0.0, s.row.line_ns);
    std::sort(cuts, cuts + cut_count);
    cut_count = static_cast<int>(std::unique(cuts, cuts + cut_count) - cuts);

    p->piece_count = 0;
    for (int i = 0; i + 1 < cut_count; ++i) {
        const double a = cuts[i], b = cuts[i + 1], mid = (a + b) / 2;
        piece &out = p->pieces[p->piece_count++];
        out.start = a;
        out.end = b;
        out.level = 0;
        const bool in_burst = p->burst && mid > s.row.burst_start_ns - half_edge_ns &&
                              mid < s.row.burst_start_ns + s.burst_ns + half_edge_ns;
        if (near_edge(*p, mid) || in_burst) {
            out.kind = piece_kind::shaped;
        } else if (p->row && mid > p->picture_from && mid < p->picture_to &&
                   !(p->box && mid > p->box_from && mid < p->box_to)) {
            out.kind = piece_kind::picture;
        } else {
            out.kind = piece_kind::level;
            out.level = waveform_level(*p, mid);
        }
    }
}

// One line's waveform in level units at the instants tau0 + k × interval, k < count.
void render_line_levels(const line_plan &p, double tau0, double interval, uint32_t count,
                        float *level) {
    const simulated_system &s = *p.system;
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
            std::fill(level + k, level + end, static_cast<float>(pc.level));
            k = end;
            break;
        case piece_kind::picture: {
            // Away from the box's edges, which are shaped pieces, and inside the line's picture:
            // plain interpolation along the row.
            double column = (tau0 + k * interval - s.row.active_start_ns) * s.columns_per_ns;
            const double column_step = interval * s.columns_per_ns;
            const float black = static_cast<float>(s.row.black_ire);
            const float swing = static_cast<float>(s.row.white_ire - s.row.black_ire);
            const uint32_t first = k;
            for (; k < end; ++k, column += column_step) {
                const int c = std::min(static_cast<int>(column), row_columns - 2);
                const float f = static_cast<float>(column - c);
                const float luma = p.row[c] + f * (p.row[c + 1] - p.row[c]);
                level[k] = black + swing * luma;
            }
            if (p.u_row)
                for (uint32_t j = first; j < end; ++j)
                    level[j] += static_cast<float>(picture_chroma(p, tau0 + j * interval));
            break;
        }
        case piece_kind::shaped:
            for (; k < end; ++k)
                level[k] = static_cast<float>(waveform_level(p, tau0 + k * interval));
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
    float codes_per_unit;
    float offset_codes; // with the half step that makes the truncation below round
    float noise_codes;  // rms
};

void convert(const converter &cv, const float *level, uint32_t count, int64_t first_sample,
             int16_t *out) {
    constexpr float lowest = lowest_code, highest = highest_code;
    uint32_t k = 0;
    while (k < count) {
        const uint32_t at = static_cast<uint32_t>((first_sample + k) & (noise_values - 1));
        const uint32_t n = std::min(count - k, noise_values - at);
        const float *noise = &noise_table[at];
        for (uint32_t j = 0; j < n; ++j) {
            float codes =
                level[k + j] * cv.codes_per_unit + cv.offset_codes + cv.noise_codes * noise[j];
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

// The composite signal's levels at samples first_sample to first_sample + count − 1. *plan
// holds the line *planned_line, planned earlier, or is planned anew.
void render_levels(const simulated_system &s, const picture_raster *picture, box_motion box,
                   int64_t lines_per_scan, int64_t first_sample,
                   uint32_t interval_ns, uint32_t count, float *level, line_plan *plan,
                   int64_t *planned_line) {
    const int64_t interval_ninths = 9 * int64_t{interval_ns};
    uint32_t made = 0;
    while (made < count) {
        const int64_t t_ninths = (first_sample + made) * interval_ninths;
        const int64_t line_index = t_ninths / s.row.line_ninths_of_ns;
        const int64_t into_line_ninths = t_ninths - line_index * s.row.line_ninths_of_ns;
        const int64_t left_in_line = s.row.line_ninths_of_ns - into_line_ninths;
        const int64_t samples_in_line = (left_in_line + interval_ninths - 1) / interval_ninths;
        const uint32_t k = static_cast<uint32_t>(std::min<int64_t>(samples_in_line, count - made));
        if (line_index != *planned_line) {
            const double line_start_s = static_cast<double>(line_index) * s.row.line_ns * 1e-9;
            plan_line(s, picture, box, line_index, lines_per_scan, line_start_s, plan);
            *planned_line = line_index;
        }
        render_line_levels(*plan, static_cast<double>(into_line_ninths) / 9.0, interval_ns, k,
                           level + made);
        made += k;
    }
}

// A source's own time base: line k's 0H comes at real time s × k × H + D(k), with s the line
// period's scale (1 / (1 + ppm)) and D(k) the line's displacement by jitter, wow and the head
// switch. Each line's sync, burst and porches keep the standard's shape, scaled by s; between
// two lines' displacements the time base moves linearly across the active line, so that the
// picture takes up the difference, as a VCR's lines stretch and shrink. Real time against the
// standard's is continuous and rising: every sample is of one instant, none skipped or repeated.
struct warped_time_base {
    double scale;          // real nanoseconds per nanosecond of the standard's
    double line_ns;        // a line in real time, H × scale
    double jitter_ns;      // rms
    uint64_t jitter_seed;
    double wow_ns, wow_turns_per_line;
    double head_switch_ns;
    bool progressive;
    int64_t lines_per_scan;
    // The line's own displacement holds from its 0H through its back porch, then moves on
    // across the active line to the next line's, which holds through the front porch before
    // the next 0H. The settings' ranges keep the change from one line to the next (jitter within
    // 8.6 rms either way, a head switch of 20 µs, the wow's slope) well below the active line's
    // length, so that real time rises through every stretch.
    double hold_to_ns;
    double front_porch_ns;
};

bool standard_time_base(const time_base &t) {
    return t.line_ppm == 0 && t.jitter_ns == 0 && t.wow_us == 0 && t.head_switch_us == 0;
}

// The head switch comes this many lines before each vertical interval.
constexpr double head_switch_lines_before_interval = 6.5;

warped_time_base warped_time_base_of(const simulated_system &s, const time_base &t,
                                     int64_t lines_per_scan, uint64_t seed) {
    warped_time_base w = {};
    w.scale = 1 / (1 + t.line_ppm * 1e-6);
    w.line_ns = s.row.line_ns * w.scale;
    w.jitter_ns = t.jitter_ns;
    w.jitter_seed = seed ^ 0x6A09E667F3BCC908ULL; // not the front end's noise
    w.wow_ns = t.wow_us * 1e3;
    w.wow_turns_per_line = t.wow_hz * w.line_ns * 1e-9;
    w.head_switch_ns = t.head_switch_us * 1e3;
    w.progressive = t.progressive;
    w.lines_per_scan = lines_per_scan;
    w.hold_to_ns = s.row.active_start_ns;
    w.front_porch_ns = s.row.front_porch_ns;
    return w;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// How many head switches have come by line k's 0H. A switch falls 6.5 lines before an interval,
// and the first 0H at or after it is the first of the other head's: in a frame, line 257's
// (field 2's interval begins at line 263.5) and line 520's (field 1's at the next line 1); in a
// progressive scan of 262 lines, line 257's.
int64_t head_switches_by(const warped_time_base &w, int64_t k) {
    const int64_t n = w.lines_per_scan;
    const double field_lines = w.progressive ? static_cast<double>(n) : n / 2.0;
    const int fields = w.progressive ? 1 : 2;
    int64_t switches = fields * floor_div(k, n);
    const int64_t in_scan = k - floor_div(k, n) * n;
    for (int f = 1; f <= fields; ++f) {
        const double at = f * field_lines - head_switch_lines_before_interval;
        switches += static_cast<double>(in_scan) >= std::ceil(at);
    }
    return switches;
}

// A unit Gaussian of its own for every line, from the seed and the line's number.
double line_gaussian(uint64_t seed, int64_t k) {
    uint64_t state = seed + static_cast<uint64_t>(k) * 0xD1B54A32D192ED03ULL;
    const double u1 = (static_cast<double>(splitmix64(&state) >> 11) + 1) * 0x1p-53;
    const double u2 = static_cast<double>(splitmix64(&state) >> 11) * 0x1p-53;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * pi * u2);
}

double displacement_ns(const warped_time_base &w, int64_t k) {
    double d = 0;
    if (w.jitter_ns != 0)
        d += w.jitter_ns * line_gaussian(w.jitter_seed, k);
    if (w.wow_ns != 0) {
        double turns = static_cast<double>(k) * w.wow_turns_per_line;
        turns -= std::floor(turns);
        d += w.wow_ns * std::sin(2 * pi * turns);
    }
    if (w.head_switch_ns != 0 && (head_switches_by(w, k) & 1))
        d += w.head_switch_ns;
    return d;
}

// Line k's 0H in real time, with its displacement.
double warped_0h_ns(const warped_time_base &w, int64_t k, double displacement) {
    return static_cast<double>(k) * w.line_ns + displacement;
}

// The levels at samples first_sample to first_sample + count − 1 on the warped time base.
void render_levels_warped(const simulated_system &s, const picture_raster *picture,
                          box_motion box, const warped_time_base &w, int64_t first_sample,
                          uint32_t interval_ns, uint32_t count, float *level, line_plan *plan,
                          int64_t *planned_line) {
    const double dt = interval_ns;
    const int64_t end_sample = first_sample + count;
    const double t_first = static_cast<double>(first_sample) * dt;
    // The line that holds the first sample: from the undisplaced guess, a line at a time.
    int64_t k = static_cast<int64_t>(std::floor(t_first / w.line_ns));
    double d = displacement_ns(w, k);
    while (warped_0h_ns(w, k, d) > t_first)
        d = displacement_ns(w, --k);
    double d_next = displacement_ns(w, k + 1);
    while (warped_0h_ns(w, k + 1, d_next) <= t_first) {
        ++k;
        d = d_next;
        d_next = displacement_ns(w, k + 1);
    }
    int64_t n = first_sample;
    while (n < end_sample) {
        const double start = warped_0h_ns(w, k, d), next = warped_0h_ns(w, k + 1, d_next);
        if (k != *planned_line) {
            plan_line(s, picture, box, k, w.lines_per_scan, std::max(0.0, start) * 1e-9, plan);
            *planned_line = k;
        }
        // Three stretches, each linear: standard time from tau_from, real time from t_from.
        const double tau_from[3] = {0, w.hold_to_ns, s.row.line_ns - w.front_porch_ns};
        const double t_from[4] = {start, start + w.hold_to_ns * w.scale,
                                  next - w.front_porch_ns * w.scale, next};
        for (int i = 0; i < 3 && n < end_sample; ++i) {
            const int64_t stop = std::min<int64_t>(
                end_sample, static_cast<int64_t>(std::ceil(t_from[i + 1] / dt)));
            if (stop <= n)
                continue;
            const double tau_to = i < 2 ? tau_from[i + 1] : s.row.line_ns;
            const double tau_per_ns = (tau_to - tau_from[i]) / (t_from[i + 1] - t_from[i]);
            const double tau0 = tau_from[i] + (static_cast<double>(n) * dt - t_from[i]) * tau_per_ns;
            render_line_levels(*plan, std::max(0.0, tau0), dt * tau_per_ns,
                               static_cast<uint32_t>(stop - n), level + (n - first_sample));
            n = stop;
        }
        ++k;
        d = d_next;
        d_next = displacement_ns(w, k + 1);
    }
}

// Tape dropouts: noise in place of the signal, at places drawn slot by slot of the signal's
// time from the seed, so that a sample's fate does not hang on how the samples are asked for.
struct dropouts {
    double per_slot;   // on average
    double length_ns;
    uint64_t seed;
    float lowest, highest; // the noise's levels: from the sync tip to white
};

constexpr double dropout_slot_ns = 1e7; // 10 ms
constexpr int most_dropouts_a_slot = 64;

double unit_uniform(uint64_t *state) {
    return static_cast<double>(splitmix64(state) >> 11) * 0x1p-53;
}

// Dropout starts of slot i, in real nanoseconds; their count is Poisson.
int dropouts_of_slot(const dropouts &dr, int64_t slot, double *starts) {
    uint64_t state = dr.seed + static_cast<uint64_t>(slot) * 0x9E3779B97F4A7C15ULL;
    const double threshold = std::exp(-dr.per_slot);
    int n = 0;
    for (double product = unit_uniform(&state); product > threshold && n < most_dropouts_a_slot;
         product *= unit_uniform(&state))
        starts[n++] = (static_cast<double>(slot) + unit_uniform(&state)) * dropout_slot_ns;
    return n;
}

void add_dropouts(const dropouts &dr, int64_t first_sample, uint32_t interval_ns, uint32_t count,
                  float *level) {
    const double dt = interval_ns;
    const int64_t end_sample = first_sample + count;
    const double t_from = static_cast<double>(first_sample) * dt;
    const double t_to = static_cast<double>(end_sample) * dt;
    double starts[most_dropouts_a_slot];
    for (int64_t slot = static_cast<int64_t>(std::floor((t_from - dr.length_ns) / dropout_slot_ns));
         static_cast<double>(slot) * dropout_slot_ns < t_to; ++slot) {
        const int found = dropouts_of_slot(dr, slot, starts);
        for (int i = 0; i < found; ++i) {
            const int64_t from = std::max<int64_t>(
                first_sample, static_cast<int64_t>(std::ceil(starts[i] / dt)));
            const int64_t to = std::min<int64_t>(
                end_sample, static_cast<int64_t>(std::ceil((starts[i] + dr.length_ns) / dt)));
            for (int64_t n = from; n < to; ++n) {
                uint64_t state = dr.seed ^ (static_cast<uint64_t>(n) * 0xBF58476D1CE4E5B9ULL);
                level[n - first_sample] = static_cast<float>(
                    dr.lowest + (dr.highest - dr.lowest) * unit_uniform(&state));
            }
        }
    }
}

// Hum and the front end's bandwidth act on the levels, in converter codes, before the offset and
// the noise: the hum is the source's ground loop, the low-pass the cable's and the input's.
struct analog_path {
    bool shaped;
    float codes_per_unit;
    double hum_codes;           // peak
    double hum_turns_per_sample;
    double hum_turns_per_ns;
    double interval_ns;
    double smoothing;           // of the first-order low-pass, per sample; 1: none
    int64_t settling_samples;   // after which the low-pass has forgotten where it started
    bool settled;               // the low-pass holds a value
    double low_passed;
    converter converter_after;  // from codes, with the offset and the noise
};

// Eight time constants: what the start leaves is below 0.04 % of a step.
constexpr double settling_time_constants = 8;
// No more than this many samples are made before the first: a slower low-pass starts unsettled.
constexpr int64_t most_settling_samples = 1 << 20;

analog_path analog_path_of(const front_end &fe, uint32_t interval_ns, float codes_per_unit) {
    analog_path p = {};
    p.codes_per_unit = codes_per_unit;
    p.hum_codes = fe.hum_mv * codes_per_mv;
    p.hum_turns_per_ns = fe.hum_hz * 1e-9;
    p.interval_ns = interval_ns;
    p.hum_turns_per_sample = p.hum_turns_per_ns * interval_ns;
    p.smoothing = 1;
    if (fe.bandwidth_mhz > 0) {
        const double time_constant_ns = 1e3 / (2 * pi * fe.bandwidth_mhz);
        p.smoothing = 1 - std::exp(-static_cast<double>(interval_ns) / time_constant_ns);
        p.settling_samples = std::min<int64_t>(
            most_settling_samples,
            static_cast<int64_t>(std::ceil(settling_time_constants * time_constant_ns / interval_ns)));
    }
    p.shaped = p.hum_codes != 0 || p.smoothing < 1;
    p.converter_after = {1.0f, static_cast<float>(fe.offset_mv * codes_per_mv + 0.5),
                         static_cast<float>(fe.noise_mv * codes_per_mv)};
    return p;
}

// The levels of samples first to first + count − 1, in place, as codes with hum, low-passed.
void shape(analog_path *p, int64_t first, float *level, uint32_t count) {
    double turns = 0;
    if (p->hum_codes != 0) {
        // The phase at the first sample, from its time in whole nanoseconds and the rate.
        turns = static_cast<double>(first) * p->interval_ns * p->hum_turns_per_ns;
        turns -= std::floor(turns);
    }
    for (uint32_t k = 0; k < count; ++k) {
        double codes = level[k] * p->codes_per_unit;
        if (p->hum_codes != 0) {
            codes += p->hum_codes * sine_of_turns(turns);
            turns += p->hum_turns_per_sample;
            if (turns >= 1)
                turns -= 1;
        }
        if (!p->settled) {
            p->low_passed = codes;
            p->settled = true;
        }
        p->low_passed += p->smoothing * (codes - p->low_passed);
        level[k] = static_cast<float>(p->low_passed);
    }
}

} // namespace

void prepare_signal(const composite_signal &signal) {
    if (signal.flat || !signal.picture || raster_of(signal))
        return;
    const simulated_system &s = system_of(signal.system);
    auto raster = std::make_unique<picture_raster>();
    raster->system = signal.system;
    raster->picture = signal.picture;
    build_picture_rows(s, signal.picture, signal.chroma, *raster);
    std::lock_guard<std::mutex> hold(rasters_lock);
    rasters.push_back(std::move(raster));
}

void prepare_noise(uint64_t seed) {
    if (noise_table.empty() || noise_table_seed != seed)
        build_noise_table(seed);
}

void render_signal(const front_end &fe, int64_t first_sample, uint32_t interval_ns,
                   uint32_t count, int16_t *out) {
    prepare_noise(fe.seed);
    const composite_signal &signal = *fe.signal;
    const simulated_system &s = system_of(signal.system);
    const picture_raster *picture = signal.flat ? nullptr : raster_of(signal);
    if (!signal.flat && !picture) {
        prepare_signal(signal);
        picture = raster_of(signal);
    }
    const float codes_per_unit = static_cast<float>(s.row.mv_per_ire * fe.gain * codes_per_mv);
    const converter cv = {codes_per_unit, static_cast<float>(fe.offset_mv * codes_per_mv + 0.5),
                          static_cast<float>(fe.noise_mv * codes_per_mv)};
    analog_path path = analog_path_of(fe, interval_ns, codes_per_unit);
    // The low-pass remembers: it starts early enough to have settled by the first sample.
    const int64_t start = std::max<int64_t>(0, first_sample - path.settling_samples);
    const int64_t end = first_sample + count;
    const time_base &timing = fe.timing;
    const int64_t lines_per_scan =
        timing.progressive ? s.row.lines_per_frame / 2 : s.row.lines_per_frame;
    const bool warped = !standard_time_base(timing);
    const warped_time_base time_warp = warped_time_base_of(s, timing, lines_per_scan, fe.seed);
    const bool dropping = timing.dropouts_per_s > 0 && timing.dropout_us > 0;
    const dropouts drop = {timing.dropouts_per_s * dropout_slot_ns * 1e-9,
                           timing.dropout_us * 1e3, fe.seed ^ 0xBB67AE8584CAA73BULL,
                           static_cast<float>(s.row.sync_ire), static_cast<float>(s.row.white_ire)};
    line_plan plan;
    int64_t planned_line = std::numeric_limits<int64_t>::min();
    float level[chunk_samples];
    for (int64_t at = start; at < end;) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(end - at, chunk_samples));
        // A flat source stays at blanking, 0 V.
        if (signal.flat)
            std::fill(level, level + chunk, 0.0f);
        else if (warped)
            render_levels_warped(s, picture, signal.box, time_warp, at, interval_ns, chunk, level,
                                 &plan, &planned_line);
        else
            render_levels(s, picture, signal.box, lines_per_scan, at, interval_ns, chunk, level,
                          &plan, &planned_line);
        if (dropping && !signal.flat)
            add_dropouts(drop, at, interval_ns, chunk, level);
        const converter *conversion = &cv;
        if (path.shaped) {
            shape(&path, at, level, chunk);
            conversion = &path.converter_after;
        }
        // Only the samples asked for reach the converter.
        const int64_t from = std::max(at, first_sample);
        if (from < at + chunk)
            convert(*conversion, level + (from - at), static_cast<uint32_t>(at + chunk - from),
                    from, out + (from - first_sample));
        at += chunk;
    }
}
