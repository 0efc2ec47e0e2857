// Each counted line's 0H, the half-amplitude point of its sync pulse's leading edge, found to a
// fraction of a sample and smoothed from line to line only as far as its own measuring noise
// asks; the line period the 0Hs' spacing gives; and the field's blanking level and sync
// amplitude.
#ifndef NTSCOPE_VIDEO_ZERO_H_H
#define NTSCOPE_VIDEO_ZERO_H_H

#include <stdint.h>

#include "video/field_lines.h"

struct line_times {
    int32_t rows;
    double zero_h[most_field_rows];       // in samples from the block's first, fractional
    double line_samples[most_field_rows]; // the line period around the row, in samples, from
                                          // the spacing of the 0Hs around it
    float blanking;                       // the field's blanking level on the sample scale
    float sync_amplitude;                 // blanking less sync tip (40 IRE in NTSC); 0 when unknown
    // The spread of one line's measured 0H (its measuring noise), and that of the lines' own
    // displacements from their neighbours' (a source's jitter), rms in samples.
    float zero_h_noise, jitter;
};

// From the rows whose lines the lock located in the same samples. interval_ns is the time between
// two samples.
void time_lines(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                const located_lines &lines, line_times *times);

// The rows and the field's levels alone, as time_lines measures them, for a picture that places
// no line by its 0H: every row's 0H unknown (NaN), the line period the standard's, no noise.
void measure_field_levels(const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                          const located_lines &lines, line_times *times);

#endif
