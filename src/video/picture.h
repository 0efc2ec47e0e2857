// The picture a field is shown as: the decoder's own (two pixels a sample from the end of each
// line's sync pulse, grey), or line-locked and fitted to the window, and either with the colour
// subcarrier as it comes, trapped out of the grey picture, or decoded into colour.
#ifndef NTSCOPE_VIDEO_PICTURE_H
#define NTSCOPE_VIDEO_PICTURE_H

#include <SDL.h>
#include <stdint.h>

#include <vector>

#include "base/modes.h"
#include "video/brightness.h"
#include "video/field_lines.h"
#include "video/zero_h.h"

// The levels a field was drawn with by its lock, which the pictures drawn from it take too.
struct field_levels {
    grey_levels grey;    // black and white of the grey picture
    int32_t black_moved; // how far the keys moved black from where the lock had it
};

// A picture's rows of work.
struct work_rows {
    std::vector<float> luma, u, v;
    std::vector<int16_t> plain;                // a row's samples where some lie outside them
    std::vector<float> row_luma, row_u, row_v; // one row of the window
    std::vector<Uint32> row_pixels;            // a row's processed samples as pixels
};

// A picture beside the lock's own, and all it keeps from one field to the next.
struct picture_state {
    picture_mode mode = picture_mode::samples;
    chroma_mode chroma = chroma_mode::keep;
    int32_t interval_ns = 1; // of the samples it is drawn from
    bool colour_refused_told = false; // the word that colour needs a finer interval was said
    bool doubled = false; // the last field drawn is shown on both rows of each line
    work_rows work;
    located_lines lines; // the field's, counted from its samples' first
    line_times times;
    grey_levels grey; // the field's black and white: 7.5 and 100 IRE above its blanking
    grey_table greys; // every value's pixel for them, where the samples picture needs it
};

// The lock's own picture: samples and keep, which the lock draws as it goes.
bool is_lock_picture(const picture_state &p);

// The chroma mode the picture has at the interval: colour only where the samples carry it, and
// the first time it does not, a word on standard error.
chroma_mode picture_chroma(picture_state *p, int32_t interval_ns);

// Whether the field last drawn is a whole picture to be shown on both window rows of each of
// its lines (weave_field_on_both_rows) rather than on the rows of its parity: a non-interlaced
// source's field in fit.
bool picture_doubles_lines(const picture_state &p);

// Draws into surface the rows of the field whose lines the lock located, as the picture's
// modes say (nothing for the lock's own picture, which the lock draws): in samples each row where the lock placed it (within its own row for the tolerant
// lock), in fit resampled from its 0H; options is then a shift to the right in pixels. The
// samples are those from stream position `first` on. False, with SDL's error, when the surface
// cannot be locked.
bool draw_located_field(picture_state *p, SDL_Surface *surface, const located_lines &lines,
                        const field_levels &levels, const int16_t *samples, int32_t sample_count,
                        int64_t first, int32_t options, int32_t interval_ns);

// One grey pixel for each of count levels between samples (the filtered pictures' luma), as
// grey_pixel_for makes them of a sample value: a flat run of a value shows that value's grey.
void write_grey_pixels_of_filtered(grey_levels picture_levels, Uint32 *out, const float *levels,
                                   int32_t count);

#endif
