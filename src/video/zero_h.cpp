#include "video/zero_h.h"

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

// Sums over rows of a straight line's fit, x the row less the row fitted, y the measured 0H.
struct line_sums {
    double n, sx, sy, sxx, sxy;
};

// Running sums of every measured row's 1, k, k², y and k y from row 0, y less the first row's
// measured 0H so that the sums stay small: any window's fit from two of them.
struct running_sums {
    double base;
    double n[most_field_rows + 1], k[most_field_rows + 1], kk[most_field_rows + 1],
        y[most_field_rows + 1], ky[most_field_rows + 1];
};

void make_running_sums(const double *measured, int32_t rows, running_sums *s) {
    s->base = 0;
    for (int32_t k = 0; k < rows; ++k)
        if (!std::isnan(measured[k])) {
            s->base = measured[k];
            break;
        }
    s->n[0] = s->k[0] = s->kk[0] = s->y[0] = s->ky[0] = 0;
    for (int32_t k = 0; k < rows; ++k) {
        const bool counts = !std::isnan(measured[k]);
        const double y = counts ? measured[k] - s->base : 0, one = counts ? 1 : 0;
        s->n[k + 1] = s->n[k] + one;
        s->k[k + 1] = s->k[k] + one * k;
        s->kk[k + 1] = s->kk[k] + one * k * k;
        s->y[k + 1] = s->y[k] + y;
        s->ky[k + 1] = s->ky[k] + y * k;
    }
}

// The line through the sums, its value at x = 0 and its slope; false where they fix none.
bool fit_line(const line_sums &t, double *at_zero, double *slope) {
    const double det = t.n * t.sxx - t.sx * t.sx;
    if (t.n < 2 || det <= 0)
        return false;
    *slope = (t.n * t.sxy - t.sx * t.sy) / det;
    *at_zero = (t.sy - *slope * t.sx) / t.n;
    return true;
}

// The 0H of row r from a straight line fitted through the measured 0H of rows r − reach to
// r + reach, once through all of them and then again through those that lie near the first.
double line_rate_zero_h(const double *measured, const running_sums &s, int32_t rows, int32_t r,
                        int32_t reach) {
    const int32_t from = std::max(r - reach, 0), to = std::min(r + reach + 1, rows);
    const double n = s.n[to] - s.n[from], k = s.k[to] - s.k[from], kk = s.kk[to] - s.kk[from];
    const double y = s.y[to] - s.y[from], ky = s.ky[to] - s.ky[from];
    const double at = r;
    line_sums all = {n, k - at * n, y, kk - 2 * at * k + at * at * n, ky - at * y};
    double a, b;
    if (!fit_line(all, &a, &b))
        return measured[r];
    // The second fit leaves out the rows far from the first.
    bool strays = false;
    for (int32_t q = from; q < to; ++q) {
        const double x = q - r, v = measured[q] - s.base;
        if (std::isnan(v) || std::fabs(v - (a + b * x)) <= straying_samples)
            continue;
        strays = true;
        all.n -= 1;
        all.sx -= x;
        all.sy -= v;
        all.sxx -= x * x;
        all.sxy -= x * v;
    }
    if (strays)
        fit_line(all, &a, &b);
    return a + s.base;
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
void time_lines(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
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
    static running_sums sums;
    std::copy(times->zero_h, times->zero_h + rows, measured);
    make_running_sums(measured, rows, &sums);
    for (int32_t r = 0; r < rows; ++r)
        if (!std::isnan(measured[r]))
            times->zero_h[r] = line_rate_zero_h(measured, sums, rows, r, smoothing_rows);
}
