// The exact lock's state machine: the sync pattern of the composite signal followed run by run,
// the high runs' lengths against screen_width and long_high (decoder.h draws the pattern).
#ifndef NTSCOPE_VIDEO_EXACT_LOCK_H
#define NTSCOPE_VIDEO_EXACT_LOCK_H

#include <stdint.h>

#include "base/timing.h"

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

#endif
