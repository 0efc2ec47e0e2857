#include "independent_ntsc.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace independent_ntsc;

namespace {

constexpr double pi = 3.14159265358979323846;

// Edges are Gaussian-smoothed steps: 10 % to 90 % is 2.563 standard deviations.
constexpr double edge_sigma_ns = rise_10_90_ns / 2.563;

double step(double from_edge_ns) {
    return 0.5 * (1 + std::erf(from_edge_ns / (edge_sigma_ns * std::sqrt(2.0))));
}

double pulse(double t, double from, double to) { return step(t - from) - step(t - to); }

// What a half line starts with: NTSC-M's vertical interval is 6 equalizing pulses, 6 broad
// pulses and 6 equalizing pulses, half a line apart; other lines start with a line sync and have
// nothing at their middle.
enum class half_line { nothing, line_sync, equalizing, broad };

int lines_in_scan(bool progressive) { return progressive ? frame_lines / 2 : frame_lines; }

// Half line h of a scan (0 is the first half of line 1). Field 1's interval begins with line 1;
// field 2's after the half line 263, at half line 525. A non-interlaced scan has field 1's only.
half_line half_line_kind(bool progressive, int h) {
    const int interval_starts[2] = {0, frame_lines};
    const int intervals = progressive ? 1 : 2;
    for (int i = 0; i < intervals; ++i) {
        const int into = h - interval_starts[i];
        if (into >= 0 && into < 6)
            return half_line::equalizing;
        if (into >= 6 && into < 12)
            return half_line::broad;
        if (into >= 12 && into < 18)
            return half_line::equalizing;
    }
    return h % 2 == 0 ? half_line::line_sync : half_line::nothing;
}

double sync_part(half_line kind, double t, double at) {
    switch (kind) {
    case half_line::line_sync: return pulse(t, at, at + line_sync_ns);
    case half_line::equalizing: return pulse(t, at, at + equalizing_ns);
    case half_line::broad: return pulse(t, at, at + line_ns / 2 - serration_ns);
    case half_line::nothing: break;
    }
    return 0;
}

// The picture's level in IRE at row and time t after 0H, before the line's blanking.
double picture_ire(int row, double t) {
    const double active_ns = line_ns - front_porch_ns - blanking_end_ns;
    const auto at_x = [&](double x) { return blanking_end_ns + x * active_ns; };
    if (row >= bars_top_row && row < bars_bottom_row) {
        double level = bar_ire[0];
        for (int i = 1; i < bars; ++i)
            level += (bar_ire[i] - bar_ire[i - 1]) * step(t - at_x(static_cast<double>(i) / bars));
        return level;
    }
    if (row >= box_top_row && row < box_bottom_row)
        return black_ire + (white_ire - black_ire) * pulse(t, at_x(box_left), at_x(box_right));
    return black_ire;
}

// Line `line` (1-based in its scan) at t ns of the standard's time after its 0H, in IRE; k is
// the line's count from the start, for the burst's phase, which turns over from line to line.
double line_ire(bool progressive, int line, int64_t k, double t) {
    const int h = 2 * (line - 1);
    const half_line first = half_line_kind(progressive, h);
    const half_line second = half_line_kind(progressive, h + 1);
    double ire = sync_ire * (sync_part(first, t, 0) + sync_part(second, t, line_ns / 2));

    if (first == half_line::line_sync) {
        const double burst_end_ns = burst_start_ns + burst_cycles / subcarrier_hz * 1e9;
        const double phase = 2 * pi * subcarrier_hz * 1e-9 * (t - burst_start_ns) +
                             pi * static_cast<double>(k % 2);
        ire += burst_ire * pulse(t, burst_start_ns, burst_end_ns) * std::sin(phase);
    }

    // Picture lines: field 1's 21 to 262 and the first half of 263 on the odd rows, field 2's
    // second half of 283 and 284 to 525 on the even rows.
    int row = -1;
    double from = blanking_end_ns, to = line_ns - front_porch_ns;
    if (line >= 21 && line <= 262) {
        row = 2 * (line - 21) + 1;
    } else if (!progressive && line == 263) {
        row = frame_rows - 1;
        to = line_ns / 2 - front_porch_ns;
    } else if (!progressive && line >= 283) {
        row = 2 * (line - 283);
        if (line == 283)
            from = line_ns / 2;
    }
    if (row >= 0)
        ire += pulse(t, from, to) * picture_ire(row, t);
    return ire;
}

// The head switches: 6.5 lines before each vertical interval, counted in lines from the first
// scan's line 1. Lines whose 0H comes at or after an odd number of them are the other head's.
bool other_head(bool progressive, int64_t k) {
    const int n = lines_in_scan(progressive);
    const std::vector<double> switches =
        progressive ? std::vector<double>{n - 6.5}
                    : std::vector<double>{frame_lines / 2.0 - 6.5, frame_lines - 6.5};
    const int64_t scan = k >= 0 ? k / n : -((-k + n - 1) / n);
    const double in_scan = static_cast<double>(k - scan * n);
    int64_t passed = scan * static_cast<int64_t>(switches.size());
    for (double at : switches)
        passed += in_scan >= at;
    return passed % 2 != 0;
}

double jitter_of_line(const independent_ntsc_options &o, int64_t k) {
    std::mt19937_64 random(o.seed * 1000003u + static_cast<uint64_t>(k));
    std::normal_distribution<double> gaussian(0.0, o.jitter_ns);
    return gaussian(random);
}

// The line period in real time, the line rate being off by line_ppm.
double real_line_ns(const independent_ntsc_options &o) { return line_ns / (1 + o.line_ppm * 1e-6); }

} // namespace

double independent_ntsc_0h_ns(const independent_ntsc_options &o, int64_t k) {
    const double undisplaced = static_cast<double>(k) * real_line_ns(o);
    double t = undisplaced;
    if (o.jitter_ns > 0)
        t += jitter_of_line(o, k);
    if (o.wow_us != 0)
        t += o.wow_us * 1e3 * std::sin(2 * pi * o.wow_hz * undisplaced * 1e-9);
    if (o.head_switch_us != 0 && other_head(o.progressive, k))
        t += o.head_switch_us * 1e3;
    return t;
}

std::vector<int16_t> independent_ntsc_block(const independent_ntsc_options &o, size_t count) {
    const double scale = 1 + o.line_ppm * 1e-6; // standard ns per real ns
    const int n_lines = lines_in_scan(o.progressive);
    // A line owns the time from the middle of the front porch before its 0H to the middle of the
    // next one: blanking on both sides of the seam, whatever the two lines' displacements.
    const double seam_ns = front_porch_ns / 2 / scale;
    std::mt19937_64 random(o.seed ^ 0x5DEECE66Dull);
    std::normal_distribution<double> noise(0.0, 1.0);

    std::vector<int16_t> out(count);
    int64_t k = static_cast<int64_t>(std::floor(o.start_ns / real_line_ns(o))) - 1;
    while (independent_ntsc_0h_ns(o, k) - seam_ns > o.start_ns)
        --k;
    double this_0h = independent_ntsc_0h_ns(o, k), next_0h = independent_ntsc_0h_ns(o, k + 1);
    for (size_t n = 0; n < count; ++n) {
        const double t = o.start_ns + static_cast<double>(n) * o.interval_ns;
        while (t >= next_0h - seam_ns) {
            ++k;
            this_0h = next_0h;
            next_0h = independent_ntsc_0h_ns(o, k + 1);
        }
        const int line = static_cast<int>((k % n_lines + n_lines) % n_lines) + 1;
        const double ire = line_ire(o.progressive, line, k, (t - this_0h) * scale);
        double mv = ire * mv_per_ire * o.gain + o.offset_mv;
        if (o.noise_mv > 0)
            mv += o.noise_mv * noise(random);
        // 256 codes across ±5 V.
        const long code = std::clamp(std::lround(mv / (10000.0 / 256)), -128L, 127L);
        out[n] = static_cast<int16_t>(code * 256);
    }
    return out;
}
