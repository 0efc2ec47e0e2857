// Where the lines of a block's first complete field lie, row by row as extractFrame draws
// them: what the pictures other than the decoder's own are drawn from.
#ifndef NTSCOPE_VIDEO_FIELD_LINES_H
#define NTSCOPE_VIDEO_FIELD_LINES_H

#include <stdint.h>

// The most rows a field may count: the height of the field image.
constexpr int32_t most_field_rows = 600;

struct located_lines {
    int32_t rows; // rows 0 to rows − 1 hold a line; the last is the short high run that ends
                  // the field. A row without a line has a run_end at or before its run_start.
    bool within_rows; // each line's samples drawn on its own row only, as the tolerant lock
                      // draws them; else through the picture's memory, as extractFrame
    int32_t sync_start[most_field_rows]; // the row's sync pulse's first sample below the
                                         // slicing level
    int32_t run_start[most_field_rows];  // the first high sample after it
    int32_t run_end[most_field_rows];    // the first low sample after that
    int64_t x_offset[most_field_rows];   // extractFrame's offset of the row, in samples
};

// The exact lock's pass of extractFrame over the same samples and options, with its result and
// its printed line, drawing nothing: for a complete field it fills *lines, otherwise it sets
// rows to 0. rows_limit stands for the field image's height.
int32_t locate_field(const int16_t *samples, int32_t sample_count, int32_t options,
                     int32_t rows_limit, located_lines *lines);

#endif
