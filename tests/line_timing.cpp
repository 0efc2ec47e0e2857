/*
 * Turns raw samples into a measured line period. Sync pulses are found and classed by width, the
 * line syncs among them are numbered and fitted by a straight line, and the fit's period then
 * expresses the distance to each vertical interval in lines. The functions share no state: the
 * pulse list feeds both the line fit and the search for vertical intervals, and the latter also
 * takes a period, so the fit comes first.
 */
#include "line_timing.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Counts in a sorted map, so a tie goes to the lowest value; no samples give 0.
int16_t most_frequent(const std::vector<int16_t> &samples) {
    std::map<int16_t, size_t> counts;
    for (int16_t v : samples)
        ++counts[v];
    int16_t best = 0;
    size_t best_count = 0;
    for (const auto &[value, count] : counts)
        if (count > best_count) {
            best = value;
            best_count = count;
        }
    return best;
}

// The ranges leave gaps: 3300 ns or 10000 ns is neither one kind nor the next and becomes other.
pulse_kind kind_of_width(double ns) {
    if (ns >= 3500 && ns <= 6000)
        return pulse_kind::line_sync;
    if (ns >= 1500 && ns <= 3200)
        return pulse_kind::equalizing;
    if (ns >= 20000)
        return pulse_kind::broad;
    return pulse_kind::other;
}

} // namespace

std::vector<sync_pulse> find_sync_pulses(const std::vector<int16_t> &samples, double dt) {
    std::vector<sync_pulse> pulses;
    if (samples.size() < 2)
        return pulses;
    // Blanking is the most frequent value; the tip the most frequent of those well below it.
    const int16_t blanking = most_frequent(samples);
    std::vector<int16_t> low;
    for (int16_t v : samples)
        if (v < blanking - 4 * 256)
            low.push_back(v);
    if (low.empty())
        return pulses;
    const double half = (blanking + most_frequent(low)) / 2.0;
    // Linear interpolation: at 150 ns, samples 9 and 10 of 0 and -6000 with half at -4500 give (9
    // + 0.75) * 150 = 1462.5 ns. The two samples lie on different sides of half, so a - b is never
    // 0.
    const auto crossing = [&](size_t i) { // between samples i − 1 and i
        const double a = samples[i - 1], b = samples[i];
        return (static_cast<double>(i - 1) + (a - half) / (a - b)) * dt;
    };
    // Rounded up: at 150 ns, 6.67 becomes 7 samples.
    const size_t least_low = static_cast<size_t>(std::ceil(1000 / dt));
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i - 1] > half && samples[i] <= half))
            continue;
        size_t j = i;
        while (j < samples.size() && samples[j] <= half)
            ++j;
        // The record ends inside this pulse, so it has no rising edge to measure and is dropped.
        if (j == samples.size())
            break;
        if (j - i >= least_low) {
            const double fall = crossing(i), rise = crossing(j);
            pulses.push_back({fall, rise - fall, kind_of_width(rise - fall)});
        }
        // Sample j is above half again, so the next pass can already take it as the high side of a
        // new falling edge.
        i = j;
    }
    return pulses;
}

std::vector<double> least_squares(const std::vector<std::vector<double>> &columns,
                                  const std::vector<double> &values) {
    const size_t m = columns.size();
    // The normal equations, with the right-hand side as an extra last column.
    std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0.0));
    for (size_t r = 0; r < m; ++r) {
        for (size_t c = 0; c < m; ++c)
            for (size_t i = 0; i < values.size(); ++i)
                a[r][c] += columns[r][i] * columns[c][i];
        for (size_t i = 0; i < values.size(); ++i)
            a[r][m] += columns[r][i] * values[i];
    }
    // Gauss–Jordan elimination with partial pivoting.
    for (size_t c = 0; c < m; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < m; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        for (size_t r = 0; r < m; ++r) {
            // A column without a usable pivot is skipped, and its coefficient comes out as 0
            // below.
            if (r == c || a[c][c] == 0)
                continue;
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k <= m; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    std::vector<double> x(m);
    for (size_t r = 0; r < m; ++r)
        x[r] = a[r][r] != 0 ? a[r][m] / a[r][r] : 0;
    return x;
}

line_fit fit_lines(const std::vector<sync_pulse> &pulses) {
    line_fit fit;
    std::vector<double> at;
    for (const sync_pulse &p : pulses)
        if (p.kind == pulse_kind::line_sync)
            at.push_back(p.start_ns);
    // Too few line syncs return the default fit: period 0 and empty vectors.
    if (at.size() < 3)
        return fit;
    // A first period from the median spacing, which the vertical intervals do not move.
    std::vector<double> spacing;
    for (size_t i = 1; i < at.size(); ++i)
        spacing.push_back(at[i] - at[i - 1]);
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    const double rough = spacing[spacing.size() / 2];
    std::vector<double> number_column, ones(at.size(), 1.0);
    for (double t : at) {
        fit.number.push_back(std::llround((t - at[0]) / rough));
        number_column.push_back(static_cast<double>(fit.number.back()));
    }
    const std::vector<double> x = least_squares({ones, number_column}, at);
    fit.first_0h_ns = x[0];
    fit.period_ns = x[1];
    fit.at_ns = at;
    for (size_t i = 0; i < at.size(); ++i)
        fit.residual_ns.push_back(at[i] - x[0] - x[1] * number_column[i]);
    return fit;
}

double rms(const std::vector<double> &values) {
    double sum = 0;
    for (double v : values)
        sum += v * v;
    return values.empty() ? 0 : std::sqrt(sum / static_cast<double>(values.size()));
}

double rms_of_line_to_line_differences(const line_fit &fit) {
    std::vector<double> differences;
    // Pairs across a gap in the numbering are left out, since they aren't neighbouring lines.
    for (size_t i = 1; i < fit.residual_ns.size(); ++i)
        if (fit.number[i] == fit.number[i - 1] + 1)
            differences.push_back(fit.residual_ns[i] - fit.residual_ns[i - 1]);
    return rms(differences);
}

std::vector<vertical_interval_start> find_vertical_intervals(const std::vector<sync_pulse> &pulses,
                                                             double period_ns) {
    std::vector<vertical_interval_start> found;
    // Only an equalizing pulse directly after a line sync counts, so those following the broad
    // pulses don't start a second interval. The period must not be 0, as it is in an empty fit.
    for (size_t i = 1; i < pulses.size(); ++i)
        if (pulses[i].kind == pulse_kind::equalizing &&
            pulses[i - 1].kind == pulse_kind::line_sync)
            found.push_back({pulses[i].start_ns,
                             (pulses[i].start_ns - pulses[i - 1].start_ns) / period_ns});
    return found;
}
