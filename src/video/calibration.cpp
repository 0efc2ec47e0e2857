#include "video/calibration.h"

#include <cstdio>

int32_t treshold = 0;
int32_t level_black = 0;
int32_t level_white = 0;

namespace {

constexpr int32_t lowest_value = -32768;
constexpr int32_t highest_value = 32767;
// −32768 is where the converter clips: it says nothing of the signal.
constexpr int32_t clipped_value = lowest_value;

// The slicing level when the block holds no valid sample.
constexpr int32_t default_treshold = 2048;
// The sync pulses lie under the lowest 5 % of the samples.
constexpr int32_t sync_share_percent = 5;

// Where no sample reached the slicing level, black starts above every 16-bit value.
constexpr int32_t no_black_level = 65536;

// Positions outside the 16-bit values, where an unset black level starts, hold no sample.
int32_t count_of(const int32_t *histogram, int32_t value) {
    if (value < lowest_value || value > highest_value)
        return 0;
    return histogram[value - lowest_value];
}

} // namespace

void calibrate_treshold(const int16_t *samples, int32_t sample_count, int32_t *histogram) {
    treshold = default_treshold;
    for (int32_t i = 0; i < histogram_size; ++i)
        histogram[i] = 0;
    int32_t valid = 0;
    for (int32_t i = 0; i < sample_count; ++i) {
        if (samples[i] == clipped_value)
            continue;
        ++histogram[samples[i] - lowest_value];
        ++valid;
    }

    int32_t budget = valid * sync_share_percent / 100;
    for (int32_t index = 0; index < histogram_size && budget >= 0; ++index) {
        if (histogram[index] == 0)
            continue;
        std::printf("At %d, sum is still %d, decreasing by %d\n", index, budget, histogram[index]);
        budget -= histogram[index];
        if (budget < 0)
            treshold = index - highest_value; // one above the index's value
    }
    std::printf("Treshold set at %d\n", treshold);
}

void calibrate_levels(const int16_t *samples, int32_t sample_count) {
    level_black = no_black_level;
    level_white = 0;
    for (int32_t i = 0; i < sample_count; ++i) {
        const int32_t value = samples[i];
        if (value < treshold)
            continue;
        if (value < level_black)
            level_black = value;
        if (value > level_white)
            level_white = value;
    }
}

void black_level_down(const int32_t *histogram) {
    int32_t position = level_black - 1;
    while (position > treshold && count_of(histogram, position) == 0)
        --position;
    if (position > treshold)
        level_black = position;
}

void black_level_up(const int32_t *histogram) {
    int32_t position = level_black + 1;
    while (position <= highest_value && count_of(histogram, position) == 0)
        ++position;
    if (position <= highest_value)
        level_black = position;
}
