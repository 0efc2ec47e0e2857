// The status band on SDL's dummy video driver: what it draws stays in window rows 508 to 599,
// in the font's glyphs at their places, and its text is cut into lines at its spaces.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/status_band.h"
#include "app/status_font.h"

namespace {

class StatusBand : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(800, 600, 32, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        ASSERT_EQ(screen->format->BytesPerPixel, 4);
    }
    void TearDown() override { SDL_Quit(); }

    // Every pixel different from its neighbours, none black: a picture to be left alone.
    void fill_with_pattern() {
        SDL_LockSurface(screen);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                pixel(y, x) = pattern(y, x);
        SDL_UnlockSurface(screen);
    }
    static Uint32 pattern(int y, int x) {
        return (static_cast<Uint32>(y * 800 + x) * 2654435761u & 0x00FFFFFF) | 0x010101;
    }
    Uint32 &pixel(int y, int x) {
        return reinterpret_cast<Uint32 *>(static_cast<uint8_t *>(screen->pixels) +
                                          y * screen->pitch)[x];
    }

    SDL_Surface *screen = nullptr;
};

TEST_F(StatusBand, DrawsOnlyBelowThePictureInTheFontsGlyphs) {
    fill_with_pattern();
    const std::string line = "Status: 59.9 fields/s shown, 0 missed";
    draw_status_band(screen, line, "No picture for 3 s: 4.7 µs");
    SDL_LockSurface(screen);
    size_t changed_above = 0;
    for (int y = 0; y < status_band_top; ++y)
        for (int x = 0; x < 800; ++x)
            changed_above += pixel(y, x) != pattern(y, x);
    EXPECT_EQ(changed_above, 0u) << "picture pixels the band drew over";
    // The band: black but for the glyphs' pixels, each where its character's cell is.
    const std::vector<unsigned> word = status_font_characters("No picture for 3 s: 4.7 µs");
    const std::vector<unsigned> status = status_font_characters(line);
    size_t wrong = 0;
    for (int y = status_band_top; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            Uint32 expected = 0;
            const int line_index = (y - status_band_first_row) / status_font_height;
            const int cell = (x - status_band_left) / status_font_width;
            if (y >= status_band_first_row && x >= status_band_left && line_index < 2) {
                const std::vector<unsigned> &text = line_index == 0 ? status : word;
                if (static_cast<size_t>(cell) < text.size()) {
                    const uint8_t *glyph = status_font_glyph(text[static_cast<size_t>(cell)]);
                    const int r = (y - status_band_first_row) % status_font_height;
                    const int c = (x - status_band_left) % status_font_width;
                    if (glyph[r] & (0x80 >> c))
                        expected = line_index == 0 ? status_band_line_colour
                                                   : status_band_word_colour;
                }
            }
            wrong += pixel(y, x) != expected;
        }
    SDL_UnlockSurface(screen);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(StatusBand, CutsTextAtItsSpacesIntoLinesTheBandHolds) {
    std::string word;
    for (int i = 0; word.size() < 300; ++i)
        word += (i ? " " : "") + std::string(static_cast<size_t>(1 + i % 9), 'a' + i % 26);
    const std::vector<status_band_line> lines = status_band_layout("Status: short", word);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Status: short");
    EXPECT_EQ(lines[0].colour, status_band_line_colour);
    std::string joined;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].text.size(), static_cast<size_t>(status_band_columns));
        // Cut where the next word would not fit.
        if (i + 1 < lines.size()) {
            const std::string &next = lines[i + 1].text;
            EXPECT_GT(lines[i].text.size() + 1 + next.substr(0, next.find(' ')).size(),
                      static_cast<size_t>(status_band_columns));
        }
        EXPECT_EQ(lines[i].colour, status_band_word_colour);
        joined += (i > 1 ? " " : "") + lines[i].text;
    }
    EXPECT_EQ(joined, word);

    // A word longer than a line is cut at the line's end; no more lines than the band holds.
    const std::vector<status_band_line> long_word =
        status_band_layout(std::string(1000, 'x'), "");
    ASSERT_EQ(long_word.size(), static_cast<size_t>(status_band_lines));
    for (const status_band_line &l : long_word)
        EXPECT_EQ(l.text, std::string(status_band_columns, 'x'));
}

TEST(StatusFont, ReadsUtf8AndMarksWhatItLacks) {
    EXPECT_EQ(status_font_characters("4.7 µs ±5 V"),
              (std::vector<unsigned>{'4', '.', '7', ' ', 0xB5, 's', ' ', 0xB1, '5', ' ', 'V'}));
    // An em dash the font lacks, a lone continuation byte and a cut sequence.
    EXPECT_EQ(status_font_characters("a\xE2\x80\x94" "b\x80" "c\xC2"),
              (std::vector<unsigned>{'a', '?', 'b', '?', 'c', '?'}));
    for (unsigned code = 32; code < 127; ++code)
        EXPECT_NE(status_font_glyph(code), nullptr) << code;
    EXPECT_EQ(status_font_glyph(127), nullptr);
    EXPECT_EQ(status_font_glyph(0x2014), nullptr);
    // A space is blank, and no two printable ASCII characters look the same.
    const uint8_t *space = status_font_glyph(' ');
    for (int r = 0; r < status_font_height; ++r)
        EXPECT_EQ(space[r], 0);
    for (unsigned a = 33; a < 127; ++a)
        for (unsigned b = a + 1; b < 127; ++b)
            EXPECT_FALSE(std::equal(status_font_glyph(a), status_font_glyph(a) + status_font_height,
                                    status_font_glyph(b)))
                << static_cast<char>(a) << " and " << static_cast<char>(b);
}

} // namespace
