// The time base of a sampled composite signal, measured as a scope user would: each sync
// pulse's 0H at its falling edge's half-amplitude crossing, the line period fitted to them, the
// vertical intervals and their spacing. Nothing here knows the standard's line period: every
// figure is measured from the signal.
#ifndef NTSCOPE_TESTS_LINE_TIMING_H
#define NTSCOPE_TESTS_LINE_TIMING_H

#include <stdint.h>

#include <vector>

enum class pulse_kind { line_sync, equalizing, broad, other };

struct sync_pulse {
    double start_ns; // the falling edge's crossing of half the sync's amplitude
    double width_ns; // to the rising edge's crossing
    pulse_kind kind;
};

// Every pulse at least a microsecond below half the sync amplitude (so not a burst's trough),
// with blanking and the sync tip taken as the most frequent values near the two ends of the
// sample range. Widths: line sync 3.5 to 6 µs, equalizing 1.5 to 3.2 µs, broad over 20 µs.
std::vector<sync_pulse> find_sync_pulses(const std::vector<int16_t> &samples, double interval_ns);

struct line_fit {
    double period_ns = 0;        // least squares over the line syncs
    double first_0h_ns = 0;      // the fit's 0H of the first line sync
    std::vector<int64_t> number; // each line sync's line, counted from the first one
    std::vector<double> at_ns;   // each line sync's 0H
    std::vector<double> residual_ns; // against the fit
};

// The line syncs' 0Hs numbered by whole lines and fitted by a straight line.
line_fit fit_lines(const std::vector<sync_pulse> &pulses);

// The rms of the residuals, and of the differences of consecutive lines' residuals.
double rms(const std::vector<double> &values);
double rms_of_line_to_line_differences(const line_fit &fit);

struct vertical_interval_start {
    double first_equalizing_ns;
    // From the last line sync before it to its first equalizing pulse, in measured lines: 1
    // (field 1's, after a whole line) or 0.5 (field 2's, after the half line).
    double lines_after_last_line_sync;
};

std::vector<vertical_interval_start> find_vertical_intervals(const std::vector<sync_pulse> &pulses,
                                                             double period_ns);

// Solves the least-squares fit of values against columns (each of values' size): the
// coefficients, one per column.
std::vector<double> least_squares(const std::vector<std::vector<double>> &columns,
                                  const std::vector<double> &values);

#endif
