/*
 * Resets a field's line table or recounts it from another sample, a run_end no later than its
 * run_start marking a row without a line.
 */
#include "video/field_lines.h"

void clear_located_lines(located_lines *lines, bool within_rows) {
    lines->rows = 0;
    lines->within_rows = within_rows;
    lines->progressive = false;
    for (int32_t r = 0; r < most_field_rows; ++r) {
        lines->sync_start[r] = lines->run_start[r] = lines->run_end[r] = -1;
        lines->x_offset[r] = 0;
    }
}

void lines_from(const located_lines &lines, int64_t first, located_lines *out) {
    out->rows = lines.rows;
    out->within_rows = lines.within_rows;
    out->progressive = lines.progressive;
    for (int32_t r = 0; r < most_field_rows; ++r) {
        const bool placed = lines.run_end[r] > lines.run_start[r];
        // With first at 1000, a sync at 1500 becomes 500; rows without a line get −1 in all three,
        // so they stay recognisable.
        out->sync_start[r] = placed ? lines.sync_start[r] - first : -1;
        out->run_start[r] = placed ? lines.run_start[r] - first : -1;
        out->run_end[r] = placed ? lines.run_end[r] - first : -1;
        out->x_offset[r] = lines.x_offset[r];
    }
}
