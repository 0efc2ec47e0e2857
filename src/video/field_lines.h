// Where the lines of a field lie, row by row, as the lock that found the field placed them
// during its own pass: what the pictures other than the lock's own are drawn from.
#ifndef NTSCOPE_VIDEO_FIELD_LINES_H
#define NTSCOPE_VIDEO_FIELD_LINES_H

#include <stdint.h>

// The most rows a field may count: the height of the field image.
constexpr int32_t most_field_rows = 600;

// Positions count samples of the stream the lock was fed (of the block, for a block decode);
// pictures take them less the position of their samples' first.
struct located_lines {
    int32_t rows; // rows 0 to rows − 1 hold a line; the last is the short high run that ends
                  // the field. A row without a line has a run_end at or before its run_start.
    bool within_rows; // each line's samples drawn on its own row only, as the tolerant lock
                      // draws them; else through the picture's memory, as extractFrame
    bool progressive; // the lock found a non-interlaced source: every field a whole picture of
                      // whole lines, its vertical intervals all alike
    int64_t sync_start[most_field_rows]; // the row's sync pulse's first sample below the
                                         // slicing level
    int64_t run_start[most_field_rows];  // the first high sample after it
    int64_t run_end[most_field_rows];    // the first low sample after that
    int64_t x_offset[most_field_rows];   // the offset the lock drew the row at, in samples
};

// No rows, and every row without a line.
void clear_located_lines(located_lines *lines, bool within_rows);

// The same lines counted from the sample at stream position `first`.
void lines_from(const located_lines &lines, int64_t first, located_lines *out);

#endif
