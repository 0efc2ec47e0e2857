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
#include <random>
#include <string>
#include <vector>

#include "base/timing.h"
#include "dummy_video.h"
#include "random_blocks.h"
#include "signal_blocks.h"
#include "simulated_scope.h"
#include "video/calibration.h"
#include "video/block_decode.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"
#include "video/vector_unit.h"

namespace {

constexpr int width = 800;
constexpr double pi = 3.14159265358979323846;
// The fitted picture: the active line from column 80 to 720.
constexpr double fitted_left = 80, fitted_right = 720, fitted_width = 640;

struct field_picture {
    std::vector<Uint32> pixels; // 800 × 600, the field's rows from row 0
    int32_t parity = -1;
};

// The first field the viewer would show of the source at the interval, in the given picture:
// a first block for the calibration, then blocks until one holds a whole field. Also the same
// field in the decoder's own picture, when asked for.
struct simulated_field {
    field_picture shown, plain;
};

// What the field image holds before each decode.
Uint32 background = 0;

// The lock that finds the lines.
enum class lock_used { exact, tolerant };

simulated_field simulate(uint32_t interval_ns, const char *source, picture_mode picture,
                         chroma_mode chroma, int32_t options = 0, lock_used by = lock_used::exact) {
    static lock_state lock;
    static picture_state shown_picture, plain_picture;
    // A block at 50 ns spans 1.5 fields: one in two holds a whole field.
    const std::vector<std::vector<int16_t>> blocks = simulated_runs(
        interval_ns, 500000, {{"NTSCOPE_SIM_SOURCE", source}}, interval_ns < 75 ? 8 : 3);
    simulated_field out;
    static int32_t histogram[histogram_size];
    SDL_Surface *surface = create_frame_surface();
    testing::internal::CaptureStdout();
    set_timing_thresholds(static_cast<int32_t>(interval_ns));
    calibrate_treshold(blocks[0].data(), 500000, histogram);
    calibrate_levels(histogram);
    start_lock(&lock, by == lock_used::tolerant ? lock_tolerant : lock_exact,
               static_cast<int32_t>(interval_ns), {level_black, level_white});
    shown_picture.mode = picture;
    shown_picture.chroma = chroma;
    for (picture_state *p : {&shown_picture, &plain_picture})
        p->interval_ns = static_cast<int32_t>(interval_ns);
    for (size_t block = 1; block < blocks.size() && out.shown.parity == -1; ++block) {
        for (field_picture *f : {&out.shown, &out.plain}) {
            SDL_FillRect(surface, nullptr, background);
            f->parity = decode_block(&lock, f == &out.shown ? &shown_picture : &plain_picture,
                                     surface, blocks[block].data(), 500000, options);
            const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
            f->pixels.assign(p, p + width * 600);
        }
    }
    testing::internal::GetCapturedStdout();
    SDL_FreeSurface(surface);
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

using Picture = DummyVideoSuite;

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

// The fitted picture takes its levels from the standard (black 7.5 IRE, white 100 IRE above the
// measured blanking) where the samples picture takes the calibration's: each bar's grey is the
// same straight function of the samples picture's, and the ramp's black end is black.
TEST_F(Picture, FitKeepsTheLevelsOfTheSamplesPictureInTheStandardsScale) {
    constexpr uint32_t interval = 150;
    const simulated_field f = simulate(interval, "still", picture_mode::fit, chroma_mode::keep);
    // In the samples picture the active line starts 4.7 µs after the sync's end, two pixels a
    // sample; in the fitted one at column 80, 640 px wide. Eight bars.
    const double plain_left = 2 * (9400.0 - 4700) / interval, plain_width = 2 * 52655.6 / interval;
    std::vector<double> fitted, plain;
    for (int bar = 0; bar < 8; ++bar) {
        const int fitted_centre = static_cast<int>(fitted_left + (bar + 0.5) * fitted_width / 8);
        const int plain_centre = static_cast<int>(plain_left + (bar + 0.5) * plain_width / 8);
        fitted.push_back(median_grey(f.shown, bar_rows_from, bar_rows_to, fitted_centre - 20,
                                     fitted_centre + 20));
        plain.push_back(median_grey(f.plain, bar_rows_from, bar_rows_to, plain_centre - 20,
                                    plain_centre + 20));
    }
    // The straight line through the bars that neither picture clips.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < fitted.size(); ++k)
        if (fitted[k] > 2 && fitted[k] < 253 && plain[k] > 2 && plain[k] < 253) {
            n += 1;
            sx += plain[k];
            sy += fitted[k];
            sxx += plain[k] * plain[k];
            sxy += plain[k] * fitted[k];
        }
    ASSERT_GE(n, 4);
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), at_zero = (sy - slope * sx) / n;
    for (size_t k = 0; k < fitted.size(); ++k) {
        if (fitted[k] > 2 && fitted[k] < 253 && plain[k] > 2 && plain[k] < 253) {
            EXPECT_NEAR(fitted[k], at_zero + slope * plain[k], 2) << "bar " << k;
        }
    }
    // The ramp's black end.
    EXPECT_NEAR(median_grey(f.shown, ramp_rows_from, ramp_rows_to, 82, 86), 0, 3);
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

// The colour bars: seven of them across the top two thirds of the picture (field rows up to
// about 160), the grey ramp below.
constexpr int colour_bars = 7;
constexpr int colour_bar_rows_from = 12, colour_bar_rows_to = 150;
constexpr int colour_ramp_rows_from = 175, colour_ramp_rows_to = 235;

// The middle of a bar in either picture: in fit from column 80 over 640, in samples from the
// sync's end (4.7 µs before the active line) two pixels a sample.
int bar_centre(picture_mode picture, uint32_t interval_ns, int bar, int bars) {
    if (picture == picture_mode::fit)
        return static_cast<int>(fitted_left + (bar + 0.5) * fitted_width / bars);
    const double left = 2 * 4700.0 / interval_ns, span = 2 * 52655.6 / interval_ns;
    return static_cast<int>(left + (bar + 0.5) * span / bars);
}

// A quarter of a bar's width in the picture.
int quarter_bar(picture_mode picture, uint32_t interval_ns) {
    return static_cast<int>(
        (picture == picture_mode::fit ? fitted_width : 2 * 52655.6 / interval_ns) / colour_bars /
        4);
}

// Whether the bar lies in the row: the samples picture of a fine interval runs past the
// window's right edge.
bool bar_shown(picture_mode picture, uint32_t interval_ns, int bar) {
    return bar_centre(picture, interval_ns, bar, colour_bars) + quarter_bar(picture, interval_ns) <
           width;
}

// The grey's spread within the bar, away from its edges by a quarter of its width.
double rms_within_bar(const field_picture &f, picture_mode picture, uint32_t interval_ns,
                      int bar) {
    const int centre = bar_centre(picture, interval_ns, bar, colour_bars);
    const int reach = quarter_bar(picture, interval_ns);
    std::vector<double> v;
    for (int row = colour_bar_rows_from; row < colour_bar_rows_to; ++row)
        for (int x = centre - reach; x <= centre + reach; ++x)
            v.push_back(grey_at(f, row, x));
    return spread_of(v).rms;
}

TEST_F(Picture, TrapTakesTheSubcarrierOutOfTheColourBars) {
    for (picture_mode picture : {picture_mode::fit, picture_mode::samples}) {
        for (uint32_t interval : {75u, 100u, 150u}) {
            const simulated_field f =
                simulate(interval, "colourbars", picture, chroma_mode::trap);
            double worst = 0, worst_kept = 1e9;
            for (int bar = 0; bar < colour_bars && bar_shown(picture, interval, bar); ++bar) {
                const double trapped = rms_within_bar(f.shown, picture, interval, bar);
                worst = std::max(worst, trapped);
                // 4 grey levels of the calibration's scale: the standard's black to white, which
                // the trap is drawn in, spreads over about 1.45 times fewer sample values.
                EXPECT_LE(trapped, 4 * 1.45) << interval << " ns, bar " << bar;
                // Today's picture shows the dots, on every bar but the grey one.
                if (bar > 0 && bar_shown(picture_mode::samples, interval, bar))
                    worst_kept = std::min(
                        worst_kept, rms_within_bar(f.plain, picture_mode::samples, interval, bar));
            }
            std::printf("trap, %s at %u ns: at most %.2f grey levels rms within a bar (keep: at "
                        "least %.1f)\n",
                        picture == picture_mode::fit ? "fit" : "samples", interval, worst,
                        worst_kept);
            EXPECT_GT(worst_kept, 10) << interval << " ns";
        }
    }
}

// The 10 % to 90 % rise of the test card's edge from its white bar to the next, across the rows
// of the bars, averaged first.
double rise_of_bar_edge(const field_picture &f, picture_mode picture, uint32_t interval_ns) {
    const int edge = (bar_centre(picture, interval_ns, 0, 8) + bar_centre(picture, interval_ns, 1, 8)) / 2;
    const int reach = 20;
    std::vector<double> profile(static_cast<size_t>(2 * reach + 1), 0.0);
    // Rows above those where the circle comes near the edge.
    for (int row = bar_rows_from; row < bar_rows_from + 48; ++row)
        for (int x = -reach; x <= reach; ++x)
            profile[static_cast<size_t>(x + reach)] += grey_at(f, row, edge + x);
    const double high = profile.front(), low = profile.back();
    const auto at_share = [&](double share) {
        const double level = high - share * (high - low);
        for (size_t x = 0; x + 1 < profile.size(); ++x)
            if ((profile[x] - level) * (profile[x + 1] - level) <= 0 && profile[x] != profile[x + 1])
                return x + (profile[x] - level) / (profile[x] - profile[x + 1]);
        return -1.0;
    };
    return at_share(0.9) - at_share(0.1);
}

TEST_F(Picture, TrapKeepsGreyEdgesSharp) {
    for (picture_mode picture : {picture_mode::fit, picture_mode::samples}) {
        for (uint32_t interval : {75u, 100u, 150u}) {
            const simulated_field kept = simulate(interval, "still", picture, chroma_mode::keep);
            const simulated_field trapped = simulate(interval, "still", picture, chroma_mode::trap);
            const double before = rise_of_bar_edge(kept.shown, picture, interval);
            const double after = rise_of_bar_edge(trapped.shown, picture, interval);
            std::printf("grey bar edge, %s at %u ns: 10-90 %% rise %.2f px, %.2f px trapped\n",
                        picture == picture_mode::fit ? "fit" : "samples", interval, before, after);
            EXPECT_GT(after, 0);
            EXPECT_LE(after, 3) << interval << " ns";
        }
    }
}

// Hue and saturation of a colour on the picture's scale: the colour difference signals
// u = 0.493 (B − Y) and v = 0.877 (R − Y) of R', G', B' from 0 to 1.
struct chroma_of_pixels {
    double hue_degrees, saturation;
};

chroma_of_pixels chroma_of(double r, double g, double b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double u = 0.493 * (b - y), v = 0.877 * (r - y);
    return {std::atan2(v, u) * 180 / pi, std::hypot(u, v)};
}

chroma_of_pixels mean_chroma(const field_picture &f, int rows_from, int rows_to, int from,
                             int to) {
    double r = 0, g = 0, b = 0, n = 0;
    for (int row = rows_from; row < rows_to; ++row)
        for (int x = from; x < to; ++x) {
            const Uint32 p = f.pixels[static_cast<size_t>(row) * width + static_cast<size_t>(x)];
            r += (p >> 16 & 0xFF) / 255.0;
            g += (p >> 8 & 0xFF) / 255.0;
            b += (p & 0xFF) / 255.0;
            ++n;
        }
    return chroma_of(r / n, g / n, b / n);
}

double most_saturated(const field_picture &f, int rows_from, int rows_to, int from, int to) {
    double most = 0;
    for (int row = rows_from; row < rows_to; ++row)
        for (int x = from; x < to; ++x) {
            const Uint32 p = f.pixels[static_cast<size_t>(row) * width + static_cast<size_t>(x)];
            most = std::max(most, chroma_of((p >> 16 & 0xFF) / 255.0, (p >> 8 & 0xFF) / 255.0,
                                            (p & 0xFF) / 255.0)
                                      .saturation);
        }
    return most;
}

TEST_F(Picture, ColourDecodesTheColourBars) {
    // 75 % bars: grey, yellow, cyan, green, magenta, red, blue.
    const double bars[colour_bars][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75},
                                         {0, .75, 0},     {.75, 0, .75}, {.75, 0, 0},
                                         {0, 0, .75}};
    for (picture_mode picture : {picture_mode::fit, picture_mode::samples}) {
        for (uint32_t interval : {75u, 100u}) {
            const simulated_field f = simulate(interval, "colourbars", picture, chroma_mode::colour);
            const int quarter = quarter_bar(picture, interval);
            double worst_hue = 0, worst_saturation = 0;
            for (int bar = 0; bar < colour_bars && bar_shown(picture, interval, bar); ++bar) {
                const int centre = bar_centre(picture, interval, bar, colour_bars);
                const chroma_of_pixels got = mean_chroma(
                    f.shown, colour_bar_rows_from, colour_bar_rows_to, centre - quarter,
                    centre + quarter);
                const chroma_of_pixels want = chroma_of(bars[bar][0], bars[bar][1], bars[bar][2]);
                if (bar == 0) {
                    EXPECT_LT(got.saturation, 0.05) << interval << " ns, the grey bar";
                    continue;
                }
                double hue = std::fabs(got.hue_degrees - want.hue_degrees);
                hue = std::min(hue, 360 - hue);
                const double saturation = got.saturation / want.saturation - 1;
                worst_hue = std::max(worst_hue, hue);
                worst_saturation = std::max(worst_saturation, std::fabs(saturation));
                EXPECT_LE(hue, 10) << interval << " ns, bar " << bar;
                EXPECT_LE(std::fabs(saturation), 0.2) << interval << " ns, bar " << bar;
            }
            const int ramp_from = bar_centre(picture, interval, 0, colour_bars);
            const double ramp = most_saturated(f.shown, colour_ramp_rows_from, colour_ramp_rows_to,
                                               ramp_from, std::min(ramp_from + 24 * quarter, width));
            std::printf("colour, %s at %u ns: hue within %.1f degrees, saturation within %.1f %%; "
                        "the grey ramp at most %.1f %% saturated\n",
                        picture == picture_mode::fit ? "fit" : "samples", interval, worst_hue,
                        100 * worst_saturation, 100 * ramp);
            EXPECT_LT(ramp, 0.05) << interval << " ns";
        }
    }
}

// A source without a burst stays grey; the test card, with its burst but no colour, nearly so.
TEST_F(Picture, ColourLeavesMonochromeSourcesGrey) {
    const simulated_field without_burst =
        simulate(75, "lines625", picture_mode::fit, chroma_mode::colour);
    EXPECT_LT(most_saturated(without_burst.shown, 0, 250, 0, width), 1e-9);
    const simulated_field card = simulate(75, "still", picture_mode::fit, chroma_mode::colour);
    const chroma_of_pixels mean = mean_chroma(card.shown, bar_rows_from, ramp_rows_to, 80, 720);
    std::printf("colour on the test card at 75 ns: %.2f %% saturated on average\n",
                100 * mean.saturation);
    EXPECT_LT(mean.saturation, 0.02);
}

// Beyond 100 ns the samples cannot carry colour: said once, and the picture is the trap's.
TEST_F(Picture, ColourAtALongerIntervalSaysSoAndTraps) {
    testing::internal::CaptureStderr();
    const simulated_field colour = simulate(150, "colourbars", picture_mode::fit, chroma_mode::colour);
    simulate(150, "colourbars", picture_mode::fit, chroma_mode::colour);
    const std::string said = testing::internal::GetCapturedStderr();
    const simulated_field trap = simulate(150, "colourbars", picture_mode::fit, chroma_mode::trap);
    EXPECT_EQ(colour.shown.pixels, trap.shown.pixels);
    const std::string message = "Colour needs a sample interval of 100 ns or less";
    ASSERT_NE(said.find(message), std::string::npos) << said;
    EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;
}

// Random blocks of runs around the thresholds, at random levels: fields, broken fields, noise.
std::vector<int16_t> random_block(std::mt19937 &random) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int size = uniform(0, 4) == 0 ? uniform(0, 1000) : 500000;
    return ::random_block(random, {size, treshold, screen_width, long_high, {2000}, false});
}

// Besides pixels the decoder writes, a value no picture has.
constexpr Uint32 unwritten = 0xFF123456;

// The trap draws where the decoder draws, with the same result and printed line: the same
// rows, the same columns from each line's sync, in either alignment, row 0 running on into
// row 1 as the decoder's does.
TEST_F(Picture, PicturesOfSamplesDrawWhereTheDecoderDraws) {
    std::mt19937 random(20261222);
    SDL_Surface *decoded = create_frame_surface(), *pictured = create_frame_surface();
    int fields = 0;
    for (int trial = 0; trial < 400 && fields < 40; ++trial) {
        const int32_t interval = std::uniform_int_distribution<int>(20, 1500)(random);
        set_timing_thresholds(interval);
        treshold = std::uniform_int_distribution<int>(-20000, 20000)(random);
        level_black = treshold;
        level_white = 32767;
        // Mostly whole fields: ordinary lines around a vertical interval.
        std::vector<int16_t> block = random_block(random);
        if (trial % 2 == 0) {
            const int16_t low = static_cast<int16_t>(std::max(treshold - 1000, -32768));
            const int16_t high = static_cast<int16_t>(std::min(treshold + 1000, 32767));
            const runs line = {{low, samples_for(4.7, interval)}, {high, screen_width + 3}};
            const runs pulse = {{low, samples_for(2.3, interval)}, {high, long_high + 3}};
            const runs serration = {{low, samples_for(27, interval)}, {high, std::max(long_high - 3, 1)}};
            block = samples_of(repeat(3, line) + repeat(6 + trial % 3 / 2, pulse) + repeat(6, serration) +
                               repeat(6, pulse) + repeat(255 + trial % 5, line) + repeat(2, pulse));
        }
        const int32_t options = std::uniform_int_distribution<int>(-2, 2)(random);
        SDL_FillRect(decoded, nullptr, unwritten);
        SDL_FillRect(pictured, nullptr, unwritten);
        testing::internal::CaptureStdout();
        const int32_t expected =
            extractFrame(decoded, block.data(), static_cast<int32_t>(block.size()), options);
        const std::string expected_out = testing::internal::GetCapturedStdout();
        static lock_state lock;
        static picture_state trapped;
        start_lock(&lock, lock_exact, interval, {level_black, level_white});
        trapped.chroma = chroma_mode::trap;
        trapped.interval_ns = interval;
        testing::internal::CaptureStdout();
        const int32_t got = decode_block(&lock, &trapped, pictured, block.data(),
                                         static_cast<int32_t>(block.size()), options);
        const std::string got_out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(got, expected) << "trial " << trial;
        ASSERT_EQ(got_out, expected_out) << "trial " << trial;
        if (got == -1)
            continue;
        ++fields;
        const Uint32 *a = static_cast<const Uint32 *>(decoded->pixels);
        const Uint32 *b = static_cast<const Uint32 *>(pictured->pixels);
        int differ = 0;
        for (int k = 0; k < width * 600; ++k)
            differ += (a[k] == unwritten) != (b[k] == unwritten);
        ASSERT_EQ(differ, 0) << "trial " << trial << ": pixels written in one picture only";
    }
    EXPECT_GE(fields, 20);
    SDL_FreeSurface(decoded);
    SDL_FreeSurface(pictured);
}

// In samples and keep it is the decoder itself.
TEST_F(Picture, SamplesAndKeepAreTheDecodersPicture) {
    const simulated_field f = simulate(150, "still", picture_mode::samples, chroma_mode::keep, 1);
    EXPECT_EQ(f.shown.pixels, f.plain.pixels);
    const simulated_field g = simulate(150, "still", picture_mode::samples, chroma_mode::keep);
    EXPECT_EQ(g.shown.pixels, g.plain.pixels);
}

// On the lines the tolerant lock finds, the same fitted and coloured pictures; in samples each
// line stays on its row, drawn where the lock draws it.
TEST_F(Picture, PicturesOnTheTolerantLocksLines) {
    const simulated_field f = simulate(150, "still", picture_mode::fit, chroma_mode::keep, 0,
                                       lock_used::tolerant);
    const spread left = spread_of(left_edges(f.shown)), right = spread_of(right_edges(f.shown));
    std::printf("fit on the tolerant lock at 150 ns: %.2f px wide, left edge %.3f px rms\n",
                right.mean - left.mean, left.rms);
    EXPECT_NEAR(right.mean - left.mean, fitted_width, 3);
    EXPECT_LE(left.rms, 0.25);

    const simulated_field bars = simulate(75, "colourbars", picture_mode::fit,
                                          chroma_mode::colour, 0, lock_used::tolerant);
    const int quarter = quarter_bar(picture_mode::fit, 75);
    const int yellow = bar_centre(picture_mode::fit, 75, 1, colour_bars);
    const chroma_of_pixels got = mean_chroma(bars.shown, colour_bar_rows_from, colour_bar_rows_to,
                                             yellow - quarter, yellow + quarter);
    const chroma_of_pixels want = chroma_of(0.75, 0.75, 0);
    EXPECT_NEAR(got.hue_degrees, want.hue_degrees, 10);
    EXPECT_NEAR(got.saturation / want.saturation, 1, 0.2);

    background = 0xFF123456; // no pixel of a picture
    for (int32_t options : {0, 1}) {
        const simulated_field plain = simulate(150, "still", picture_mode::samples,
                                               chroma_mode::keep, options, lock_used::tolerant);
        const simulated_field trapped = simulate(150, "still", picture_mode::samples,
                                                 chroma_mode::trap, options, lock_used::tolerant);
        int differ = 0;
        for (size_t k = 0; k < plain.shown.pixels.size(); ++k)
            differ += (plain.shown.pixels[k] == background) !=
                      (trapped.shown.pixels[k] == background);
        EXPECT_EQ(differ, 0) << "options " << options << ": the trap draws elsewhere";
    }
    background = 0;
}

// The filtered pictures' grey of a level: a flat run of any converter code's value, and of the
// values between, shows exactly the grey the samples picture gives that value, for levels of
// every span a float's scale serves (the vector unit's eight and the rest one by one).
TEST(FilteredGrey, AFlatRunShowsTheSamplesPicturesGreyOfItsValue) {
    const grey_levels table[] = {{-7680, 14080}, {-32768, 32512}, {-5120, 9280},
                                 {0, 256 * 17},   {-20000, -19000}, {1000, 1256},
                                 {-300, 30000}};
    constexpr int32_t run = 19;
    float flat[run];
    Uint32 out[run];
    for (const grey_levels levels : table) {
        for (int32_t code = -32768; code <= 32512; code += 256)
            for (int32_t between : {0, 1, 64, 128, 255}) {
                const int32_t value = code + between;
                std::fill(flat, flat + run, static_cast<float>(value));
                write_grey_pixels_of_filtered(levels, out, flat, run);
                const Uint32 want = grey_pixel_for(levels, value);
                for (int32_t k = 0; k < run; ++k)
                    ASSERT_EQ(out[k], want) << "value " << value << " at " << k << ", levels "
                                            << levels.black << " to " << levels.white;
            }
    }
}

// Levels of any kind, a row's and more (no number, far beyond either end, between two samples),
// drawn grey on every vector path: the same pixels to the bit as the portable loop's, with what
// is no number and what lies below black black, and what lies beyond white white.
TEST(FilteredGrey, EveryVectorPathGivesThePortablePixels) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(-40000, 40000);
    constexpr int32_t count = 803;
    std::vector<float> levels(count);
    for (float &l : levels)
        l = level(random);
    levels[5] = std::nanf("");
    levels[17] = 1e30f;
    levels[18] = -1e30f;
    for (const grey_levels picture_levels : {grey_levels{-7680, 14080}, grey_levels{-32768, 32512},
                                             grey_levels{1000, 1256}}) {
        std::vector<std::vector<Uint32>> rows;
        for (vector_paths paths : {vector_paths::portable, vector_paths::sse2, vector_paths::avx2}) {
            if (paths > widest_vector_paths())
                break;
            force_vector_paths(paths);
            rows.emplace_back(count);
            write_grey_pixels_of_filtered(picture_levels, rows.back().data(), levels.data(), count);
        }
        force_vector_paths(widest_vector_paths());
        for (size_t p = 1; p < rows.size(); ++p)
            for (int32_t k = 0; k < count; ++k)
                ASSERT_EQ(rows[p][static_cast<size_t>(k)], rows[0][static_cast<size_t>(k)])
                    << "level " << levels[static_cast<size_t>(k)] << ", paths " << p;
        EXPECT_EQ(rows[0][5], 0u) << "a level that is no number shows black";
        EXPECT_EQ(rows[0][17], 0xFFFFFFu);
        EXPECT_EQ(rows[0][18], 0u);
    }
}

} // namespace
