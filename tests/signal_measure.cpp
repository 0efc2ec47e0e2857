/*
 * Walks a block of samples once to split it at a level, or tallies a stretch to find its commonest
 * value.
 */
#include "signal_measure.h"

#include <map>

std::vector<signal_run> slice_runs(const std::vector<int16_t> &samples, int slicing_level) {
    std::vector<signal_run> runs;
    if (samples.empty())
        return runs;
    bool high = samples[0] > slicing_level;
    int64_t start = 0;
    for (int64_t i = 1; i < static_cast<int64_t>(samples.size()); ++i) {
        const bool now_high = samples[i] > slicing_level;
        if (now_high != high) {
            // Only the opening run starts at 0: low, high, high, low gives just {high, 1, 2}.
            if (start > 0)
                runs.push_back({high, start, i - start});
            high = now_high;
            start = i;
        }
    }
    return runs;
}

int16_t most_frequent_value(const std::vector<int16_t> &samples, int64_t from, int64_t to) {
    std::map<int16_t, int> counts;
    for (int64_t i = from; i < to; ++i)
        ++counts[samples[i]];
    int16_t best = 0;
    int best_count = -1;
    // The map ascends and the comparison is strict, so a tie goes to the lowest value; an empty
    // range leaves 0.
    for (const auto &[value, count] : counts)
        if (count > best_count) {
            best = value;
            best_count = count;
        }
    return best;
}
