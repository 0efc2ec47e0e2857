// The tolerant lock on the simulated scope's conditions and on blocks described run by run: the
// fields it finds, on which rows, in a stream fed in any pieces, and the levels it sets.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dummy_video.h"
#include "line_timing.h"
#include "video/brightness.h"
#include "simulated_scope.h"
#include "video/calibration.h"
#include "video/display.h"
#include "video/tolerant_lock.h"

namespace {

constexpr size_t block_samples = 500000;
constexpr Uint32 untouched = 0xFF00FF00; // no grey has a top byte

class TolerantLock : public DummyVideoSuite {
protected:
    void SetUp() override {
        surface = create_frame_surface();
        ASSERT_NE(surface, nullptr);
        SDL_FillRect(surface, nullptr, untouched);
        lock = std::make_unique<tolerant_lock>();
    }
    void TearDown() override { SDL_FreeSurface(surface); }

    // Each block decoded in turn, as the viewer does, from a lock started at the interval.
    std::vector<int32_t> parities(const std::vector<std::vector<int16_t>> &blocks,
                                  uint32_t interval_ns) {
        *lock = tolerant_lock{};
        tolerant_start(lock.get(), static_cast<int32_t>(interval_ns));
        std::vector<int32_t> found;
        for (const auto &b : blocks)
            found.push_back(tolerant_extractFrame(lock.get(), surface, b.data(),
                                                  static_cast<int32_t>(b.size()), 0));
        return found;
    }

    // Every field of the samples fed as one stream in pieces of the given sizes, in turn.
    std::vector<tolerant_field> stream_fields(const std::vector<int16_t> &samples,
                                              uint32_t interval_ns,
                                              const std::vector<int32_t> &pieces) {
        *lock = tolerant_lock{};
        tolerant_start(lock.get(), static_cast<int32_t>(interval_ns));
        tolerant_measure(lock.get(), samples.data(),
                         static_cast<int32_t>(std::min<size_t>(samples.size(), block_samples)));
        tolerant_picture_levels(lock.get());
        std::vector<tolerant_field> fields;
        size_t at = 0;
        for (size_t p = 0; at < samples.size(); ++p) {
            const int32_t piece = static_cast<int32_t>(
                std::min<size_t>(samples.size() - at, static_cast<size_t>(pieces[p % pieces.size()])));
            int32_t done = 0;
            while (done < piece) {
                tolerant_field field;
                done += tolerant_feed(lock.get(), surface, samples.data() + at + done,
                                      piece - done, 0, &field);
                if (field.parity >= 0)
                    fields.push_back(field);
            }
            at += static_cast<size_t>(piece);
        }
        return fields;
    }

    SDL_Surface *surface = nullptr;
    std::unique_ptr<tolerant_lock> lock;
};

// What a real hook-up does to the signal, against the clean signal at the same instants.
struct hook_up {
    const char *name;
    uint32_t interval_ns;
    std::vector<sim_setting> settings;
};

std::ostream &operator<<(std::ostream &out, const hook_up &h) { return out << h.name; }

class TolerantLockHookUp : public TolerantLock, public ::testing::WithParamInterface<hook_up> {};

TEST_P(TolerantLockHookUp, FindsAFieldInEveryBlockWithTheCleanSignalsParity) {
    const hook_up &h = GetParam();
    constexpr int blocks = 4;
    const auto clean = simulated_runs(h.interval_ns, block_samples, {}, blocks);
    const auto degraded = simulated_runs(h.interval_ns, block_samples, h.settings, blocks);
    ASSERT_EQ(degraded.size(), static_cast<size_t>(blocks));
    const std::vector<int32_t> expected = parities(clean, h.interval_ns);
    for (int32_t p : expected)
        ASSERT_NE(p, -1) << "the clean signal holds a field in every block";
    EXPECT_EQ(parities(degraded, h.interval_ns), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, TolerantLockHookUp,
    ::testing::Values(
        hook_up{"noise_30mV", 150, {{"NTSCOPE_SIM_NOISE_MV", "30"}}},
        hook_up{"unterminated_4mV", 150, {{"NTSCOPE_SIM_GAIN", "2"}, {"NTSCOPE_SIM_NOISE_MV", "4"}}},
        hook_up{"offset_minus_4500mV", 150,
                {{"NTSCOPE_SIM_OFFSET_MV", "-4500"}, {"NTSCOPE_SIM_NOISE_MV", "4"}}},
        hook_up{"offset_plus_4500mV", 150,
                {{"NTSCOPE_SIM_OFFSET_MV", "4500"}, {"NTSCOPE_SIM_NOISE_MV", "4"}}},
        hook_up{"offset_plus_30mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "30"}}},
        hook_up{"hum_60Hz_300mV", 150, {{"NTSCOPE_SIM_HUM_MV", "300"}}},
        hook_up{"hum_50Hz_100mV", 150,
                {{"NTSCOPE_SIM_HUM_MV", "100"}, {"NTSCOPE_SIM_HUM_HZ", "50"}}},
        hook_up{"burst_75ns_10mV", 75, {{"NTSCOPE_SIM_NOISE_MV", "10"}}},
        hook_up{"tip_clipped", 150, {{"NTSCOPE_SIM_OFFSET_MV", "-4700"}}},
        hook_up{"at_1000ns", 1000, {{"NTSCOPE_SIM_NOISE_MV", "10"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A source whose lines run off the standard's: every whole field the stream holds is found,
// with the parity its own vertical interval measures (from the last line sync to the first
// equalising pulse, a line for field 1 and half a line for field 2, in measured lines).
struct line_rate {
    uint32_t interval_ns;
    const char *ppm;
};

std::ostream &operator<<(std::ostream &out, const line_rate &r) {
    return out << r.interval_ns << " ns, " << r.ppm << " ppm";
}

class TolerantLockLineRate : public TolerantLock, public ::testing::WithParamInterface<line_rate> {};

TEST_P(TolerantLockLineRate, FindsEveryFieldWithTheParityItsIntervalMeasures) {
    const line_rate r = GetParam();
    // Three and a half fields.
    const size_t count = static_cast<size_t>(58e6 / r.interval_ns);
    const std::vector<int16_t> samples = simulated_samples(
        r.interval_ns, count, {{"NTSCOPE_SIM_NOISE_MV", "0"}, {"NTSCOPE_SIM_LINE_PPM", r.ppm}});
    ASSERT_EQ(samples.size(), count);
    // Measured on the same stretch of the signal sampled finely, from the same time 0.
    constexpr uint32_t fine_ns = 50;
    const std::vector<int16_t> fine = simulated_samples(
        fine_ns, static_cast<size_t>(58e6 / fine_ns),
        {{"NTSCOPE_SIM_NOISE_MV", "0"}, {"NTSCOPE_SIM_LINE_PPM", r.ppm}});
    const std::vector<sync_pulse> pulses = find_sync_pulses(fine, fine_ns);
    const line_fit fit = fit_lines(pulses);
    const std::vector<vertical_interval_start> intervals =
        find_vertical_intervals(pulses, fit.period_ns);
    ASSERT_GE(intervals.size(), 3u);
    const std::vector<tolerant_field> fields =
        stream_fields(samples, r.interval_ns, {static_cast<int32_t>(count)});
    // A field starts at its first broad pulse, 3 lines after the first equalising pulse; the last
    // interval only ends the field before it.
    for (size_t k = 0; k + 1 < intervals.size(); ++k) {
        const int32_t parity = intervals[k].lines_after_last_line_sync > 0.75 ? 1 : 0;
        const double broad_ns = intervals[k].first_equalizing_ns + 3 * fit.period_ns;
        bool found = false;
        for (const tolerant_field &f : fields)
            if (std::fabs(static_cast<double>(f.start) * r.interval_ns - broad_ns) <
                fit.period_ns / 4) {
                found = true;
                EXPECT_EQ(f.parity, parity) << "interval " << k;
            }
        EXPECT_TRUE(found) << "interval " << k << " at " << intervals[k].first_equalizing_ns << " ns";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, TolerantLockLineRate,
                         ::testing::Values(line_rate{75, "-30000"}, line_rate{75, "700"}, line_rate{75, "30000"},
                                           line_rate{150, "-700"}, line_rate{150, "30000"},
                                           line_rate{150, "-10000"}, line_rate{1000, "-30000"},
                                           line_rate{1000, "30000"}));

// The simulated scope's non-interlaced source: every block's field found, of 262 whole lines,
// a whole picture with field 1's interval.
TEST_F(TolerantLock, ANonInterlacedSourcesFieldsAreFoundAndFlagged) {
    for (const uint32_t interval_ns : {75u, 150u, 1000u}) {
        const auto blocks = simulated_runs(
            interval_ns, block_samples, {{"NTSCOPE_SIM_SCAN", "progressive"}}, 4);
        ASSERT_EQ(blocks.size(), 4u);
        *lock = tolerant_lock{};
        tolerant_start(lock.get(), static_cast<int32_t>(interval_ns));
        for (const auto &b : blocks) {
            EXPECT_EQ(tolerant_extractFrame(lock.get(), surface, b.data(),
                                            static_cast<int32_t>(b.size()), 0),
                      1)
                << interval_ns << " ns";
            EXPECT_TRUE(lock->lines.progressive) << interval_ns << " ns";
            EXPECT_EQ(lock->non_interlaced_lines, 262) << interval_ns << " ns";
        }
    }
}

// Mains hum moves blanking up and down the field; each line's picture is clamped to its own back
// porch, so the picture keeps the clean signal's brightness.
class TolerantLockHum : public TolerantLock, public ::testing::WithParamInterface<hook_up> {
protected:
    // The picture pixels of each block's field, as decoded in turn.
    std::vector<std::vector<Uint32>> pictures(const std::vector<std::vector<int16_t>> &blocks) {
        *lock = tolerant_lock{};
        tolerant_start(lock.get(), 150);
        std::vector<std::vector<Uint32>> out;
        for (const auto &b : blocks) {
            SDL_FillRect(surface, nullptr, untouched);
            EXPECT_NE(tolerant_extractFrame(lock.get(), surface, b.data(),
                                            static_cast<int32_t>(b.size()), 0),
                      -1);
            const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
            std::vector<Uint32> picture;
            for (int row = first_picture_row; row <= last_picture_row; ++row)
                picture.insert(picture.end(), p + row * 800 + first_picture_column,
                               p + row * 800 + last_picture_column + 1);
            out.push_back(picture);
        }
        return out;
    }
    static constexpr int first_picture_row = 10, last_picture_row = 250;
    static constexpr int first_picture_column = 40, last_picture_column = 740;
};

TEST_P(TolerantLockHum, KeepsThePicturesBrightnessLineByLine) {
    // The first block's levels are measured from its histogram, which hum smears; the next ones
    // start from the levels the line syncs followed.
    constexpr int blocks = 4;
    const auto clean = pictures(simulated_runs(150, block_samples, {}, blocks));
    const auto humming = pictures(simulated_runs(150, block_samples, GetParam().settings, blocks));
    ASSERT_EQ(humming.size(), clean.size());
    size_t compared = 0, close = 0;
    for (size_t b = 1; b < clean.size(); ++b)
        for (size_t k = 0; k < clean[b].size(); ++k) {
            if (clean[b][k] == untouched)
                continue;
            ++compared;
            close += humming[b][k] != untouched &&
                     std::abs(static_cast<int>(clean[b][k] & 0xFF) -
                              static_cast<int>(humming[b][k] & 0xFF)) <= 32;
        }
    ASSERT_GT(compared, size_t{100000});
    // Without the clamp 300 mV of 60 Hz hum leaves 40 % of them close, 100 mV of 50 Hz 75 %.
    EXPECT_GE(static_cast<double>(close) / static_cast<double>(compared), 0.9);
}

INSTANTIATE_TEST_SUITE_P(
    Hum, TolerantLockHum,
    ::testing::Values(hook_up{"hum_60Hz_300mV", 150, {{"NTSCOPE_SIM_HUM_MV", "300"}}},
                      hook_up{"hum_50Hz_100mV", 150,
                              {{"NTSCOPE_SIM_HUM_MV", "100"}, {"NTSCOPE_SIM_HUM_HZ", "50"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A continuous signal, as the simulated scope delivers it in one long run.
std::vector<int16_t> continuous(const std::vector<sim_setting> &settings, size_t samples) {
    return simulated_samples(150, samples, settings, 1);
}

TEST_F(TolerantLock, AFieldMissedRatherThanMisplacedOnAVerySlowInput) {
    // A first-order low-pass at 0.12 MHz smears the equalising pulses beyond counting.
    constexpr size_t two_seconds = 13333333;
    const auto clean = stream_fields(continuous({}, two_seconds), 150, {1 << 20});
    const auto slow = stream_fields(
        continuous({{"NTSCOPE_SIM_BANDWIDTH_MHZ", "0.12"}}, two_seconds), 150, {1 << 20});
    ASSERT_GE(clean.size(), 115u);
    size_t matched = 0;
    for (const tolerant_field &f : slow) {
        bool found = false;
        for (const tolerant_field &c : clean)
            if (std::llabs(c.start - f.start) < 424) {
                EXPECT_EQ(f.parity, c.parity) << "the field at " << f.start;
                found = true;
            }
        EXPECT_TRUE(found) << "a field at " << f.start << " that the clean signal does not have";
        matched += found;
    }
    EXPECT_GE(matched, clean.size() * 8 / 10);
}

TEST_F(TolerantLock, AStreamInAnyPiecesGivesTheFieldsOfOneBlock) {
    const std::vector<int16_t> samples = continuous({{"NTSCOPE_SIM_NOISE_MV", "10"}}, 3000000);
    const auto whole = stream_fields(samples, 150, {1 << 30});
    ASSERT_GE(whole.size(), 15u);
    std::vector<Uint32> whole_pixels(static_cast<const Uint32 *>(surface->pixels),
                                     static_cast<const Uint32 *>(surface->pixels) + 800 * 600);
    std::mt19937 random(7);
    std::vector<int32_t> pieces;
    for (int i = 0; i < 1000; ++i)
        pieces.push_back(1 + static_cast<int32_t>(random() % 20000));
    for (const auto &sizes : {std::vector<int32_t>{1, 7, 16, 17, 4096}, pieces}) {
        SDL_FillRect(surface, nullptr, untouched);
        const auto pieced = stream_fields(samples, 150, sizes);
        ASSERT_EQ(pieced.size(), whole.size());
        for (size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(pieced[k].parity, whole[k].parity) << "field " << k;
            EXPECT_EQ(pieced[k].rows, whole[k].rows) << "field " << k;
            EXPECT_EQ(pieced[k].start, whole[k].start) << "field " << k;
        }
        EXPECT_EQ(std::memcmp(surface->pixels, whole_pixels.data(), whole_pixels.size() * 4), 0);
    }
}

TEST_F(TolerantLock, PictureLevelsComeFromTheSyncAmplitudeAndKeepTheBlackSteps) {
    // Gain 2: every level twice. Blanking at 0 V, black 7.5 IRE and white 100 IRE above it, of
    // 14.29 mV an IRE at twice the standard's levels.
    const auto blocks = simulated_runs(150, block_samples, {{"NTSCOPE_SIM_GAIN", "2"}}, 2);
    ASSERT_EQ(blocks.size(), 2u);
    const double counts_per_ire = 2 * 1000.0 / 140 * 32767 / 5000;
    // The levels are the lock's own: the program's, which the default picture draws with, stay.
    level_black = 1234;
    level_white = 5678;
    EXPECT_NE(parities(blocks, 150).back(), -1);
    const grey_levels &levels = lock->picture_levels;
    EXPECT_NEAR(levels.black, 7.5 * counts_per_ire, 256);
    EXPECT_NEAR(levels.white, 100 * counts_per_ire, 512);
    const int32_t measured_black = levels.black;
    lock->black_steps = 3; // Down three times
    tolerant_extractFrame(lock.get(), surface, blocks[0].data(), block_samples, 0);
    EXPECT_NEAR(levels.black, measured_black + 3 * 256, 128);
    lock->black_steps = -2;
    tolerant_extractFrame(lock.get(), surface, blocks[1].data(), block_samples, 0);
    EXPECT_NEAR(levels.black, measured_black - 2 * 256, 128);
    EXPECT_EQ(level_black, 1234);
    EXPECT_EQ(level_white, 5678);
}

// Signals composed pulse by pulse at 150 ns, every pulse at its exact place in time (a line is
// 423.7 samples), sync at −1792 and blanking at 0 as a terminated signal on the scope's scale.
constexpr int32_t dt = 150;
constexpr int16_t tip = -1792, blank = 0, grey = 2560;
constexpr double half_line = 63555.556 / 2 / dt;
constexpr int32_t line_sync = 31, equalising = 15, broad = 181;

struct composer {
    std::vector<int16_t> samples;
    std::vector<size_t> line_starts;
    double t = 0;

    // `low` samples at the tip from the present instant on, then `level` up to `length` later.
    void piece(int32_t low, int16_t level, double length) {
        const size_t start = samples.size();
        const size_t end = static_cast<size_t>(std::lround(t + length));
        for (size_t i = start; i < end; ++i)
            samples.push_back(i - start < static_cast<size_t>(low) ? tip : level);
        t += length;
    }
    void line(int16_t level = grey) {
        line_starts.push_back(samples.size());
        piece(line_sync, level, half_line);
        piece(0, level, half_line);
    }
    void lines(int n, int16_t level = grey) {
        for (int k = 0; k < n; ++k)
            line(level);
    }
    void halves(int n, int32_t low) {
        for (int k = 0; k < n; ++k)
            piece(low, blank, half_line);
    }
    // 6 equalising, 6 broad and 6 equalising pulses, the broad ones `shift` half lines late.
    void interval(double shift = 0) {
        halves(6, equalising);
        piece(0, blank, shift * half_line);
        halves(6, broad);
        halves(6, equalising);
        piece(0, blank, -shift * half_line);
    }
    // A frame from line 1: field 1 (parity 1) after a whole line, field 2 after a half one.
    void frame() {
        interval();
        lines(253);
        piece(line_sync, grey, half_line);
        interval();
        piece(0, blank, half_line);
        lines(253);
    }
};

// Feeds the samples to the end, collecting every field's parity.
std::vector<int32_t> all_fields(tolerant_lock *lock, SDL_Surface *surface,
                                const std::vector<int16_t> &samples) {
    std::vector<int32_t> found;
    int32_t at = 0;
    while (at < static_cast<int32_t>(samples.size())) {
        tolerant_field field;
        at += tolerant_feed(lock, surface, samples.data() + at,
                            static_cast<int32_t>(samples.size()) - at, 0, &field);
        if (field.parity >= 0)
            found.push_back(field.parity);
    }
    return found;
}

TEST_F(TolerantLock, GlitchesShorterThanMergedRunsDoNotCutAField) {
    composer c;
    c.lines(3);
    c.frame();
    c.frame();
    c.interval();
    c.lines(5);
    // Every line sync carries a 2-sample spike to blanking, every line a 2-sample drop to the tip.
    for (size_t start : c.line_starts) {
        c.samples[start + 14] = c.samples[start + 15] = blank;
        c.samples[start + 200] = c.samples[start + 201] = tip;
    }
    tolerant_start(lock.get(), dt);
    tolerant_measure(lock.get(), c.samples.data(), static_cast<int32_t>(c.samples.size()));
    tolerant_picture_levels(lock.get());
    // The first interval starts field 1; each later one completes the field before it.
    EXPECT_EQ(all_fields(lock.get(), surface, c.samples), (std::vector<int32_t>{1, 0, 1, 0}));
}

TEST_F(TolerantLock, AParityThatCannotBeToldGivesNoField) {
    // The broad pulses half a half line late: a quarter of a line off the grid on both sides.
    composer c;
    c.lines(3);
    c.interval(0.5);
    c.lines(253);
    c.piece(line_sync, grey, half_line);
    c.interval(0.5);
    c.piece(0, blank, half_line);
    c.lines(253);
    c.interval(0.5);
    c.lines(5);
    tolerant_start(lock.get(), dt);
    EXPECT_EQ(tolerant_extractFrame(lock.get(), surface, c.samples.data(),
                                    static_cast<int32_t>(c.samples.size()), 0),
              -1);
    EXPECT_EQ(lock->report.vertical_intervals, 3);
    EXPECT_EQ(lock->report.fields, 0);
}

TEST_F(TolerantLock, ABrokenFieldIsFollowedByTheNextInTheSameBlock) {
    // Field 1 cut by 200 us at the tip, then field 2 whole.
    composer c;
    c.lines(3);
    c.interval();
    c.lines(100);
    c.piece(static_cast<int32_t>(200000 / dt), blank, 200000.0 / dt + 2 * half_line);
    c.lines(152);
    c.piece(line_sync, grey, half_line);
    c.interval();
    c.piece(0, blank, half_line);
    c.lines(253);
    c.interval();
    c.lines(5);
    tolerant_start(lock.get(), dt);
    EXPECT_EQ(tolerant_extractFrame(lock.get(), surface, c.samples.data(),
                                    static_cast<int32_t>(c.samples.size()), 0),
              0);
    EXPECT_EQ(lock->report.fields, 1);
}

TEST_F(TolerantLock, AFieldWhoseNextIntervalComesEarlyOrLateIsBroken) {
    // Field 1's next vertical interval this many lines off its 262.5; field 2 whole after it.
    const struct {
        int lines_off;
        int32_t parity, broken;
    } cases[] = {{0, 1, 0}, {-17, 0, 1}, {17, 0, 1}, {-3, 0, 1}, {3, 0, 1}};
    for (const auto &k : cases) {
        composer c;
        c.lines(3);
        c.interval();
        c.lines(253 + k.lines_off);
        c.piece(line_sync, grey, half_line);
        c.interval();
        c.piece(0, blank, half_line);
        c.lines(253);
        c.interval();
        c.lines(5);
        *lock = tolerant_lock{};
        tolerant_start(lock.get(), dt);
        EXPECT_EQ(tolerant_extractFrame(lock.get(), surface, c.samples.data(),
                                        static_cast<int32_t>(c.samples.size()), 0),
                  k.parity)
            << k.lines_off << " lines off";
        EXPECT_EQ(lock->report.broken_fields, k.broken) << k.lines_off << " lines off";
    }
}

TEST_F(TolerantLock, LinesAreDrawnFromTheRawSamplesOnTheirRows) {
    // Each line of field 1 has a level of its own, so every row shows which line landed on it.
    composer c;
    c.lines(3);
    c.interval();
    for (int k = 0; k < 253; ++k)
        c.line(static_cast<int16_t>(256 * (k % 16 + 1)));
    c.piece(line_sync, grey, half_line);
    c.interval();
    c.lines(5);
    tolerant_start(lock.get(), dt);
    tolerant_measure(lock.get(), c.samples.data(), static_cast<int32_t>(c.samples.size()));
    lock->picture_levels = {0, 256 * 17};
    const std::vector<int32_t> found = all_fields(lock.get(), surface, c.samples);
    ASSERT_EQ(found, std::vector<int32_t>{1});
    const Uint32 *pixels = static_cast<const Uint32 *>(surface->pixels);
    // Row 0 holds the second line after the interval.
    for (int row = 0; row < 252; ++row)
        ASSERT_EQ(pixels[row * 800 + 100], grey_pixel_for({0, 256 * 17}, 256 * ((row + 1) % 16 + 1)))
            << "row " << row;
    // The even alignment starts each line at column 2, after the end of its sync pulse.
    EXPECT_EQ(pixels[1 * 800 + 1], untouched);
    EXPECT_NE(pixels[1 * 800 + 2], untouched);
}

} // namespace
