// A line's values between its samples, by a Catmull-Rom cubic: four samples a point, exact on
// the samples themselves and on straight runs, with no overshoot on a flat level.
#ifndef NTSCOPE_VIDEO_RESAMPLER_H
#define NTSCOPE_VIDEO_RESAMPLER_H

#include <stdint.h>

// out[x] = the value at position first + x × step for x < count, positions counted in samples
// of values[]. Positions must lie from 1 to length − 3 (where the four samples around them
// are), which the caller ensures by the span it hands over.
void resample_line(const float *values, int32_t length, double first, double step,
                   int32_t count, float *out);

// The same on the samples as they come, in integers: the same cubic but for its taps' rounding
// to 14 bits of a fraction, each phase's taps summing to one.
void resample_samples(const int16_t *values, int32_t length, double first, double step,
                      int32_t count, float *out);

// The same by the nearest sample, for two signals far slower than the samples (the colour's at
// 100 ns or less) at once. Positions outside the samples take the nearest end one.
void resample_lines_nearest(const float *first_values, const float *second_values,
                            int32_t length, double first, double step, int32_t count,
                            float *first_out, float *second_out);

#endif
