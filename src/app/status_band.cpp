/*
 * Wraps the status and the word into coloured lines and writes their glyphs straight into the
 * window surface's pixels. draw_status_band clears the band, gets the lines from
 * status_band_layout and hands each to draw_text, one font height below the last. The surface is
 * locked only while glyphs are written: SDL's own fill comes before the lock and its update after
 * the unlock.
 */
#include "app/status_band.h"

#include <cstring>

#include "app/status_font.h"

namespace {

// Cuts text into lines of at most status_band_columns characters, at spaces where it can.
void wrap(const std::string &text, uint32_t colour, std::vector<status_band_line> *lines) {
    // Widths are counted in characters, not bytes: an é takes two bytes of text but one column.
    const std::vector<unsigned> characters = status_font_characters(text);
    size_t from = 0;
    // Byte offsets of each character, to cut the UTF-8 text where the characters are cut.
    std::vector<size_t> at;
    // A byte whose top two bits are 10 continues a UTF-8 character, so it starts no new offset.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) >> 6) != 2)
            at.push_back(i);
    // The end of the text closes the last character, so at[to] is valid for to == n too.
    at.push_back(text.size());
    if (at.size() != characters.size() + 1) // malformed UTF-8: cut by characters as drawn
        at.resize(characters.size() + 1, text.size());
    const size_t n = characters.size();
    while (from < n) {
        size_t to = std::min(n, from + status_band_columns);
        if (to < n) {
            // Steps back from the cut to a space. With 140 characters and the last space at 130,
            // the first line takes 0 to 129 and the next starts at 131. A word that fills the
            // whole line has no such space and is cut at 132.
            size_t space = to;
            while (space > from && characters[space] != ' ')
                --space;
            if (space > from)
                to = space;
        }
        lines->push_back({text.substr(at[from], at[to] - at[from]), colour});
        from = to;
        // Spaces at the cut are dropped, so that the next line starts with a word.
        while (from < n && characters[from] == ' ')
            ++from;
    }
}

// Needs a locked surface of 32-bit pixels. Only the right edge is checked here; the caller keeps y
// and the 13 rows below it inside the surface.
void draw_text(SDL_Surface *screen, int x, int y, const std::string &text, uint32_t colour) {
    const Uint32 pixel = SDL_MapRGB(screen->format, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF,
                                    colour & 0xFF);
    for (unsigned code : status_font_characters(text)) {
        if (x + status_font_width > screen->w)
            break;
        // Never null here: status_font_characters has already put '?' for what the font lacks.
        const uint8_t *glyph = status_font_glyph(code);
        for (int row = 0; row < status_font_height; ++row) {
            // The pitch is in bytes, so the row is found on a byte pointer; x is added after the
            // cast, in pixels.
            Uint32 *to = reinterpret_cast<Uint32 *>(static_cast<uint8_t *>(screen->pixels) +
                                                    (y + row) * screen->pitch) +
                         x;
            for (int column = 0; column < status_font_width; ++column)
                if (glyph[row] & (0x80 >> column))
                    to[column] = pixel;
        }
        x += status_font_width;
    }
}

} // namespace

std::vector<status_band_line> status_band_layout(const std::string &status,
                                                 const std::string &word) {
    std::vector<status_band_line> lines;
    wrap(status, status_band_line_colour, &lines);
    wrap(word, status_band_word_colour, &lines);
    // What does not fit is dropped from the end, so the word loses lines before the status does.
    // Six lines from row 512 end before row 590.
    if (lines.size() > static_cast<size_t>(status_band_lines))
        lines.resize(status_band_lines);
    return lines;
}

void draw_status_band(SDL_Surface *screen, const std::string &status, const std::string &word) {
    // The glyphs are written as 32-bit pixels: the viewer's window is 800×600 at 32 bits.
    if (screen->format->BytesPerPixel != 4 || screen->h < status_band_top + status_band_rows)
        return;
    SDL_Rect band = {0, status_band_top, static_cast<Uint16>(screen->w), status_band_rows};
    SDL_FillRect(screen, &band, SDL_MapRGB(screen->format, 0, 0, 0));
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        return;
    int y = status_band_first_row;
    for (const status_band_line &line : status_band_layout(status, word)) {
        draw_text(screen, status_band_left, y, line.text, line.colour);
        y += status_font_height;
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, status_band_top, static_cast<Uint32>(screen->w), status_band_rows);
}
