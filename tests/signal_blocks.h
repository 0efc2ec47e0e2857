// Sample blocks described as runs of one level, so that a test states its runs in a line.
#ifndef NTSCOPE_TESTS_SIGNAL_BLOCKS_H
#define NTSCOPE_TESTS_SIGNAL_BLOCKS_H

#include <stdint.h>

#include <vector>

struct run {
    int16_t level;
    int32_t length; // samples
};
using runs = std::vector<run>;

runs operator+(runs a, const runs &b);
std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t> &b);
runs repeat(int times, const runs &s);

// The samples the runs describe, in order.
std::vector<int16_t> samples_of(const runs &s);

// A duration in samples at the given interval, rounded to the nearest.
int32_t samples_for(double microseconds, int32_t interval_ns);

#endif
