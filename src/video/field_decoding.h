// What the block and the stream decoder share: the exact lock's sync pattern, the sliced
// level's runs, found a vector at a time, and the pixel pairs of a counted line's high run.
#ifndef NTSCOPE_VIDEO_FIELD_DECODING_H
#define NTSCOPE_VIDEO_FIELD_DECODING_H

#include <SDL.h>
#include <stdint.h>

#include <algorithm>

#include "video/brightness.h"
#include "video/calibration.h"
#include "base/timing.h"
#include "video/vector_unit.h"

// Where the lock is in the pattern of the composite signal.
enum sync_state {
    waiting_for_ordinary_line = 0,     // a high run longer than a line's picture part
    waiting_for_vertical_interval = 1, // the first high run shorter than that
    counting_long_pulses = 2,          // equalising pulses, until the first serration
    waiting_for_first_line = 3,        // the first ordinary line after the interval
    drawing_lines = 4,                 // until a short high run starts the next interval
};

// A field of fewer lines than this is not a whole field.
constexpr int32_t fewest_field_lines = 252;
// A vertical interval that begins after a half line counts the half line too: 7 long pulses.
constexpr int32_t long_pulses_after_half_line = 7;
// In the odd alignment lines are placed from their sync pulse's start, less this many samples.
constexpr int32_t odd_alignment_samples = 28;

// The exact lock: the sync pattern followed run by run, against screen_width and long_high.
struct exact_lock {
    sync_state state = waiting_for_ordinary_line;
    int32_t pulse_count = 0;
    int32_t line_count = 0; // also the field image's row being written
    int64_t x_offset = 0;   // of the current line, in samples
};

inline void start_exact_lock(exact_lock *lock) {
    *lock = exact_lock();
    lock->x_offset = screen_width;
}

// Acts on a falling edge that ends a high run of `ended` samples. True when it ends the field:
// the first short high run of the next vertical interval.
inline bool exact_lock_falling_edge(exact_lock *lock, int64_t ended) {
    switch (lock->state) {
    case waiting_for_ordinary_line:
        if (ended > screen_width)
            lock->state = waiting_for_vertical_interval;
        break;
    case waiting_for_vertical_interval:
        if (ended < screen_width) {
            lock->state = counting_long_pulses;
            lock->pulse_count = ended > long_high ? 1 : 0;
        }
        break;
    case counting_long_pulses:
        if (ended > long_high)
            ++lock->pulse_count;
        else
            lock->state = waiting_for_first_line;
        break;
    case waiting_for_first_line:
        if (ended > screen_width)
            lock->state = drawing_lines;
        break;
    case drawing_lines:
        if (ended < screen_width)
            return true;
        ++lock->line_count;
        lock->x_offset = 0;
        break;
    }
    return false;
}

// Acts on a rising edge that ends a low run of `ended` samples (a sync pulse in a field).
inline void exact_lock_rising_edge(exact_lock *lock, int64_t ended, bool odd_alignment) {
    if (lock->state == drawing_lines && odd_alignment)
        lock->x_offset = ended - odd_alignment_samples;
}

// The result of a field that ended: −1 when it is too short to be whole, else its parity.
inline int32_t exact_lock_parity(const exact_lock &lock) {
    if (lock.line_count < fewest_field_lines)
        return -1;
    return lock.pulse_count == long_pulses_after_half_line ? 0 : 1;
}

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
        const __m128i *at = reinterpret_cast<const __m128i *>(samples + i);
        const __m128i first = _mm_cmpgt_epi16(_mm_loadu_si128(at), level);
        const __m128i second = _mm_cmpgt_epi16(_mm_loadu_si128(at + 1), level);
        const int differ = _mm_movemask_epi8(_mm_packs_epi16(first, second)) ^ same_level;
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
