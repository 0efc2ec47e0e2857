/*
 * Builds test signals by joining and repeating runs of level and length, then expanding them into
 * single samples.
 */
#include "signal_blocks.h"

#include <cmath>

runs operator+(runs a, const runs &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

runs repeat(int times, const runs &s) {
    runs out;
    // Zero or fewer times gives no runs.
    for (int i = 0; i < times; ++i)
        out = out + s;
    return out;
}

std::vector<int16_t> samples_of(const runs &s) {
    std::vector<int16_t> samples;
    // Lengths must not be negative: the cast would make them huge.
    for (const run &r : s)
        samples.insert(samples.end(), static_cast<size_t>(r.length), r.level);
    return samples;
}

int32_t samples_for(double microseconds, int32_t interval_ns) {
    // For example, 4.7 µs at 150 ns is 4700 / 150 = 31.33, so 31 samples.
    return static_cast<int32_t>(std::lround(microseconds * 1000 / interval_ns));
}
