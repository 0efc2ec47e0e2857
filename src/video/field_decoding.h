// What the block and the stream decoder share beside the exact lock's state machine: the sliced
// level's runs, found a vector at a time, and the pixel pairs of a counted line's high run.
#ifndef NTSCOPE_VIDEO_FIELD_DECODING_H
#define NTSCOPE_VIDEO_FIELD_DECODING_H

#include <SDL.h>
#include <stdint.h>

#include <algorithm>

#include "video/brightness.h"
#include "video/calibration.h"
#include "video/exact_lock.h"
#include "base/timing.h"
#include "video/vector_lanes.h"
#include "video/vector_unit.h"

// The slicing level as a 16-bit value: outside the 16-bit values it makes every sample high
// (all_high), or none.
struct slicing_level {
    int16_t level;
    bool all_high;
};

inline slicing_level slicing_level_of(int32_t treshold_value) {
    return {static_cast<int16_t>(std::clamp<int32_t>(treshold_value, -32768, 32767)),
            treshold_value < -32768};
}

// The index of the first sample from `from` on whose level is not `high`, or `count`.
#if defined(NTSCOPE_SSE2)
// Sixteen samples at a time, each sliced into a byte of a mask: the first that differs is the
// mask's lowest set bit, found without a walk whose end the processor could not foresee.
inline int32_t end_of_run(const int16_t *samples, int32_t from, int32_t count, int16_t slicing,
                          bool high) {
    const __m128i level = _mm_set1_epi16(slicing);
    const int same_level = high ? 0xFFFF : 0;
    int32_t i = from;
    for (; i + 16 <= count; i += 16) {
        const int differ =
            mask_above(load8(samples + i), load8(samples + i + 8), level) ^ same_level;
        if (differ != 0)
            return i + __builtin_ctz(static_cast<unsigned>(differ));
    }
    while (i < count && (samples[i] > slicing) == high)
        ++i;
    return i;
}
#else
// Samples are compared in chunks of this many, which the compiler does in vector registers.
constexpr int32_t scan_chunk = 32;

inline int32_t end_of_run(const int16_t *samples, int32_t from, int32_t count, int16_t slicing,
                          bool high) {
    int32_t i = from;
    while (i + scan_chunk <= count) {
        int differ = 0;
        for (int32_t k = 0; k < scan_chunk; ++k)
            differ |= (samples[i + k] > slicing) != high;
        if (differ)
            break;
        i += scan_chunk;
    }
    while (i < count && (samples[i] > slicing) == high)
        ++i;
    return i;
}
#endif

// The pixel pairs of a counted line's high run, from the sample at `first` on: the k-th sample
// of the run (from 0) goes to columns 2 × (x_offset + k + 1) and the next of row `row`, counted
// through the surface's memory as one line of pixels. Pixels outside that memory are discarded.
inline void draw_run(Uint32 *pixels, int64_t pixel_count, int64_t pixels_per_row, int32_t row,
                     int64_t x_offset, const int16_t *first, int32_t length) {
    const int64_t start = row * pixels_per_row + 2 * (x_offset + 1);
    if (start >= 0 && start + 2 * int64_t{length} <= pixel_count) {
        write_grey_pairs(pixels + start, first, length);
        return;
    }
    for (int32_t k = 0; k < length; ++k) {
        const Uint32 p = grey_pixel(first[k]);
        const int64_t at = start + 2 * int64_t{k};
        if (at >= 0 && at < pixel_count)
            pixels[at] = p;
        if (at + 1 >= 0 && at + 1 < pixel_count)
            pixels[at + 1] = p;
    }
}

#endif
