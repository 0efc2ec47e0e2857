// Measuring a sampled composite signal the way a scope user would: slice it at a level and
// look at the lengths of the runs above and below.
#ifndef NTSCOPE_TESTS_SIGNAL_MEASURE_H
#define NTSCOPE_TESTS_SIGNAL_MEASURE_H

#include <stdint.h>

#include <vector>

struct signal_run {
    bool high;
    int64_t start;  // index of the run's first sample
    int64_t length; // in samples
};

// Runs of samples above (high) and at or below (low) slicing_level. The first and the last run
// are cut by the ends of the block and left out.
std::vector<signal_run> slice_runs(const std::vector<int16_t> &samples, int slicing_level);

// The driver's scale: ±5 V over ±32767, so one 8-bit step of 256 is 39.06 mV.
constexpr double millivolts_per_count = 5000.0 / 32767.0;

// The most frequent value among samples[from, to).
int16_t most_frequent_value(const std::vector<int16_t> &samples, int64_t from, int64_t to);

#endif
