// NTSCOPE_STATUS=window: the status line and the word when there is no picture, drawn into the
// black band below the picture, window rows 508 to 599. Every picture is woven onto rows 0 to
// 507 only (two fields of 254 rows, drawScreen's), so the band never covers a field's pixel.
#ifndef NTSCOPE_APP_STATUS_BAND_H
#define NTSCOPE_APP_STATUS_BAND_H

#include <SDL.h>

#include <string>
#include <vector>

constexpr int status_band_top = 508, status_band_rows = 92;
// The text's place in the band: 4 pixels in from its left edge and its top, lines of the font's
// 13 rows, 132 characters wide, 6 of them.
constexpr int status_band_left = 4, status_band_first_row = status_band_top + 4;
constexpr int status_band_columns = 132, status_band_lines = 6;

// The colours of its two kinds of text, 0x00RRGGBB.
constexpr uint32_t status_band_line_colour = 0xC0C0C0, status_band_word_colour = 0xFFD040;

// The status line's and the word's lines as the band shows them: each cut into lines of at
// most status_band_columns characters at its spaces, the status first, no more than the band
// holds.
struct status_band_line {
    std::string text;
    uint32_t colour;
};
std::vector<status_band_line> status_band_layout(const std::string &status,
                                                 const std::string &word);

// Clears the band to black, draws the lines into it and shows it (only the band is updated).
void draw_status_band(SDL_Surface *screen, const std::string &status, const std::string &word);

#endif
