// The sample interval from the command line and the timing thresholds derived from it.
#ifndef NTSCOPE_BASE_TIMING_H
#define NTSCOPE_BASE_TIMING_H

#include <stdint.h>

constexpr int32_t default_sample_interval_ns = 150;

// A full line's high part, 58 µs, in samples.
extern int32_t screen_width;
// The length above which a high run is a long pulse, 15 µs, in samples.
extern int32_t long_high;

// Reads the interval as the C library's text-to-integer conversion would (leading blanks, a
// sign, digits up to the first other character, no digits giving 0). False when that is zero
// or less or does not fit in 32 bits. Characters after the number are ignored, with a warning
// on standard error.
bool read_sample_interval(const char *text, int32_t *sample_interval_ns);

void set_timing_thresholds(int32_t sample_interval_ns);

#endif
