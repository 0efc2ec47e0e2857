// The three levels on the sample scale, worked out once from the first block: the sync slicing
// level, and the black and white levels that map a sample to a brightness.
#ifndef NTSCOPE_VIDEO_CALIBRATION_H
#define NTSCOPE_VIDEO_CALIBRATION_H

#include <stdint.h>

// One counter per 16-bit sample value v, at index v + 32768.
constexpr int32_t histogram_size = 65536;

// A sample above it is high, at or below it low (part of a sync pulse).
extern int32_t treshold;
// The values that draw brightness 0 and 255.
extern int32_t level_black;
extern int32_t level_white;
// level_black as the calibration set it, before any key moved it.
extern int32_t calibrated_level_black;

// Counts the block's values in histogram (−32768, a clipped sample, is left out) and sets the
// slicing level one above the value where the lowest 5 % of the samples end. Prints its trace.
void calibrate_treshold(const int16_t *samples, int32_t sample_count, int32_t *histogram);

// The lowest and the highest value of the block at or above the slicing level, read from the
// histogram that calibrate_treshold filled from it; the highest is never taken below 0.
void calibrate_levels(const int32_t *histogram);

// The Up arrow: the next lower value of the block above the slicing level becomes black, which
// brightens the picture. Unchanged when there is none.
void black_level_down(const int32_t *histogram);

// The Down arrow: the next higher value of the block becomes black, which darkens the picture.
void black_level_up(const int32_t *histogram);

#endif
