// NTSCOPE_STATUS=window in a real window on an Xvfb server: the band below the picture holds the
// status line and the word when there is no picture, in the built-in font's glyphs at their
// places (read back here glyph by glyph), and the picture's rows are those the decoder makes.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/status_band.h"
#include "app/status_font.h"
#include "process.h"
#include "replay_window.h"
#include "test_files.h"
#include "x11_support.h"

namespace {

std::string display_name;
pid_t xvfb_pid = -1;

constexpr int window_width = 800, window_height = 600;

class StatusWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_name = start_xvfb(&xvfb_pid); }
    static void TearDownTestSuite() { stop_xvfb(xvfb_pid); }
    void SetUp() override { ASSERT_FALSE(display_name.empty()) << "Xvfb did not start"; }
};

std::string utf8(unsigned code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// Line `line` of the band read back: each 6×13 cell's pixels of the colour must be exactly one
// glyph of the font, and every other pixel black; "#" marks a cell that is not. Trailing spaces
// left out.
std::string read_band_line(const std::vector<uint32_t> &pixels, int line, uint32_t colour) {
    std::string text;
    const int top = status_band_first_row + line * status_font_height;
    for (int cell = 0; cell < status_band_columns; ++cell) {
        const int left = status_band_left + cell * status_font_width;
        uint8_t rows[status_font_height] = {};
        bool stray = false;
        for (int r = 0; r < status_font_height; ++r)
            for (int c = 0; c < status_font_width; ++c) {
                const uint32_t p = pixels[static_cast<size_t>(top + r) * window_width + left + c];
                if (p == colour)
                    rows[r] = static_cast<uint8_t>(rows[r] | (0x80 >> c));
                else if (p != 0)
                    stray = true;
            }
        unsigned found = 0;
        for (unsigned code = 32; code < 256 && !found && !stray; ++code) {
            const uint8_t *glyph = status_font_glyph(code);
            if (glyph && std::equal(rows, rows + status_font_height, glyph))
                found = code;
        }
        text += found ? utf8(found) : "#";
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

// The band's lines of the word's colour, joined by the spaces they were cut at.
std::string read_word(const std::vector<uint32_t> &pixels) {
    std::string word;
    for (int line = 1; line < status_band_lines; ++line) {
        const std::string text = read_band_line(pixels, line, status_band_word_colour);
        if (text.empty())
            break;
        word += (word.empty() ? "" : " ") + text;
    }
    return word;
}

const std::regex status_regex(
    R"(Status: ([0-9]+\.[0-9]) fields/s shown, ([0-9]+) missed, ([0-9]+) samples lost, )"
    R"(black (-?[0-9]+), white (-?[0-9]+), treshold (-?[0-9]+))");

// The 6x13 font's "S", drawn here by hand from the X font's BDF, apart from the table the
// program draws with.
const char *const letter_s[status_font_height] = {
    "......", "......", ".###..", "#...#.", "#.....", "#.....", ".###..",
    "....#.", "....#.", "#...#.", ".###..", "......", "......"};

// The viewer's window once it has shown the band for a while.
struct watched {
    std::vector<uint32_t> pixels;
    process_result viewer;
};

watched watch_viewer(std::vector<std::string> arguments,
                     std::vector<std::pair<std::string, std::string>> settings,
                     const std::string &wait_for_on_stderr, int then_ms) {
    watched result;
    process_options o;
    o.arguments = std::move(arguments);
    o.environment = {{"DISPLAY", display_name}, {"NTSCOPE_STATUS", "window"}};
    o.environment.insert(o.environment.end(), settings.begin(), settings.end());
    o.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    running_process p = start_process(o);
    Display *d = XOpenDisplay(display_name.c_str());
    if (d) {
        const ::Window w = find_lasting_window(d, window_width, window_height, 10000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!wait_for_on_stderr.empty() &&
               read_file(p.stderr_path).find(wait_for_on_stderr) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(then_ms));
        int width = 0, height = 0;
        if (w)
            grab_window(d, w, &result.pixels, &width, &height);
        XCloseDisplay(d);
    }
    kill(p.pid, SIGTERM);
    result.viewer = wait_process(p, 10);
    return result;
}

TEST_F(StatusWindow, TheBandHoldsTheStatusLineInTheFontsGlyphs) {
    const watched w = watch_viewer({NTSCOPE_VIEWER}, {{"NTSCOPE_FIELDS", "every"},
                                                      {"NTSCOPE_SIM_SOURCE", "testcard"}},
                                   "", 2500);
    ASSERT_EQ(w.pixels.size(), static_cast<size_t>(window_width * window_height))
        << w.viewer.err;
    EXPECT_TRUE(w.viewer.exited && w.viewer.status == 0) << w.viewer.err;

    // The first glyph, pixel by pixel where the band's first line starts.
    for (int r = 0; r < status_font_height; ++r)
        for (int c = 0; c < status_font_width; ++c) {
            const uint32_t p = w.pixels[static_cast<size_t>(status_band_first_row + r) *
                                            window_width +
                                        status_band_left + c];
            EXPECT_EQ(p, letter_s[r][c] == '#' ? status_band_line_colour : 0u)
                << "row " << r << " column " << c;
        }
    const std::string line = read_band_line(w.pixels, 0, status_band_line_colour);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, status_regex)) << line;
    EXPECT_GT(std::stod(m[1]), 10.0) << line;
    // The levels are those of the calibration that the viewer printed.
    EXPECT_NE(w.viewer.out.find("Treshold set at " + m[6].str() + "\n"), std::string::npos)
        << line << "\n" << w.viewer.out;
    // A picture is shown: no word; and the line is in the window, not on standard error.
    EXPECT_EQ(read_word(w.pixels), "");
    EXPECT_EQ(w.viewer.err.find("Status:"), std::string::npos) << w.viewer.err;
}

TEST_F(StatusWindow, TheBandSaysWhyThereIsNoPicture) {
    // The exact lock on a noisy signal at 75 ns, a block at a time: a long word, on two lines.
    const watched w = watch_viewer({NTSCOPE_VIEWER, "75"}, {{"NTSCOPE_SIM_SOURCE", "still"},
                                                            {"NTSCOPE_SIM_NOISE_MV", "10"}},
                                   "No picture for 2 s: ", 1500);
    ASSERT_EQ(w.pixels.size(), static_cast<size_t>(window_width * window_height))
        << w.viewer.err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(w.viewer.err, said, std::regex("No picture for 2 s: ([^\n]+)\n")))
        << w.viewer.err;
    const std::string word = read_word(w.pixels);
    std::smatch shown;
    ASSERT_TRUE(std::regex_match(word, shown, std::regex("No picture for ([0-9]+) s: (.+)")))
        << word;
    EXPECT_GE(std::stoi(shown[1]), 2) << word;
    EXPECT_LE(std::stoi(shown[1]), 10) << word;
    EXPECT_EQ(shown[2].str(), said[1].str());
    EXPECT_GT(said[1].length() + 21, static_cast<size_t>(status_band_columns))
        << "the word should need two lines";
    EXPECT_TRUE(std::regex_match(read_band_line(w.pixels, 0, status_band_line_colour),
                                 status_regex));
}

struct picture_case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> decoding; // ntscope-decode's options for the same picture
};

std::ostream &operator<<(std::ostream &out, const picture_case &c) { return out << c.name; }

class StatusWindowPictures : public StatusWindow,
                             public ::testing::WithParamInterface<picture_case> {};

// Every picture fills window rows 0 to 507 and leaves the band black; the status in the band
// changes none of its pixels.
TEST_P(StatusWindowPictures, ThePictureRowsAreTheDecodersAndTheBandIsTheStatus) {
    const picture_case &c = GetParam();
    const std::string capture = temporary(std::string(c.name) + ".flac"),
                      decoded = temporary(std::string(c.name) + ".png");
    std::vector<uint32_t> expected;
    std::string failure;
    ASSERT_TRUE(record_still_card(NTSCOPE_RECORD, capture, "0.6", &failure)) << failure;
    ASSERT_TRUE(decoded_picture(NTSCOPE_DECODE, c.decoding, capture, decoded, &expected, &failure))
        << failure;
    ASSERT_EQ(expected.size(), static_cast<size_t>(window_width * window_height));
    const size_t band_start = static_cast<size_t>(status_band_top) * window_width;
    for (size_t i = band_start; i < expected.size(); ++i)
        ASSERT_EQ(expected[i], 0u) << "the decoder's picture reaches into the band at row "
                                   << i / window_width;

    process_options viewer;
    viewer.arguments = {NTSCOPE_VIEWER};
    viewer.environment = {{"DISPLAY", display_name}, {"NTSCOPE_FIELDS", "every"},
                          {"NTSCOPE_STATUS", "window"}};
    viewer.environment.insert(viewer.environment.end(), c.settings.begin(), c.settings.end());
    viewer.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    // The capture played once at full pace; once its end is reached, the window grabbed until
    // the band shows the status line (drawn once a second), before the viewer gives up 2 s
    // after the last sample.
    viewer.environment.push_back({"NTSCOPE_SIM_SOURCE", "file:" + capture});
    viewer.environment.push_back({"NTSCOPE_SIM_PACE", "fast"});
    viewer.environment.push_back({"NTSCOPE_SIM_LOOP", "no"});
    running_process p = start_process(viewer);
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    const ::Window w = find_lasting_window(d, window_width, window_height, 10000);
    const std::string end_message = "the end of " + capture + " is reached";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w && read_file(p.stderr_path).find(end_message) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<uint32_t> shown;
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1700);
    // The values of the last poll are decoded and drawn meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (w && std::chrono::steady_clock::now() < deadline) {
        int width = 0, height = 0;
        std::vector<uint32_t> now;
        if (!grab_window(d, w, &now, &width, &height))
            break;
        shown.swap(now);
        if (std::regex_match(read_band_line(shown, 0, status_band_line_colour), status_regex))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    const process_result ended = wait_process(p, 10);
    ASSERT_NE(w, 0u) << ended.err;
    EXPECT_TRUE(ended.exited && ended.status == 4) << ended.err;
    replay_result r;
    r.shown = shown;
    ASSERT_EQ(r.shown.size(), expected.size()) << ended.err;
    size_t differing = 0;
    for (size_t i = 0; i < band_start; ++i)
        differing += r.shown[i] != expected[i];
    EXPECT_EQ(differing, 0u) << "picture pixels that differ from the decoder's";
    EXPECT_TRUE(std::regex_match(read_band_line(r.shown, 0, status_band_line_colour),
                                 status_regex))
        << read_band_line(r.shown, 0, status_band_line_colour);
    std::remove(capture.c_str());
    std::remove(decoded.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, StatusWindowPictures,
    ::testing::Values(picture_case{"samples", {}, {"--every-field"}},
                      picture_case{"fit", {{"NTSCOPE_PICTURE", "fit"}},
                                   {"--every-field", "--picture", "fit"}},
                      picture_case{"fit_colour",
                                   {{"NTSCOPE_PICTURE", "fit"}, {"NTSCOPE_CHROMA", "colour"}},
                                   {"--every-field", "--picture", "fit", "--chroma", "colour"}}),
    [](const ::testing::TestParamInfo<picture_case> &info) {
        return std::string(info.param.name);
    });

} // namespace
