#include "video/field_lines.h"

#include <cstdio>

#include "video/field_decoding.h"

int32_t locate_field(const int16_t *samples, int32_t sample_count, int32_t options,
                     int32_t rows_limit, located_lines *lines) {
    lines->rows = 0;
    lines->within_rows = false;
    rows_limit = std::clamp(rows_limit, 0, most_field_rows);
    const bool odd_alignment = (options & 1) != 0;
    const slicing_level slicing = slicing_level_of(treshold);
    exact_lock lock;
    start_exact_lock(&lock);
    // Before the first sample the level counts as low, its run 0 samples long.
    bool high = false;
    int32_t run_start = 0;
    int32_t i = 0;
    while (i < sample_count) {
        const bool sample_high = slicing.all_high || samples[i] > slicing.level;
        if (sample_high != high) {
            const int32_t ended = i - run_start;
            high = sample_high;
            run_start = i;
            if (!sample_high) {
                const sync_state before = lock.state;
                const int32_t row = lock.line_count;
                if (exact_lock_falling_edge(&lock, ended)) {
                    lines->run_end[row] = i;
                    const int32_t result = exact_lock_parity(lock);
                    if (result != -1)
                        lines->rows = row + 1;
                    return result;
                }
                if (lock.line_count >= rows_limit)
                    break;
                if (lock.state == drawing_lines) {
                    if (before == drawing_lines)
                        lines->run_end[row] = i;
                    lines->sync_start[lock.line_count] = i;
                }
            } else {
                exact_lock_rising_edge(&lock, ended, odd_alignment);
                if (lock.state == drawing_lines) {
                    lines->run_start[lock.line_count] = i;
                    lines->x_offset[lock.line_count] = lock.x_offset;
                }
            }
        }
        i = slicing.all_high ? sample_count
                             : end_of_run(samples, i, sample_count, slicing.level, high);
    }
    std::printf("Ran out of data at %d lines\n", lock.line_count);
    return -1;
}
