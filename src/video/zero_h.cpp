#include "video/zero_h.h"

#include <algorithm>
#include <cmath>

#include "base/standard.h"
#include "video/vector_unit.h"

// Where the vector unit serves, the fits' check also has a wider path for processors with AVX2.
#if defined(NTSCOPE_SSE2) && defined(__GNUC__)
#include <immintrin.h>
#define NTSCOPE_AVX2_TIMING 1
#endif

namespace {

// Measured from the first sample below the slicing level, which lies on the edge's lower part
// or just after it: the sync tip from 0.5 µs to 2 µs on (a line sync is 4.7 µs), the front porch
// (1.5 µs of blanking before 0H) from 1.3 µs to 0.3 µs before, and the back porch between the
// burst's end (5.3 µs + 9 cycles, 7.8 µs) and the active line's start (9.4 µs), clear of both.
constexpr double tip_from_ns = 500, tip_to_ns = 2000;
constexpr double porch_from_ns = 1300, porch_to_ns = 300;
constexpr double back_porch_from_ns = 8100, back_porch_to_ns = 9100;
// The leading edge is timed within 400 ns and a sample either side of that first sample, the
// trailing one (4.7 µs on) within 300 ns and a sample of the first sample above it: the edges'
// 140 ns rise lies well inside, and few samples of the flat levels around add their noise.
constexpr double leading_reach_ns = 400, trailing_reach_ns = 300;
// A line sync is 4.7 µs: pulses between these widths are timed at both edges, whose
// difference measures the timing's own noise, the line's displacement cancelling in it.
constexpr double shortest_line_sync_ns = 3700, longest_line_sync_ns = 5700;
// Widths within this many spreads of their middle, and at least a sample and a half (whole
// samples either side of it), give the sync's width; farther ones are pulses timed wrong.
constexpr double width_reach_spreads = 3;

// Each row's 0H from a straight line through the 0Hs of the rows within this many of it
// (clear of jumps), those lying far from a first fit left out of a second one.
constexpr int32_t smoothing_rows = 12;
constexpr double straying_samples = 1.5;
// A change of the lines' spacing by more than this many spreads of it, and at least 0.5 µs, is a
// jump of the time base (a VCR's head switch): no line is fitted across it.
constexpr double jump_spreads = 6, smallest_jump_ns = 500;
// A 0H this many spreads of the residuals from its neighbours' line is a line the timing got
// wrong (a dropout on its sync): placed by the neighbours alone.
constexpr double wrong_spreads = 5;

// The rms of a Gaussian's middle 80 %, as a share of its whole spread: the spread of values some
// of which may be wild, from their middle 80 % over this.
constexpr double middle_share = 0.8, middle_rms_share = 0.6616;

float mean_of(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to, int32_t *n) {
    from = std::max(from, 0);
    to = std::min(to, sample_count);
    *n = std::max(to - from, 0);
    int64_t sum = 0;
    for (int32_t k = from; k < to; ++k)
        sum += samples[k];
    return *n > 0 ? static_cast<float>(static_cast<double>(sum) / *n) : 0.0f;
}

// The middle of count values (reordered), and their spread from their middle 80 %.
struct middle_and_spread {
    double middle, spread;
};

middle_and_spread robust_spread(double *values, int32_t count) {
    if (count <= 0)
        return {0, 0};
    // Partly ordered: the lowest `cut` first, the highest `cut` last, the median in its place.
    const int32_t cut = static_cast<int32_t>(count * (1 - middle_share) / 2);
    std::nth_element(values, values + count / 2, values + count);
    const double middle = values[count / 2];
    if (cut > 0) {
        std::nth_element(values, values + cut, values + count / 2);
        std::nth_element(values + count / 2, values + count - cut, values + count);
    }
    double sum = 0, squares = 0;
    int32_t n = 0;
    for (int32_t k = cut; k < count - cut; ++k) {
        sum += values[k];
        ++n;
    }
    const double mean = sum / n;
    for (int32_t k = cut; k < count - cut; ++k)
        squares += (values[k] - mean) * (values[k] - mean);
    const double rms = std::sqrt(squares / n);
    return {middle, count >= 10 ? rms / middle_rms_share : rms};
}

// The mean of the values within `reach` of their median: a level over many lines, with lines a
// dropout or a stray pulse spoilt left out. NaN values do not count.
double trimmed_mean(double *values, int32_t count, double reach) {
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k)
        if (!std::isnan(values[k]))
            values[n++] = values[k];
    if (n == 0)
        return std::nan("");
    std::nth_element(values, values + n / 2, values + n);
    const double median = values[n / 2];
    double sum = 0;
    int32_t taken = 0;
    for (int32_t k = 0; k < n; ++k)
        if (std::fabs(values[k] - median) <= reach) {
            sum += values[k];
            ++taken;
        }
    return sum / taken;
}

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

#if defined(NTSCOPE_AVX2_TIMING)
// Whether a measured row of from .. from + 4 n − 1 lies farther than `straying` from the line
// a + b (q − r), four rows at a time where the processor has AVX2 (it is asked once): the same
// steps as one at a time, so the same comparisons.
__attribute__((target("avx2"))) bool strays_by_fours(const double *measured, double base,
                                                     int32_t r, int32_t from, int32_t n,
                                                     double a, double b, double straying) {
    const __m256d as = _mm256_set1_pd(a), bs = _mm256_set1_pd(b), bases = _mm256_set1_pd(base);
    const __m256d reach = _mm256_set1_pd(straying), sign = _mm256_set1_pd(-0.0);
    const __m256d four = _mm256_set1_pd(4);
    __m256d xs = _mm256_set_pd(from + 3 - r, from + 2 - r, from + 1 - r, from - r);
    __m256d beyond = _mm256_setzero_pd();
    for (int32_t k = 0; k < n; ++k) {
        const __m256d v = _mm256_sub_pd(_mm256_loadu_pd(measured + from + 4 * k), bases);
        const __m256d off =
            _mm256_andnot_pd(sign, _mm256_sub_pd(v, _mm256_add_pd(as, _mm256_mul_pd(bs, xs))));
        beyond = _mm256_or_pd(beyond, _mm256_and_pd(_mm256_cmp_pd(v, v, _CMP_ORD_Q),
                                                    _mm256_cmp_pd(off, reach, _CMP_NLE_UQ)));
        xs = _mm256_add_pd(xs, four);
    }
    return _mm256_movemask_pd(beyond) != 0;
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

// The sums of rows from to to − 1 about row r.
line_sums sums_around(const running_sums &s, int32_t r, int32_t from, int32_t to) {
    const double n = s.n[to] - s.n[from], k = s.k[to] - s.k[from], kk = s.kk[to] - s.kk[from];
    const double y = s.y[to] - s.y[from], ky = s.ky[to] - s.ky[from];
    const double at = r;
    return {n, k - at * n, y, kk - 2 * at * k + at * at * n, ky - at * y};
}

// The 0H of row r and the line period there from a straight line fitted through the measured
// 0H of rows from to to − 1: a and b of the line through all of them (fit_line of
// sums_around), then again through those that lie within `straying` of it.
void fit_again_around(const double *measured, const running_sums &s, int32_t r, int32_t from,
                      int32_t to, double straying, double a, double b, double *zero_h,
                      double *period) {
    // Mostly none strays: looked for first without a branch per row, the sums only then taken
    // apart. A row not measured (NaN) strays from no line, every other from a line that is no
    // number.
    bool strays = false;
    int32_t q = from;
#if defined(NTSCOPE_AVX2_TIMING)
    if (has_avx2) {
        const int32_t fours = (to - from) / 4;
        strays = strays_by_fours(measured, s.base, r, from, fours, a, b, straying);
        q += 4 * fours;
    }
#endif
#if defined(NTSCOPE_SSE2)
    // Two rows at a time, by the same steps, so by the same comparisons.
    const __m128d as = _mm_set1_pd(a), bs = _mm_set1_pd(b), bases = _mm_set1_pd(s.base);
    const __m128d reach = _mm_set1_pd(straying), sign = _mm_set1_pd(-0.0), two = _mm_set1_pd(2);
    __m128d xs = _mm_set_pd(q + 1 - r, q - r), beyond = _mm_setzero_pd();
    for (; q + 2 <= to; q += 2) {
        const __m128d v = _mm_sub_pd(_mm_loadu_pd(measured + q), bases);
        const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(v, _mm_add_pd(as, _mm_mul_pd(bs, xs))));
        beyond = _mm_or_pd(beyond, _mm_and_pd(_mm_cmpord_pd(v, v), _mm_cmpnle_pd(off, reach)));
        xs = _mm_add_pd(xs, two);
    }
    strays = strays || _mm_movemask_pd(beyond) != 0;
#endif
    for (; q < to; ++q) {
        const double x = q - r, v = measured[q] - s.base;
        strays |= !std::isnan(v) && !(std::fabs(v - (a + b * x)) <= straying);
    }
    if (!strays) {
        *zero_h = a + s.base;
        *period = b;
        return;
    }
    const line_sums all = sums_around(s, r, from, to);
    line_sums kept = all;
    for (int32_t q = from; q < to; ++q) {
        const double x = q - r, v = measured[q] - s.base;
        if (std::isnan(v) || std::fabs(v - (a + b * x)) <= straying)
            continue;
        kept.n -= 1;
        kept.sx -= x;
        kept.sy -= v;
        kept.sxx -= x * x;
        kept.sxy -= x * v;
    }
    if (kept.n < all.n && kept.n >= 2)
        fit_line(kept, &a, &b);
    *zero_h = a + s.base;
    *period = b;
}

// The edge's position by its area: with f(k) the share of the step still above the tip at
// sample k (1 on the porch, 0 on the tip), the half-amplitude crossing of a symmetric edge lies
// at s − 1/2 + Σ f(k) over a window that starts at sample s on the porch and ends on the tip
// (a rising edge: at e − 1/2 − Σ f(k) over a window that ends before sample e). Every sample on
// the edge counts, so the converter's steps average out, and a step sampled only on either side
// lands halfway between.
double area_above(const int16_t *samples, int32_t from, int32_t to, float tip, float amplitude) {
    const float scale = 1.0f / amplitude;
    float above = 0;
    for (int32_t k = from; k < to; ++k)
        above += std::clamp((samples[k] - tip) * scale, 0.0f, 1.0f);
    return above;
}

// Work rows of a field's timing.
struct timing_rows {
    double tip[most_field_rows], blanking[most_field_rows];
    double leading[most_field_rows], trailing[most_field_rows];
    double fitted[most_field_rows]; // the 0Hs that lines are fitted through
    double scratch[most_field_rows];
    // Each row's first fit, made for every row before any is looked at again: the fits do not
    // wait on each other's divisions.
    double first_at[most_field_rows], first_slope[most_field_rows];
    int32_t fit_from[most_field_rows], fit_to[most_field_rows];
    bool fit_made[most_field_rows];
    bool jump_before[most_field_rows];
    running_sums sums;
};
timing_rows work;

// Each placed row's tip and blanking into the work rows, and from them the field's levels and
// rows into *times.
void measure_levels(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                    const located_lines &lines, line_times *times) {
    const double interval = std::max(interval_ns, 1);
    const auto samples_in = [interval](double ns) { return static_cast<int32_t>(ns / interval); };
    const int32_t tip_from = std::max(samples_in(tip_from_ns), 1);
    const int32_t tip_to = std::max(samples_in(tip_to_ns), tip_from + 1);
    // The first sample below the slicing level lies up to a sample after the edge's middle, so
    // that the one just before it lies on the edge in up to 70 ns of every interval: the front
    // porch never takes it, and at coarse sampling (700 ns and more) holds no sample clear of
    // the edge, the back porch alone giving the blanking.
    const int32_t porch_from = std::max(samples_in(porch_from_ns), 1);
    const int32_t porch_to = std::max(samples_in(porch_to_ns), 2);
    const int32_t back_from = samples_in(back_porch_from_ns), back_to = samples_in(back_porch_to_ns);

    timing_rows &w = work;
    const int32_t rows = times->rows = std::clamp(lines.rows, 0, most_field_rows);
    const auto placed = [&lines](int32_t r) {
        return lines.run_end[r] > lines.run_start[r] && lines.sync_start[r] >= 0;
    };

    // The levels over many lines: each line's tip, and its blanking on both porches.
    for (int32_t r = 0; r < rows; ++r) {
        w.tip[r] = w.blanking[r] = std::nan("");
        if (!placed(r))
            continue;
        const int32_t edge = static_cast<int32_t>(std::min<int64_t>(lines.sync_start[r], INT32_MAX));
        int32_t n_tip, n_front, n_back = 0;
        const float tip = mean_of(samples, sample_count, edge + tip_from, edge + tip_to, &n_tip);
        w.tip[r] = n_tip > 0 ? tip : samples[std::clamp(edge, 0, sample_count - 1)];
        float front = 0;
        n_front = 0;
        if (porch_to <= porch_from)
            front = mean_of(samples, sample_count, edge - porch_from, edge - porch_to + 1, &n_front);
        float back = 0;
        if (back_to > back_from && lines.run_end[r] > edge + back_to)
            back = mean_of(samples, sample_count, edge + back_from, edge + back_to, &n_back);
        if (n_front + n_back > 0)
            w.blanking[r] = (front * n_front + back * n_back) / (n_front + n_back);
    }
    // A converter step either side of the lines' median: one line's hum or noise stays in.
    constexpr double level_reach = 256;
    std::copy(w.tip, w.tip + rows, w.scratch);
    const double tip = trimmed_mean(w.scratch, rows, level_reach);
    std::copy(w.blanking, w.blanking + rows, w.scratch);
    const double blanking = trimmed_mean(w.scratch, rows, level_reach);
    float amplitude = std::isnan(tip) || std::isnan(blanking) ? 0.0f
                                                               : static_cast<float>(blanking - tip);
    if (!(amplitude > 0))
        amplitude = 0;
    times->sync_amplitude = amplitude;
    times->blanking = amplitude > 0 ? static_cast<float>(blanking)
                                    : (std::isnan(tip) ? 0.0f : static_cast<float>(tip));
}

} // namespace

void measure_field_levels(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                          const located_lines &lines, line_times *times) {
    measure_levels(samples, sample_count, interval_ns, lines, times);
    const double nominal_line = ntsc_m.line_ns / std::max(interval_ns, 1);
    for (int32_t r = 0; r < times->rows; ++r) {
        times->zero_h[r] = std::nan("");
        times->line_samples[r] = nominal_line;
    }
    times->zero_h_noise = times->jitter = 0;
}

void time_lines(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                const located_lines &lines, line_times *times) {
    measure_levels(samples, sample_count, interval_ns, lines, times);
    const double interval = std::max(interval_ns, 1);
    const int32_t leading_reach = static_cast<int32_t>(std::lround(leading_reach_ns / interval)) + 1;
    const int32_t trailing_reach =
        static_cast<int32_t>(std::lround(trailing_reach_ns / interval)) + 1;
    const double nominal_line = ntsc_m.line_ns / interval;

    timing_rows &w = work;
    const int32_t rows = times->rows;
    const auto placed = [&lines](int32_t r) {
        return lines.run_end[r] > lines.run_start[r] && lines.sync_start[r] >= 0;
    };
    const float amplitude = times->sync_amplitude;

    // Each line's edges.
    int32_t widths = 0;
    for (int32_t r = 0; r < rows; ++r) {
        w.leading[r] = w.trailing[r] = std::nan("");
        times->line_samples[r] = nominal_line;
        if (!placed(r))
            continue;
        const int32_t edge = static_cast<int32_t>(std::min<int64_t>(lines.sync_start[r], INT32_MAX));
        const int32_t from = std::max(edge - leading_reach, 0);
        const int32_t to = std::min(edge + leading_reach, sample_count);
        if (amplitude <= 0 || to <= from) {
            w.leading[r] = edge - 0.5;
            continue;
        }
        const float low = static_cast<float>(w.tip[r]);
        w.leading[r] = from - 0.5 + area_above(samples, from, to, low, amplitude);
        const int64_t rise = lines.run_start[r];
        const int32_t rise_from = static_cast<int32_t>(std::max<int64_t>(rise - trailing_reach, 0));
        const int32_t rise_to =
            static_cast<int32_t>(std::min<int64_t>(rise + trailing_reach, sample_count));
        if (rise_to <= rise_from)
            continue;
        const double trailing = rise_to - 0.5 - area_above(samples, rise_from, rise_to, low, amplitude);
        const double width_ns = (trailing - w.leading[r]) * interval;
        if (width_ns >= shortest_line_sync_ns && width_ns <= longest_line_sync_ns) {
            w.trailing[r] = trailing;
            w.scratch[widths++] = trailing - w.leading[r];
        }
    }
    // The two edges' times differ by the pulse's width and by their measuring noise alone; a
    // source keeps its width, so that the trailing edge less it is a second measure of 0H, and
    // the mean of the two halves the noise's power. The width is the mean of those near their
    // middle, not the middle itself: where an edge falls on one sample or none the widths come
    // in whole samples (6 and 7 at 700 ns, for 6.71), and their middle would put every 0H a part
    // of a sample off.
    const middle_and_spread width = robust_spread(w.scratch, widths);
    double noise = width.spread / std::sqrt(2.0);
    if (widths > 0) {
        const double width_mean =
            trimmed_mean(w.scratch, widths, std::max(width_reach_spreads * width.spread, 1.5));
        for (int32_t r = 0; r < rows; ++r)
            if (!std::isnan(w.trailing[r]))
                w.leading[r] = (w.leading[r] + w.trailing[r] - width_mean) / 2;
        noise /= std::sqrt(2.0);
    }

    // The spacing of the lines, and where it jumps.
    int32_t spacings = 0;
    for (int32_t r = 1; r < rows; ++r)
        if (!std::isnan(w.leading[r]) && !std::isnan(w.leading[r - 1]))
            w.scratch[spacings++] = w.leading[r] - w.leading[r - 1];
    const middle_and_spread spacing = robust_spread(w.scratch, spacings);
    const double jump = std::max(jump_spreads * spacing.spread, smallest_jump_ns / interval);
    const double period = spacings > 0 ? spacing.middle : nominal_line;
    std::copy(w.leading, w.leading + rows, w.fitted);
    for (int32_t r = 0; r < rows; ++r) {
        w.jump_before[r] = false;
        if (r == 0 || std::isnan(w.leading[r]) || std::isnan(w.leading[r - 1]))
            continue;
        w.jump_before[r] = std::fabs(w.leading[r] - w.leading[r - 1] - period) > jump;
    }
    // A line off on its own (both its spacings jump, and back) is a line timed wrong, not a jump.
    for (int32_t r = 1; r + 1 < rows; ++r)
        if (w.jump_before[r] && w.jump_before[r + 1] &&
            std::fabs(w.leading[r + 1] - w.leading[r - 1] - 2 * period) <= jump) {
            w.jump_before[r] = w.jump_before[r + 1] = false;
            w.fitted[r] = std::nan("");
        }

    // Each row's line through its neighbours', within the stretch between jumps.
    make_running_sums(w.fitted, rows, &w.sums);
    const double straying = std::max(straying_samples, 3 * spacing.spread);
    int32_t stretch_from = 0;
    for (int32_t r = 0; r < rows; ++r) {
        if (w.jump_before[r])
            stretch_from = r;
        w.fit_made[r] = false;
        if (std::isnan(w.leading[r]))
            continue;
        int32_t stretch_to = r + 1;
        while (stretch_to < rows && stretch_to <= r + smoothing_rows && !w.jump_before[stretch_to])
            ++stretch_to;
        const int32_t from = std::max(r - smoothing_rows, stretch_from);
        w.fit_from[r] = from;
        w.fit_to[r] = stretch_to;
        w.fit_made[r] = fit_line(sums_around(w.sums, r, from, stretch_to), &w.first_at[r],
                                 &w.first_slope[r]);
    }
    int32_t residuals = 0;
    for (int32_t r = 0; r < rows; ++r) {
        times->zero_h[r] = w.leading[r];
        if (std::isnan(w.leading[r]))
            continue;
        double fitted, line;
        w.blanking[r] = std::nan(""); // the line period there, kept in the blanking's place
        if (w.fit_made[r]) {
            fit_again_around(w.fitted, w.sums, r, w.fit_from[r], w.fit_to[r], straying,
                             w.first_at[r], w.first_slope[r], &fitted, &line);
            w.tip[r] = fitted; // the trend, kept in the tip's place now that it is used
            if (line > 0.5 * nominal_line && line < 2 * nominal_line)
                w.blanking[r] = line;
            if (!std::isnan(w.fitted[r]))
                w.scratch[residuals++] = w.leading[r] - fitted;
        } else {
            w.tip[r] = std::nan("");
        }
    }
    // The line period of the field: the middle of the rows' own, steadier than each (a source's
    // rate drifts far slower than a field), else the lines' middle spacing.
    int32_t periods = 0;
    for (int32_t r = 0; r < rows; ++r)
        if (!std::isnan(w.blanking[r]))
            w.blanking[periods++] = w.blanking[r];
    double field_period = period;
    if (periods > 0) {
        std::nth_element(w.blanking, w.blanking + periods / 2, w.blanking + periods);
        field_period = w.blanking[periods / 2];
    }
    if (field_period > 0.5 * nominal_line && field_period < 2 * nominal_line)
        std::fill(times->line_samples, times->line_samples + rows, field_period);
    // What the residuals spread beyond the measuring noise is the lines' own displacement: each
    // line is placed by its own 0H as far as that outweighs the noise (a Wiener weight), by its
    // neighbours' as far as the noise does. A fit of 2 n + 1 rows takes about 2 of their freedom.
    const middle_and_spread residual = robust_spread(w.scratch, residuals);
    const double fitted_rows = 2.0 * smoothing_rows + 1;
    const double total = residual.spread * residual.spread * fitted_rows / (fitted_rows - 2);
    const double own = std::max(total - noise * noise, 0.0);
    const double weight = own + noise * noise > 0 ? own / (own + noise * noise) : 1.0;
    const double wrong = std::max(wrong_spreads * std::sqrt(total), straying_samples);
    times->zero_h_noise = static_cast<float>(noise);
    times->jitter = static_cast<float>(std::sqrt(own));
    for (int32_t r = 0; r < rows; ++r) {
        const double trend = w.tip[r];
        if (std::isnan(w.leading[r]) || std::isnan(trend))
            continue;
        const double off = w.leading[r] - trend;
        times->zero_h[r] = std::isnan(w.fitted[r]) || std::fabs(off) > wrong ? trend
                                                                             : trend + weight * off;
    }
}
