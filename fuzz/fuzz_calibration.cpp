// The calibration on an arbitrary block, then black-level steps chosen by the input. Beyond not
// crashing (ASan catches any access outside the 65536 counters), it checks against values worked
// out here from the block itself:
//   - the histogram holds each value's count, none for -32768;
//   - treshold is 2048 for a block of only -32768, otherwise one above the value at which the
//     lowest 5 % of the other samples end (so within -32767..32768), and the trace ends by
//     stating it;
//   - level_black is the lowest sample at or above treshold, or 65536 when there is none;
//     level_white is the highest such sample when that is positive, otherwise 0;
//   - each black_level_down makes black the next lower value of the block above treshold, each
//     black_level_up the next higher value of the block, or leaves it unchanged when there is
//     none.
//
// Input: byte 0's low 5 bits the number of steps n (0 to 31), bytes 1..n one step each (low bit
// 0: black_level_down, 1: black_level_up), then the block as little-endian int16 samples (an odd
// last byte is ignored). make_fuzz_seeds writes the seeds in fuzz/corpus/calibration.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "video/calibration.h"

namespace {

constexpr int32_t clipped_value = -32768;
constexpr int32_t no_black_level = 65536;
constexpr int32_t default_treshold = 2048;

// The block's distinct values, -32768 left out, in ascending order.
std::vector<int32_t> distinct_values(const std::vector<int16_t> &samples) {
    std::vector<int32_t> values;
    for (const int16_t s : samples)
        if (s != clipped_value)
            values.push_back(s);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

int32_t expected_treshold(const std::vector<int16_t> &samples) {
    std::vector<int16_t> valid;
    for (const int16_t s : samples)
        if (s != clipped_value)
            valid.push_back(s);
    if (valid.empty())
        return default_treshold;
    // The lowest 5 % are the first valid.size() * 5 / 100 in order; the next one ends them.
    const size_t k = valid.size() * 5 / 100;
    std::nth_element(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(k), valid.end());
    return valid[k] + 1;
}

void check_histogram(const std::vector<int32_t> &histogram, const std::vector<int16_t> &samples) {
    std::vector<int32_t> counts(histogram_size, 0);
    for (const int16_t s : samples)
        if (s != clipped_value)
            ++counts[s - clipped_value];
    check(histogram == counts, "the histogram differs from the block's counts");
}

void check_levels(const std::vector<int16_t> &samples) {
    int32_t lowest = no_black_level, highest = 0;
    for (const int16_t s : samples) {
        if (s < treshold)
            continue;
        lowest = std::min<int32_t>(lowest, s);
        highest = std::max<int32_t>(highest, s);
    }
    check(level_black == lowest, "level_black is not the lowest sample at or above treshold");
    check(level_white == highest, "level_white is not the highest sample at or above treshold");
}

void check_down_step(const std::vector<int32_t> &values, int32_t before) {
    // The highest value below the old black level, if it lies above treshold.
    const auto below = std::lower_bound(values.begin(), values.end(), before);
    const bool moves = below != values.begin() && *(below - 1) > treshold;
    check(level_black == (moves ? *(below - 1) : before),
          "black_level_down did not step to the next lower value above treshold");
}

void check_up_step(const std::vector<int32_t> &values, int32_t before) {
    const auto above = std::upper_bound(values.begin(), values.end(), before);
    check(level_black == (above != values.end() ? *above : before),
          "black_level_up did not step to the next higher value");
}

// A step may scan the whole histogram and beyond, so hundreds of them make an input take a
// tenth of a second; 31 still walk a block's few values to either end and past it.
constexpr uint8_t step_count_mask = 31;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t steps = size > 0 ? std::min<size_t>(data[0] & step_count_mask, size - 1) : 0;
    const size_t sample_start = 1 + steps;
    const std::vector<int16_t> samples = samples_after(data, size, sample_start);
    const size_t count = samples.size();
    // Exactly the 65536 counters, so that ASan sees any access past them; -1 shows an unset one.
    std::vector<int32_t> histogram(histogram_size, -1);

    begin_stdout_capture();
    calibrate_treshold(samples.data(), static_cast<int32_t>(count), histogram.data());
    const std::string trace = end_stdout_capture();
    check_histogram(histogram, samples);
    check(treshold == expected_treshold(samples),
          "treshold is not one above the value where the lowest 5 % end");
    const std::string last_line = "Treshold set at " + std::to_string(treshold) + "\n";
    check(trace.size() >= last_line.size() &&
              trace.compare(trace.size() - last_line.size(), last_line.size(), last_line) == 0,
          "the trace does not end by stating treshold");

    calibrate_levels(histogram.data());
    check_levels(samples);

    const std::vector<int32_t> values = distinct_values(samples);
    for (size_t i = 0; i < steps; ++i) {
        const int32_t before = level_black;
        if ((data[1 + i] & 1) == 0) {
            black_level_down(histogram.data());
            check_down_step(values, before);
        } else {
            black_level_up(histogram.data());
            check_up_step(values, before);
        }
    }
    return 0;
}
