// The simulated scope's still test card through the viewer's own capture, calibration, decoder
// and display, block after block at full pace, onto a window on SDL's dummy driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/scope.h"
#include "base/timing.h"
#include "settings_environment.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"

namespace {

constexpr int32_t interval_ns = 150;
constexpr Uint32 untouched = 0xFF000000;
// The test card's picture: 52.6 µs of line at two pixels a sample, and 486 frame rows from
// window row 20 (field rows from 10, the first picture line after each interval).
const double picture_width_px = 2 * 52655.6 / interval_ns;
constexpr int picture_top_row = 20, picture_rows = 486;

class RoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clear_ntscope_settings();
        setenv("NTSCOPE_SIM_PACE", "fast", 1);
        setenv("NTSCOPE_SIM_SOURCE", "still", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override {
        if (unit > 0)
            close_oscilloscope(unit);
        SDL_Quit();
    }

    Uint32 grey(int row, int column) const {
        return static_cast<const Uint32 *>(screen->pixels)[row * screen->pitch / 4 + column] & 0xFF;
    }
    // The median grey of a block of window pixels.
    double median(int row_from, int row_to, int column_from, int column_to) const {
        std::vector<Uint32> values;
        for (int r = row_from; r < row_to; ++r)
            for (int c = column_from; c < column_to; ++c)
                values.push_back(grey(r, c));
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }
    int row_at(double y) const { return picture_top_row + static_cast<int>(y * picture_rows); }
    int column_at(double x) const {
        return picture_left + static_cast<int>(x * picture_width_px);
    }

    int16_t unit = 0;
    SDL_Surface *screen = nullptr;
    int picture_left = 0;
};

// The highest row the decoder wrote, which holds the next interval's first short run: the
// number of lines the field counted.
int counted_lines(SDL_Surface *marked) {
    const Uint32 *p = static_cast<const Uint32 *>(marked->pixels);
    for (int row = marked->h - 1; row >= 0; --row)
        for (int c = 0; c < marked->w; ++c)
            if (p[row * marked->pitch / 4 + c] != untouched)
                return row;
    return -1;
}

TEST_F(RoundTrip, EveryBlockYieldsAFieldAndTheWindowShowsTheTestCard) {
    set_timing_thresholds(interval_ns);
    unit = open_oscilloscope();
    ASSERT_GT(unit, 0);
    if (!streaming_buffer) {
        ASSERT_TRUE(allocate_streaming_buffer());
    }
    static int32_t histogram[histogram_size];
    capture_data(unit, interval_ns);
    testing::internal::CaptureStdout();
    calibrate_treshold(streaming_buffer, streaming_block_samples, histogram);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    screen = SDL_SetVideoMode(800, 600, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    SDL_FillRect(screen, nullptr, 0);
    SDL_Surface *field = SDL_CreateRGBSurface(0, 800, 600, 32, 0x00FF0000, 0x0000FF00,
                                              0x000000FF, 0);
    SDL_Surface *marked = SDL_CreateRGBSurface(0, 800, 600, 32, 0x00FF0000, 0x0000FF00,
                                               0x000000FF, 0);
    ASSERT_TRUE(field && marked) << SDL_GetError();
    calibrate_levels(histogram);

    int fields_of_parity[2] = {0, 0};
    for (int block = 0; block < 10; ++block) {
        capture_data(unit, interval_ns);
        SDL_FillRect(marked, nullptr, untouched);
        const int32_t parity =
            extractFrame(field, streaming_buffer, streaming_block_samples, 0);
        ASSERT_NE(parity, -1) << "block " << block << " held no field";
        EXPECT_EQ(extractFrame(marked, streaming_buffer, streaming_block_samples, 0), parity);
        const int lines = counted_lines(marked);
        EXPECT_TRUE(lines == 252 || lines == 253) << "block " << block << ": " << lines;
        ++fields_of_parity[parity];
        drawScreen(screen, field, parity);
    }
    EXPECT_GT(fields_of_parity[0], 0);
    EXPECT_GT(fields_of_parity[1], 0);
    SDL_FreeSurface(field);
    SDL_FreeSurface(marked);

    ASSERT_EQ(SDL_LockSurface(screen), 0);
    for (int row = 508; row < 600; ++row)
        for (int c = 0; c < 800; ++c)
            ASSERT_EQ(grey(row, c), 0u) << "row " << row << " is never drawn";

    // The picture starts where the white bar does.
    const int bar_row = row_at(0.2);
    while (picture_left < 400 && grey(bar_row, picture_left) < 200)
        ++picture_left;
    ASSERT_LT(picture_left, 120);

    // Eight bars from white to black, left to right, above the middle.
    double previous = 256;
    for (int bar = 0; bar < 8; ++bar) {
        const int c = column_at((bar + 0.5) / 8);
        const double bar_grey = median(row_at(0.03), row_at(0.47), c - 3, c + 4);
        EXPECT_LT(bar_grey, previous) << "bar " << bar;
        previous = bar_grey;
    }

    // The ramp rises from left to right.
    previous = -1;
    for (double x : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        const double ramp_grey = median(row_at(0.55), row_at(0.8), column_at(x) - 2, column_at(x) + 3);
        EXPECT_GT(ramp_grey, previous) << "ramp at " << x;
        previous = ramp_grey;
    }

    // The ring: narrow excursions to the other extreme of the background, row by row. Its left
    // and right crossings must lie on one ellipse, row after row of both fields.
    std::vector<double> ys, centres, half_widths;
    const int ring_from = picture_left + 5, ring_to = picture_left + static_cast<int>(picture_width_px) - 5;
    for (int row = row_at(0.08); row < row_at(0.92); ++row) {
        std::vector<int> ring;
        for (int c = ring_from + 10; c < ring_to - 10; ++c) {
            const int here = static_cast<int>(grey(row, c));
            const int left = here - static_cast<int>(grey(row, c - 10));
            const int right = here - static_cast<int>(grey(row, c + 10));
            if ((left > 40 && right > 40) || (left < -40 && right < -40))
                ring.push_back(c);
        }
        ASSERT_FALSE(ring.empty()) << "no ring on row " << row;
        double first_sum = ring.front(), last_sum = ring.back();
        int first_n = 1, last_n = 1;
        for (size_t i = 1; i < ring.size() && ring[i] - ring[i - 1] <= 2; ++i, ++first_n)
            first_sum += ring[i];
        for (size_t i = ring.size() - 1; i > 0 && ring[i] - ring[i - 1] <= 2; --i, ++last_n)
            last_sum += ring[i - 1];
        const double left_edge = first_sum / first_n, right_edge = last_sum / last_n;
        ys.push_back(row);
        centres.push_back((left_edge + right_edge) / 2);
        half_widths.push_back((right_edge - left_edge) / 2);
    }
    SDL_UnlockSurface(screen);

    double centre = 0;
    for (double c : centres)
        centre += c;
    centre /= static_cast<double>(centres.size());
    for (size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR(centres[i], centre, 2.0) << "ring centre on row " << ys[i];

    // Half width squared is a parabola in the row on an ellipse: fit it by least squares.
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (size_t i = 0; i < ys.size(); ++i) {
        const double y = (ys[i] - 262) / 100, w2 = half_widths[i] * half_widths[i];
        double power = 1;
        for (int k = 0; k < 5; ++k, power *= y)
            s[k] += power;
        t[0] += w2;
        t[1] += w2 * y;
        t[2] += w2 * y * y;
    }
    // Normal equations, by Cramer's rule.
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                   double i) { return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g); };
    const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    const double a0 = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / d;
    const double a1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
    const double a2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
    EXPECT_LT(a2, 0) << "the ring narrows towards top and bottom";
    // Rows of the two fields alternate: woven wrongly, the edges zigzag from row to row.
    double zigzag = 0;
    for (size_t i = 1; i + 1 < ys.size(); ++i)
        zigzag += std::fabs(half_widths[i] - (half_widths[i - 1] + half_widths[i + 1]) / 2);
    zigzag /= static_cast<double>(ys.size() - 2);
    EXPECT_LT(zigzag, 0.5) << "mean zigzag of the ring's edges, in pixels";
    for (size_t i = 0; i < ys.size(); ++i) {
        const double y = (ys[i] - 262) / 100;
        const double fitted = std::sqrt(std::max(0.0, a0 + a1 * y + a2 * y * y));
        EXPECT_NEAR(half_widths[i], fitted, 2.0) << "ring half width on row " << ys[i];
    }
}

} // namespace
