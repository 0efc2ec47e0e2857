// The grey pixel of a sample value for the black and white levels: brightness
// g = ((value − black) × 256) / (white − black), truncated, clamped to 0..255, in red, green and
// blue alike. Every sample of a line becomes two such pixels side by side.
#ifndef NTSCOPE_VIDEO_BRIGHTNESS_H
#define NTSCOPE_VIDEO_BRIGHTNESS_H

#include <SDL.h>
#include <stdint.h>

// The pixel of one value for level_black and level_white.
Uint32 grey_pixel(int32_t value);

// Makes ready for the current level_black and level_white what write_grey_pairs uses; cheap when
// neither has changed since the last call.
void prepare_grey_pixels();

// Writes the pixel pair of each of count samples: samples[k] to out[2k] and out[2k + 1].
void write_grey_pairs(Uint32 *out, const int16_t *samples, int32_t count);

// The same pairs from the table of every value's pixel, whatever the levels: the way
// write_grey_pairs takes where the vector unit's arithmetic does not suit the levels.
void write_grey_pairs_by_table(Uint32 *out, const int16_t *samples, int32_t count);

// Whether write_grey_pairs computes the pixels in the vector unit for the current levels.
bool grey_pairs_vectorised();

// The same pixels for levels of a picture's own, apart from level_black and level_white: a
// table of every value's pixel made for them, which the functions below draw by.
struct grey_levels {
    int32_t black, white;
};

struct grey_table {
    Uint32 pixel_of_value[65536]; // by the value with its two bytes swapped
    bool made;
    grey_levels levels; // that the table was made for
    bool vectorised;    // the levels suit the vector unit
};

// grey_pixel for the given levels.
Uint32 grey_pixel_for(grey_levels levels, int32_t value);

// Makes the table ready for the levels; cheap when they are the ones it was made for.
void prepare_grey_table(grey_table *table, grey_levels levels);

// write_grey_pairs, one pixel for each of count values (values[k] to out[k]), by the table's
// levels; and one pixel for each of count levels between samples (the resampled or filtered
// picture), each rounded to the nearest sample value, then as grey_pixel_for makes it.
void write_grey_pairs_with(const grey_table &table, Uint32 *out, const int16_t *samples,
                           int32_t count);
void write_grey_pixels_with(const grey_table &table, Uint32 *out, const int16_t *values,
                            int32_t count);
void write_grey_pixels_of_levels_for(grey_levels levels, Uint32 *out, const float *levels_between,
                                     int32_t count);

#endif
