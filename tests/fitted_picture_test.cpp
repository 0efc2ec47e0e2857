// The fitted pictures against the independent generator and the simulated scope's time-base
// deviations: each line placed by its own 0H (jitter, wow, the head switch and a line rate off
// taken out), the levels of the standard above the measured blanking, colour without the
// subcarrier's alias, and a non-interlaced field drawn on both rows of its lines.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dummy_video.h"
#include "independent_ntsc.h"
#include "simulated_scope.h"
#include "video/block_decode.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"

namespace {

constexpr int width = 800;
constexpr size_t block_size = 500000;
// A pixel of the fitted picture: the active line, 52.6556 µs, over 640.
constexpr double pixel_ns = 52655.6 / 640;
const picture_state *last_picture = nullptr;

struct field_picture {
    std::vector<Uint32> pixels; // 800 × 600, the field's rows from row 0
    int32_t parity = -1;
    size_t block = 0; // the block it came from
};

// The first whole field of the blocks in the picture, after a calibration on the first.
field_picture decode(const std::vector<std::vector<int16_t>> &blocks, uint32_t interval_ns,
                     picture_mode picture, chroma_mode chroma, lock_kind kind,
                     int32_t options = 0) {
    static lock_state lock;
    static picture_state shown;
    last_picture = &shown;
    static int32_t histogram[histogram_size];
    field_picture out;
    SDL_Surface *surface = create_frame_surface();
    testing::internal::CaptureStdout();
    set_timing_thresholds(static_cast<int32_t>(interval_ns));
    calibrate_treshold(blocks[0].data(), static_cast<int32_t>(blocks[0].size()), histogram);
    calibrate_levels(histogram);
    start_lock(&lock, kind, static_cast<int32_t>(interval_ns), {level_black, level_white});
    shown = picture_state{};
    shown.mode = picture;
    shown.chroma = chroma;
    shown.interval_ns = static_cast<int32_t>(interval_ns);
    for (size_t b = 1; b < blocks.size() && out.parity < 0; ++b) {
        SDL_FillRect(surface, nullptr, 0);
        out.parity = decode_block(&lock, &shown, surface, blocks[b].data(),
                                  static_cast<int32_t>(blocks[b].size()), options);
        out.block = b;
        const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
        out.pixels.assign(p, p + width * 600);
    }
    testing::internal::GetCapturedStdout();
    SDL_FreeSurface(surface);
    EXPECT_GE(out.parity, 0) << "no field at " << interval_ns << " ns";
    return out;
}

// Blocks of the independent generator, each starting where the last ended.
std::vector<std::vector<int16_t>> independent_blocks(independent_ntsc_options o, int count) {
    std::vector<std::vector<int16_t>> blocks;
    for (int b = 0; b < count; ++b) {
        blocks.push_back(independent_ntsc_block(o, block_size));
        o.start_ns += block_size * o.interval_ns;
    }
    return blocks;
}

double grey_at(const field_picture &f, int row, int column) {
    return f.pixels[static_cast<size_t>(row) * width + static_cast<size_t>(column)] & 0xFF;
}

double crossing(const field_picture &f, int row, int from, int to) {
    const double a = grey_at(f, row, from), b = grey_at(f, row, to), half = (a + b) / 2;
    if (std::fabs(a - b) < 40)
        return std::nan("");
    const int step = to > from ? 1 : -1;
    for (int x = from; x != to; x += step) {
        const double g0 = grey_at(f, row, x), g1 = grey_at(f, row, x + step);
        if ((g0 - half) * (g1 - half) <= 0 && g0 != g1)
            return x + step * (half - g0) / (g1 - g0) + 0.5;
    }
    return std::nan("");
}

struct spread {
    double mean, rms;
    int n;
};

spread spread_of(const std::vector<double> &v) {
    double sum = 0, squares = 0;
    int n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            sum += x;
            ++n;
        }
    const double mean = n ? sum / n : 0;
    for (double x : v)
        if (!std::isnan(x))
            squares += (x - mean) * (x - mean);
    return {mean, n ? std::sqrt(squares / n) : 0, n};
}

// The rows where column x is white, nearer its brightest than its darkest: the independent
// generator's box.
std::vector<int> white_rows(const field_picture &f, int x) {
    double darkest = 255, brightest = 0;
    for (int row = 0; row < 300; ++row) {
        darkest = std::min(darkest, grey_at(f, row, x));
        brightest = std::max(brightest, grey_at(f, row, x));
    }
    std::vector<int> rows;
    for (int row = 0; row < 300 && brightest - darkest > 100; ++row)
        if (grey_at(f, row, x) > (darkest + brightest) / 2)
            rows.push_back(row);
    return rows;
}

// The box's left edge (fitted: 0.3 of 640 from column 80), row by row, clear of its top and
// bottom rows.
std::vector<double> box_left_edges(const field_picture &f) {
    const std::vector<int> rows = white_rows(f, 400);
    std::vector<double> at;
    for (size_t k = 3; k + 3 < rows.size(); ++k)
        at.push_back(crossing(f, rows[k], 272 - 20, 272 + 20));
    return at;
}

using FittedPicture = DummyVideoSuite;

// The still card's left edge, blanking to its white bar at column 80, over the bars' rows.
std::vector<double> card_left_edges(const field_picture &f) {
    std::vector<double> at;
    for (int row = 12; row < 110; ++row)
        at.push_back(crossing(f, row, 68, 100));
    return at;
}

// The placed 0Hs against where the generator put them: their error's rms, its largest, and its
// mean over the rows before the field's head switch (6.5 lines before the vertical interval)
// and over those after.
struct placing {
    double rms, largest, before_switch, after_switch;
};

placing placed_against_generator(const independent_ntsc_options &o, const field_picture &f) {
    const line_times &t = last_picture->times;
    const double block_start = o.start_ns + static_cast<double>(f.block * block_size) * o.interval_ns;
    double squares = 0, largest = 0, sums[2] = {0, 0};
    int n = 0, counts[2] = {0, 0};
    for (int r = 0; r < t.rows; ++r) {
        if (std::isnan(t.zero_h[r]) || last_picture->lines.run_end[r] <= last_picture->lines.run_start[r])
            continue;
        const double at = block_start + t.zero_h[r] * o.interval_ns;
        int64_t k = static_cast<int64_t>(std::floor(at / independent_ntsc::line_ns));
        double best = 1e18;
        for (int64_t q = k - 2; q <= k + 2; ++q) {
            const double e = at - independent_ntsc_0h_ns(o, q);
            if (std::fabs(e) < std::fabs(best))
                best = e;
        }
        squares += best * best;
        largest = std::max(largest, std::fabs(best));
        ++n;
        // The field's last 6 whole lines are the other head's.
        const int after = r >= t.rows - 7;
        sums[after] += best;
        ++counts[after];
    }
    return {n ? std::sqrt(squares / n) : 0, largest, counts[0] ? sums[0] / counts[0] : 0,
            counts[1] ? sums[1] / counts[1] : 0};
}

std::vector<double> box_right_edges(const field_picture &f) {
    const std::vector<int> rows = white_rows(f, 400);
    std::vector<double> at;
    for (size_t k = 3; k + 3 < rows.size(); ++k)
        at.push_back(crossing(f, rows[k], 528 + 20, 528 - 20));
    return at;
}

// --- each line placed by its own 0H

// A still picture with each line displaced as a VCR displaces it, at 75 ns: a vertical edge as
// straight as without, and every line where the generator put it.
struct time_base_case {
    double jitter_ns, head_switch_us, noise_mv;
    double most_rms_px; // of a vertical edge from row to row
};

std::ostream &operator<<(std::ostream &out, const time_base_case &c) {
    return out << c.jitter_ns << " ns jitter, " << c.head_switch_us << " us head switch, "
               << c.noise_mv << " mV noise";
}

class TimeBaseCorrector : public DummyVideoSuite,
                          public ::testing::WithParamInterface<time_base_case> {};

TEST_P(TimeBaseCorrector, PlacesEachLineByItsOwn0H) {
    const time_base_case c = GetParam();
    for (lock_kind kind : {lock_exact, lock_tolerant}) {
        // The exact lock loses the fields a head switch cuts, and noisy ones.
        if (kind == lock_exact && (c.head_switch_us > 0 || c.noise_mv > 5))
            continue;
        independent_ntsc_options o;
        o.interval_ns = 75;
        o.jitter_ns = c.jitter_ns;
        o.head_switch_us = c.head_switch_us;
        o.noise_mv = c.noise_mv;
        o.start_ns = 3e6;
        const field_picture f =
            decode(independent_blocks(o, 3), 75, picture_mode::fit, chroma_mode::keep, kind);
        const spread edge = spread_of(box_left_edges(f));
        const placing placed = placed_against_generator(o, f);
        std::printf("%s lock, %.0f ns jitter, %.0f us head switch, %.0f mV noise: a vertical "
                    "edge %.3f px rms; 0H %.1f ns rms from the generator's, %.1f at most\n",
                    kind == lock_exact ? "exact" : "tolerant", c.jitter_ns, c.head_switch_us,
                    c.noise_mv, edge.rms, placed.rms, placed.largest);
        EXPECT_GE(edge.n, 50);
        EXPECT_LE(edge.rms, c.most_rms_px);
        // Each line where the generator put it, within a quarter of a pixel of the fitted picture
        // rms and a pixel at most; the lines after the head switch within half a pixel of those
        // before.
        EXPECT_LE(placed.rms, 0.25 * pixel_ns);
        EXPECT_LE(placed.largest, pixel_ns);
        EXPECT_LE(std::fabs(placed.after_switch - placed.before_switch), 0.5 * pixel_ns);
    }
}

INSTANTIATE_TEST_SUITE_P(, TimeBaseCorrector,
                         ::testing::Values(time_base_case{0, 0, 4, 0.20},
                                           time_base_case{50, 0, 4, 0.22},
                                           time_base_case{200, 0, 4, 0.30},
                                           time_base_case{200, 0, 12, 0.30},
                                           time_base_case{0, 5, 4, 0.20},
                                           time_base_case{200, 5, 12, 0.30}));

// The simulated scope's jitter, and its head switch: the still card's left edge (blanking to
// its white bar at column 80) as straight.
TEST_F(FittedPicture, TakesOutTheSimulatedScopesJitter) {
    const struct {
        const char *jitter_ns;
        double most_rms_px;
    } cases[] = {{"0", 0.20}, {"50", 0.22}, {"200", 0.30}};
    for (const auto &c : cases)
        for (lock_kind kind : {lock_exact, lock_tolerant}) {
            const auto blocks =
                simulated_runs(75, block_size, {{"NTSCOPE_SIM_JITTER_NS", c.jitter_ns}}, 3);
            const field_picture f = decode(blocks, 75, picture_mode::fit, chroma_mode::keep, kind);
            const spread edge = spread_of(card_left_edges(f));
            std::printf("simulated, %s ns jitter, %s lock: the left edge %.3f px rms\n",
                        c.jitter_ns, kind == lock_exact ? "exact" : "tolerant", edge.rms);
            EXPECT_GE(edge.n, 90);
            EXPECT_LE(edge.rms, c.most_rms_px) << c.jitter_ns << " ns";
            EXPECT_NEAR(edge.mean, 80, 0.5);
        }
}

// The noise the timing measures of itself, against the spread the lines really have about
// where the generator put them: each lies within a factor of two of it.
TEST_F(FittedPicture, MeasuresTheSpreadOfItsOwnTiming) {
    for (double noise_mv : {2.0, 5.0}) {
        independent_ntsc_options o;
        o.interval_ns = 75;
        o.noise_mv = noise_mv;
        o.start_ns = 3e6;
        o.jitter_ns = 100;
        decode(independent_blocks(o, 3), 75, picture_mode::fit, chroma_mode::keep, lock_exact);
        const line_times &t = last_picture->times;
        std::printf("%.0f mV noise, 100 ns jitter: the 0H's noise %.3f samples, the lines' "
                    "jitter %.3f samples (%.1f ns)\n",
                    noise_mv, t.zero_h_noise, t.jitter, t.jitter * 75);
        EXPECT_NEAR(t.jitter * 75, 100, 15) << noise_mv << " mV";
        EXPECT_GT(t.zero_h_noise, 0) << noise_mv << " mV";
    }
}

// The line period from the lines' spacing: with the line rate off, the box still spans 0.3 to
// 0.7 of the 640 pixels.
TEST_F(FittedPicture, TakesTheLinePeriodFromTheSignal) {
    for (double ppm : {-30000.0, -10000.0, 700.0, 10000.0}) {
        independent_ntsc_options o;
        o.interval_ns = 75;
        o.line_ppm = ppm;
        o.start_ns = 3e6;
        const field_picture f =
            decode(independent_blocks(o, 3), 75, picture_mode::fit, chroma_mode::keep, lock_exact);
        const spread left = spread_of(box_left_edges(f)), right = spread_of(box_right_edges(f));
        std::printf("line rate %+.0f ppm: the box from %.2f to %.2f px\n", ppm, left.mean,
                    right.mean);
        EXPECT_NEAR(left.mean, 80 + 0.3 * 640, 0.5) << ppm << " ppm";
        EXPECT_NEAR(right.mean, 80 + 0.7 * 640, 0.5) << ppm << " ppm";
    }
}

// --- the levels of the standard

double median_grey(const field_picture &f, int rows_from, int rows_to, int columns_from,
                   int columns_to) {
    std::vector<double> v;
    for (int row = rows_from; row < rows_to; ++row)
        for (int x = columns_from; x < columns_to; ++x)
            v.push_back(grey_at(f, row, x));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The mean grey of a patch.
double mean_grey(const field_picture &f, int rows_from, int rows_to, int columns_from,
                 int columns_to) {
    double sum = 0;
    int n = 0;
    for (int row = rows_from; row < rows_to; ++row)
        for (int x = columns_from; x < columns_to; ++x) {
            sum += grey_at(f, row, x);
            ++n;
        }
    return sum / n;
}

// The independent generator's bars at 7.5, 20, 40, 60, 80 and 100 IRE: each bar's grey where its
// IRE puts it between black (0) and white (255), whatever the input's offset and gain, in either
// lock.
//
// With noise enough to dither the converter's steps (half a step rms), every level the picture
// takes is a mean of many samples and lines, finer than a step: each bar within 2 grey of its
// IRE. The exact lock holds no field of such a signal (its slicing level, calibrated just above
// the sync tip, is crossed by the tip's noise), so it is held against a noise-free one, and so is
// the tolerant lock.
// There every sample of a flat level is the converter's code nearest it, whatever the number of
// lines: the blanking and the sync tip are each up to half a step off, the sync amplitude up to
// a whole one (a seventh of its 7.3 steps at gain 1). No mean can undo that, and adding noise
// to the picture to dither it would only make it noisier, so it is not mended: the picture must
// give each bar within 2 grey of the grey the standard gives its sampled code above the sampled
// blanking and sync tip, which leaves a bar of L IRE off its IRE value by at most
// 256 × (40 + L) / (92.5 × S) grey, S the sync amplitude in steps (its own code and the
// blanking's half a step each, 40 IRE; the sync amplitude's step, L IRE). Measured: up to 27
// grey (1.8 steps) at gain 1.
struct levels_case {
    lock_kind lock;
    double noise_mv;
};

std::ostream &operator<<(std::ostream &out, const levels_case &c) {
    return out << (c.lock == lock_exact ? "exact" : "tolerant") << " lock, noise " << c.noise_mv
               << " mV";
}

class FittedLevels : public FittedPicture, public ::testing::WithParamInterface<levels_case> {};

TEST_P(FittedLevels, DrawsTheBarsAtTheStandardsLevels) {
    namespace n = independent_ntsc;
    const levels_case c = GetParam();
    const bool dithered = c.noise_mv > 0;
    double worst_of_ire = 0, worst_of_code = 0;
    for (double gain : {0.8, 1.0, 2.0})
        for (double offset_mv : {-500.0, 0.0, 500.0}) {
            independent_ntsc_options o;
            o.interval_ns = 75;
            o.gain = gain;
            o.offset_mv = offset_mv;
            o.noise_mv = c.noise_mv;
            o.start_ns = 3e6;
            const field_picture f = decode(independent_blocks(o, 3), 75, picture_mode::fit,
                                           chroma_mode::keep, c.lock);
            // The bars' rows: where the 100 IRE bar is white.
            const std::vector<int> rows = white_rows(f, static_cast<int>(80 + 5.5 * 640 / n::bars));
            ASSERT_GT(rows.size(), 40u) << "gain " << gain << ", offset " << offset_mv << " mV";
            // A level's converter code, on the sample scale: 256 codes across ±5 V, 256 apart.
            const auto sampled = [&](double ire) {
                return 256.0 * std::lround((ire * n::mv_per_ire * gain + offset_mv) / (10000.0 / 256));
            };
            const double blanking = sampled(0), sync = blanking - sampled(n::sync_ire);
            const double black = std::round(blanking + n::black_ire / -n::sync_ire * sync),
                         white = std::round(blanking + n::white_ire / -n::sync_ire * sync);
            std::string said;
            for (int bar = 0; bar < n::bars; ++bar) {
                const double share = (n::bar_ire[bar] - n::black_ire) / (n::white_ire - n::black_ire);
                const int centre = static_cast<int>(80 + (bar + 0.5) * 640 / n::bars);
                const int from = rows[3], to = rows[rows.size() - 3];
                // Black and white, where the noise is clipped, by their median; between, by
                // their mean (each pixel's grey is truncated: half a level below its level).
                const bool clipped = share <= 0 || share >= 1;
                const double got = clipped ? median_grey(f, from, to, centre - 20, centre + 20)
                                           : mean_grey(f, from, to, centre - 20, centre + 20) + 0.5;
                const double of_ire = std::min(share * 256, 255.0);
                const double of_code = std::clamp(
                    256 * (sampled(n::bar_ire[bar]) - black) / (white - black), 0.0, 255.0);
                char text[48];
                std::snprintf(text, sizeof text, " %.0f IRE %.1f", n::bar_ire[bar], got);
                said += text;
                const std::string which = std::to_string(n::bar_ire[bar]) + " IRE, gain " +
                                          std::to_string(gain) + ", offset " +
                                          std::to_string(offset_mv) + " mV";
                worst_of_ire = std::max(worst_of_ire, std::fabs(got - of_ire));
                worst_of_code = std::max(worst_of_code, std::fabs(got - of_code));
                if (dithered) {
                    EXPECT_NEAR(got, of_ire, 2) << which;
                    continue;
                }
                EXPECT_NEAR(got, of_code, 2) << which << ": against its code's";
                const double steps = sync / 256;
                EXPECT_NEAR(got, of_ire, 256 * (40 + n::bar_ire[bar]) / (92.5 * steps) + 2) << which;
            }
            std::printf("gain %.1f, offset %+4.0f mV:%s\n", gain, offset_mv, said.c_str());
        }
    std::printf("%s: each bar within %.1f grey of its IRE value, %.1f of its sampled code's\n",
                ::testing::PrintToString(c).c_str(), worst_of_ire, worst_of_code);
}

INSTANTIATE_TEST_SUITE_P(, FittedLevels,
                         ::testing::Values(levels_case{lock_tolerant, 20}, levels_case{lock_exact, 0},
                                           levels_case{lock_tolerant, 0}));

// --- colour

// The largest rms of any of red, green and blue within any of the simulated scope's seven colour
// bars (field rows 12 to 150), away from its edges by a quarter of its width.
double colour_spread_within_bars(const field_picture &f) {
    constexpr int bars = 7;
    double worst = 0;
    for (int bar = 0; bar < bars; ++bar) {
        const int centre = static_cast<int>(80 + (bar + 0.5) * 640 / bars);
        const int reach = 640 / bars / 4;
        for (int shift : {16, 8, 0}) {
            std::vector<double> v;
            for (int row = 12; row < 150; ++row)
                for (int x = centre - reach; x <= centre + reach; ++x)
                    v.push_back(f.pixels[static_cast<size_t>(row) * width + static_cast<size_t>(x)] >> shift & 0xFF);
            worst = std::max(worst, spread_of(v).rms);
        }
    }
    return worst;
}

TEST_F(FittedPicture, ColourAt100nsAsFlatAsAt75) {
    for (lock_kind kind : {lock_exact, lock_tolerant}) {
        double spread[2];
        const uint32_t intervals[2] = {75, 100};
        for (int k = 0; k < 2; ++k) {
            const auto blocks = simulated_runs(intervals[k], block_size,
                                               {{"NTSCOPE_SIM_SOURCE", "colourbars"}}, 3);
            spread[k] = colour_spread_within_bars(
                decode(blocks, intervals[k], picture_mode::fit, chroma_mode::colour, kind));
        }
        std::printf("%s lock: colour within a bar %.2f levels rms at 75 ns, %.2f at 100 ns\n",
                    kind == lock_exact ? "exact" : "tolerant", spread[0], spread[1]);
        EXPECT_LE(spread[1], 1.5 * spread[0]);
    }
}

// --- a non-interlaced source

// A 262-line field of the independent generator, its lines said to be a non-interlaced source's
// (as the lock says them): in fit it is a whole picture, each of its rows on both window rows of
// its line; in samples, and an interlaced field, on the rows of its parity.
TEST_F(FittedPicture, DoublesTheLinesOfANonInterlacedField) {
    independent_ntsc_options o;
    o.interval_ns = 75;
    o.progressive = true;
    o.start_ns = 3e6;
    const std::vector<std::vector<int16_t>> blocks = independent_blocks(o, 3);
    static lock_state lock;
    static picture_state picture;
    static int32_t histogram[histogram_size];
    static located_lines lines;
    SDL_Surface *surface = create_frame_surface(), *window = create_frame_surface();
    testing::internal::CaptureStdout();
    set_timing_thresholds(75);
    calibrate_treshold(blocks[0].data(), static_cast<int32_t>(block_size), histogram);
    calibrate_levels(histogram);
    testing::internal::GetCapturedStdout();
    for (picture_mode mode : {picture_mode::fit, picture_mode::samples})
        for (bool progressive : {true, false}) {
            start_lock(&lock, lock_exact, 75, {level_black, level_white});
            picture = picture_state{};
            picture.mode = mode;
            picture.chroma = chroma_mode::trap;
            picture.interval_ns = 75;
            locked_field field;
            testing::internal::CaptureStdout();
            const int32_t parity = lock_block(&lock, surface, false, blocks[1].data(),
                                              static_cast<int32_t>(block_size), 0, &field);
            testing::internal::GetCapturedStdout();
            ASSERT_GE(parity, 0);
            lines = *field.located;
            lines.progressive = progressive;
            SDL_FillRect(surface, nullptr, 0);
            ASSERT_TRUE(draw_located_field(&picture, surface, lines, field.levels, blocks[1].data(),
                                           static_cast<int32_t>(block_size), 0, 0, 75));
            const bool doubled = mode == picture_mode::fit && progressive;
            EXPECT_EQ(picture_doubles_lines(picture), doubled);
            SDL_FillRect(window, nullptr, 0);
            if (picture_doubles_lines(picture))
                weave_field_on_both_rows(window, surface);
            else
                weave_field(window, surface, parity);
            // A column of the box (in samples, two pixels a sample from the sync's end: 0.34 of
            // the active line): white on both rows of each of its lines, or on one of the two.
            const size_t x = mode == picture_mode::fit ? 400 : 600;
            const Uint32 *shown = static_cast<const Uint32 *>(window->pixels);
            const size_t pitch = static_cast<size_t>(window->pitch / 4);
            int lit_pairs = 0, half_lit_pairs = 0;
            for (size_t row = 0; row + 1 < 508; row += 2) {
                const bool upper = (shown[row * pitch + x] & 0xFF) > 128;
                const bool lower = (shown[(row + 1) * pitch + x] & 0xFF) > 128;
                lit_pairs += upper && lower;
                half_lit_pairs += upper != lower;
                if (upper && lower) {
                    EXPECT_EQ(std::vector<Uint32>(shown + row * pitch, shown + row * pitch + width),
                              std::vector<Uint32>(shown + (row + 1) * pitch, shown + (row + 1) * pitch + width));
                }
            }
            std::printf("%s, %s: %d lines lit on both rows, %d on one\n",
                        mode == picture_mode::fit ? "fit" : "samples",
                        progressive ? "non-interlaced" : "interlaced", lit_pairs, half_lit_pairs);
            if (doubled) {
                EXPECT_GE(lit_pairs, 60);
                EXPECT_EQ(half_lit_pairs, 0);
            } else {
                EXPECT_EQ(lit_pairs, 0);
                EXPECT_GE(half_lit_pairs, 60);
            }
        }
    SDL_FreeSurface(surface);
    SDL_FreeSurface(window);
}

} // namespace
