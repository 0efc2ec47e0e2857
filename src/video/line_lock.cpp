#include "video/line_lock.h"

#include <algorithm>
#include <cmath>

namespace {

// Measured from the first sample below the slicing level, which lies on the edge's lower part
// or just after it: the sync tip from 0.5 µs to 3.5 µs on (a line sync is 4.7 µs, an equalising
// pulse 2.3 µs, so the later part of the window may see blanking: the median of rows settles
// it), the front porch (1.5 µs of blanking before 0H) from 1.3 µs to 0.4 µs before, and the
// edge itself within 1 µs either side; its 140 ns rise is far inside that.
constexpr double tip_from_ns = 500, tip_to_ns = 2000;
constexpr double porch_from_ns = 1300, porch_to_ns = 400;
constexpr double edge_reach_ns = 1000;

float mean_of(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to,
              bool *found) {
    from = std::max(from, 0);
    to = std::min(to, sample_count);
    *found = to > from;
    if (!*found)
        return 0;
    int64_t sum = 0;
    for (int32_t k = from; k < to; ++k)
        sum += samples[k];
    return static_cast<float>(static_cast<double>(sum) / (to - from));
}

// Beyond 150 ns an edge of 140 ns falls on one sample or none, and one line's 0H is known only
// to a part of a sample: the line rate is then followed instead, as a time-base corrector's
// loop does, by a straight line through the 0H of the rows around, rows within this many
// samples of it counting. Finer sampling times each line on its own.
constexpr int32_t finest_smoothed_interval_ns = 200;
constexpr int32_t smoothing_rows = 12;
constexpr double straying_samples = 1.5;

// The 0H of row r from a straight line fitted through the measured 0H of rows r − reach to
// r + reach, once through all of them and then again through those that lie near the first.
double line_rate_zero_h(const double *measured, int32_t rows, int32_t r, int32_t reach) {
    const int32_t from = std::max(r - reach, 0), to = std::min(r + reach + 1, rows);
    double a = measured[r], b = 0;
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int32_t k = from; k < to; ++k) {
            const double x = k - r, y = measured[k];
            if (std::isnan(y))
                continue;
            if (pass == 1 && std::fabs(y - (a + b * x)) > straying_samples)
                continue;
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double det = n * sxx - sx * sx;
        if (n < 2 || det <= 0)
            return a;
        b = (n * sxy - sx * sy) / det;
        a = (sy - b * sx) / n;
    }
    return a;
}

float median_of(float *values, int32_t count) {
    std::nth_element(values, values + count / 2, values + count);
    return values[count / 2];
}

} // namespace

// The edge's position by its area: with f(k) the share of the step still above the tip at
// sample k (1 on the porch, 0 on the tip), the half-amplitude crossing of a symmetric edge lies
// at s − 1/2 + Σ f(k) over a window that starts at sample s on the porch and ends on the tip.
// Every sample on the edge counts, so the converter's steps average out, and a step sampled
// only on either side lands halfway between.
void lock_lines(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                const located_lines &lines, line_times *times) {
    const double interval = std::max(interval_ns, 1);
    const auto samples_in = [interval](double ns) { return static_cast<int32_t>(ns / interval); };
    const int32_t tip_from = std::max(samples_in(tip_from_ns), 1);
    const int32_t tip_to = std::max(samples_in(tip_to_ns), tip_from + 1);
    const int32_t porch_from = std::max(samples_in(porch_from_ns), 1);
    const int32_t porch_to = std::min(std::max(samples_in(porch_to_ns), 1), porch_from);
    const int32_t reach = std::max(samples_in(edge_reach_ns), 1);

    static float tip[most_field_rows], scratch[most_field_rows];
    const int32_t rows = times->rows = std::clamp(lines.rows, 0, most_field_rows);
    const auto placed = [&lines](int32_t r) {
        return lines.run_end[r] > lines.run_start[r] && lines.sync_start[r] >= 0;
    };
    int32_t porches = 0, tips = 0;
    for (int32_t r = 0; r < rows; ++r) {
        if (!placed(r))
            continue;
        const int32_t edge = lines.sync_start[r];
        bool found;
        tip[r] = mean_of(samples, sample_count, edge + tip_from, edge + tip_to, &found);
        if (!found)
            tip[r] = samples[std::clamp(edge, 0, sample_count - 1)];
        const float p = mean_of(samples, sample_count, edge - porch_from, edge - porch_to + 1,
                                &found);
        if (found)
            scratch[porches++] = p - tip[r];
    }
    float amplitude = porches > 0 ? median_of(scratch, porches) : 0;
    if (!(amplitude > 0))
        amplitude = 0;
    for (int32_t r = 0; r < rows; ++r)
        if (placed(r))
            scratch[tips++] = tip[r];
    times->sync_amplitude = amplitude;
    times->blanking = tips > 0 ? median_of(scratch, tips) + amplitude : 0;

    for (int32_t r = 0; r < rows; ++r) {
        if (!placed(r)) {
            times->zero_h[r] = std::nan("");
            continue;
        }
        const int32_t edge = lines.sync_start[r];
        const int32_t from = std::max(edge - reach, 0);
        const int32_t to = std::min(edge + reach, sample_count);
        if (amplitude <= 0 || to <= from) {
            times->zero_h[r] = edge - 0.5;
            continue;
        }
        const float low = tip[r], scale = 1.0f / amplitude;
        float above = 0;
        for (int32_t k = from; k < to; ++k)
            above += std::clamp((samples[k] - low) * scale, 0.0f, 1.0f);
        times->zero_h[r] = from - 0.5 + above;
    }
    if (interval_ns < finest_smoothed_interval_ns)
        return;
    static double measured[most_field_rows];
    std::copy(times->zero_h, times->zero_h + rows, measured);
    for (int32_t r = 0; r < rows; ++r)
        if (!std::isnan(measured[r]))
            times->zero_h[r] = line_rate_zero_h(measured, rows, r, smoothing_rows);
}
