// The status band's font: a fixed 6×13 bitmap font built into the program.
//
// Built in rather than drawn by SDL_ttf from a TrueType font: it needs no library or font file
// beside SDL (nothing more to install, nothing that can be missing at run time), its pixels are
// the same on every machine (no anti-aliasing or hinting that changes with a FreeType or font
// version), so that a screenshot test can read the text back glyph by glyph, and drawing a line
// is a copy of a few bits per pixel, with no rasterising or blending: a few tens of
// microseconds once a second.
#ifndef NTSCOPE_APP_STATUS_FONT_H
#define NTSCOPE_APP_STATUS_FONT_H

#include <stdint.h>

#include <string>
#include <vector>

constexpr int status_font_width = 6, status_font_height = 13;

// The 13 rows of a character's glyph, top first, the leftmost of its 6 columns in each byte's
// top bit; null for a character the font does not have (it has ISO 8859-1's printable ones).
const uint8_t *status_font_glyph(unsigned code);

// The characters of UTF-8 text, each one the font lacks (or a malformed byte) as '?'.
std::vector<unsigned> status_font_characters(const std::string &utf8);

#endif
