// The pictures beside the decoder's own, measured on the simulated scope's signals: the fitted
// picture's width, straightness and levels, the trap's flat colour bars and sharp grey edges,
// and the colour of the colour bars.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/timing.h"
#include "ps2000_api.h"
#include "signal_blocks.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/picture.h"

namespace {

constexpr int width = 800;
constexpr double pi = 3.14159265358979323846;
// The fitted picture: the active line from column 80 to 720.
constexpr double fitted_left = 80, fitted_right = 720, fitted_width = 640;

std::vector<int16_t> received;

void PS2000_CALL collect(int16_t **buffers, int16_t, uint32_t, int16_t, int16_t, uint32_t count) {
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

struct field_picture {
    std::vector<Uint32> pixels; // 800 × 600, the field's rows from row 0
    int32_t parity = -1;
    int32_t rows = 0; // the rows the field filled
};

// The first field the viewer would show of the source at the interval, in the given picture:
// a first block for the calibration, then blocks until one holds a whole field. Also the same
// field in the decoder's own picture, when asked for.
struct simulated_field {
    field_picture shown, plain;
};

simulated_field simulate(uint32_t interval_ns, const char *source, picture_mode picture,
                         chroma_mode chroma, int32_t options = 0) {
    setenv("NTSCOPE_SIM_SOURCE", source, 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    const int16_t h = ps2000_open_unit();
    EXPECT_GT(h, 0);
    simulated_field out;
    static int32_t histogram[histogram_size];
    SDL_Surface *surface = create_frame_surface();
    for (int block = 0; block < 8 && out.shown.parity == -1; ++block) {
        received.clear();
        const bool microseconds = interval_ns >= 1000;
        ps2000_run_streaming_ns(h, microseconds ? interval_ns / 1000 : interval_ns,
                                microseconds ? PS2000_TIME_UNIT_US : PS2000_TIME_UNIT_NS, 1000000,
                                0, 1, 200000);
        while (received.size() < 500000)
            ps2000_get_streaming_last_values(h, collect);
        ps2000_stop(h);
        received.resize(500000);
        testing::internal::CaptureStdout();
        if (block == 0) {
            set_timing_thresholds(static_cast<int32_t>(interval_ns));
            calibrate_treshold(received.data(), 500000, histogram);
            calibrate_levels(histogram);
        } else {
            for (field_picture *f : {&out.shown, &out.plain}) {
                picture_choice = f == &out.shown ? picture : picture_mode::samples;
                chroma_choice = f == &out.shown ? chroma : chroma_mode::keep;
                SDL_FillRect(surface, nullptr, 0);
                f->parity = decode_picture(surface, received.data(), 500000, options,
                                           static_cast<int32_t>(interval_ns));
                const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
                f->pixels.assign(p, p + width * 600);
            }
        }
        testing::internal::GetCapturedStdout();
    }
    SDL_FreeSurface(surface);
    ps2000_close_unit(h);
    picture_choice = picture_mode::samples;
    chroma_choice = chroma_mode::keep;
    EXPECT_NE(out.shown.parity, -1) << "no field at " << interval_ns << " ns";
    return out;
}

double grey_at(const field_picture &f, int row, int column) {
    return f.pixels[static_cast<size_t>(row) * width + static_cast<size_t>(column)] & 0xFF;
}

// Where the row's grey crosses halfway from its value at `from` to its value at `to`, between
// the two, in columns with pixel k's middle at k + ½; −1 where it does not.
double crossing(const field_picture &f, int row, int from, int to) {
    const double a = grey_at(f, row, from), b = grey_at(f, row, to), half = (a + b) / 2;
    const int step = to > from ? 1 : -1;
    for (int x = from; x != to; x += step) {
        const double g0 = grey_at(f, row, x), g1 = grey_at(f, row, x + step);
        if ((g0 - half) * (g1 - half) <= 0 && g0 != g1) {
            const double at = x + step * (half - g0) / (g1 - g0);
            return at + 0.5;
        }
    }
    return -1;
}

struct spread {
    double mean, rms;
};

spread spread_of(const std::vector<double> &v) {
    double sum = 0, squares = 0;
    for (double x : v)
        sum += x;
    const double mean = v.empty() ? 0 : sum / v.size();
    for (double x : v)
        squares += (x - mean) * (x - mean);
    return {mean, v.empty() ? 0 : std::sqrt(squares / v.size())};
}

// Field rows of the test card: its grey bars fill the top half of the picture, the ramp (black
// at the left to white at the right) lies below, to 86 % of the height.
constexpr int bar_rows_from = 12, bar_rows_to = 110, ramp_rows_from = 135, ramp_rows_to = 200;

// The test card's left edge (blanking to its white bar) and right edge (the ramp's white end
// to blanking), row by row.
std::vector<double> left_edges(const field_picture &f) {
    std::vector<double> at;
    for (int row = bar_rows_from; row < bar_rows_to; ++row)
        at.push_back(crossing(f, row, 68, 100));
    return at;
}

std::vector<double> right_edges(const field_picture &f) {
    std::vector<double> at;
    for (int row = ramp_rows_from; row < ramp_rows_to; ++row)
        at.push_back(crossing(f, row, 712, 730));
    return at;
}

class Picture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
};

TEST_F(Picture, FitSpansTheActiveLineOver640PixelsInTheMiddleAtEveryInterval) {
    for (uint32_t interval : {50u, 75u, 100u, 150u, 300u, 1000u}) {
        const simulated_field f =
            simulate(interval, "still", picture_mode::fit, chroma_mode::keep);
        const spread left = spread_of(left_edges(f.shown)), right = spread_of(right_edges(f.shown));
        std::printf("fit at %4u ns: active line from %.2f to %.2f, %.2f px wide; its left edge "
                    "%.3f px rms row to row\n",
                    interval, left.mean, right.mean, right.mean - left.mean, left.rms);
        EXPECT_NEAR(right.mean - left.mean, fitted_width, 3) << interval << " ns";
        EXPECT_NEAR(left.mean, fitted_left, 3) << interval << " ns";
        EXPECT_NEAR(right.mean, fitted_right, 3) << interval << " ns";
    }
}

// Today's picture places each line from the first sample after its sync, so its edges move by
// up to a sample (2 px) from row to row; the fitted one keeps them straight.
TEST_F(Picture, FitKeepsVerticalEdgesStraight) {
    for (uint32_t interval : {75u, 150u}) {
        const simulated_field f =
            simulate(interval, "still", picture_mode::fit, chroma_mode::keep);
        const spread fitted = spread_of(left_edges(f.shown));
        std::vector<double> plain_edges;
        const int plain_from = interval == 75 ? 110 : 50, plain_to = plain_from + 40;
        for (int row = bar_rows_from; row < bar_rows_to; ++row)
            plain_edges.push_back(crossing(f.plain, row, plain_from, plain_to));
        const spread plain = spread_of(plain_edges);
        std::printf("at %u ns a vertical edge moves %.3f px rms from row to row in fit, %.3f px "
                    "in samples\n",
                    interval, fitted.rms, plain.rms);
        EXPECT_LE(fitted.rms, 0.25) << interval << " ns";
    }
}

// The median grey of a patch, which a stray line of the test card's circle does not move.
double median_grey(const field_picture &f, int rows_from, int rows_to, int columns_from,
                   int columns_to) {
    std::vector<double> v;
    for (int row = rows_from; row < rows_to; ++row)
        for (int x = columns_from; x < columns_to; ++x)
            v.push_back(grey_at(f, row, x));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

TEST_F(Picture, FitKeepsTheLevelsOfTheSamplesPicture) {
    constexpr uint32_t interval = 150;
    const simulated_field f = simulate(interval, "still", picture_mode::fit, chroma_mode::keep);
    // In the samples picture the active line starts 4.7 µs after the sync's end, two pixels a
    // sample; in the fitted one at column 80, 640 px wide. Eight bars.
    const double plain_left = 2 * (9400.0 - 4700) / interval, plain_width = 2 * 52655.6 / interval;
    for (int bar = 0; bar < 8; ++bar) {
        const int fitted_centre = static_cast<int>(fitted_left + (bar + 0.5) * fitted_width / 8);
        const int plain_centre = static_cast<int>(plain_left + (bar + 0.5) * plain_width / 8);
        const double fitted = median_grey(f.shown, bar_rows_from, bar_rows_to,
                                          fitted_centre - 20, fitted_centre + 20);
        const double plain = median_grey(f.plain, bar_rows_from, bar_rows_to, plain_centre - 20,
                                         plain_centre + 20);
        EXPECT_NEAR(fitted, plain, 2) << "bar " << bar;
    }
    // The ramp's black and white ends.
    EXPECT_NEAR(median_grey(f.shown, ramp_rows_from, ramp_rows_to, 82, 86),
                median_grey(f.plain, ramp_rows_from, ramp_rows_to,
                            static_cast<int>(plain_left) + 2, static_cast<int>(plain_left) + 6),
                3);
}

TEST_F(Picture, FitShiftsByWholePixels) {
    const simulated_field centred = simulate(150, "still", picture_mode::fit, chroma_mode::keep, 0);
    for (int32_t shift : {-7, 1, 12}) {
        const simulated_field moved =
            simulate(150, "still", picture_mode::fit, chroma_mode::keep, shift);
        EXPECT_NEAR(spread_of(left_edges(moved.shown)).mean,
                    spread_of(left_edges(centred.shown)).mean + shift, 0.05)
            << shift;
    }
}

} // namespace
