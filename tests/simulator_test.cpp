// The simulated oscilloscope measured against the NTSC-M signal and the scope's scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "capture/capture_file.h"
#include "ps2000_api.h"
#include "signal_measure.h"
#include "signal_blocks.h"

namespace {

// NTSC-M, in nanoseconds.
constexpr double line_ns = 63555.556;
// A broad pulse and its serration fill half a line: 27100 + 4700 is 31800 ns, against 31777.8 ns
// for half of line_ns. The tolerances below have to take in this rounding.
constexpr double line_sync_ns = 4700, equalizing_ns = 2300, broad_ns = 27100;
constexpr double serration_ns = 4700;
// Half of 525 lines. The odd half line is why one field's vertical interval follows a whole line
// and the next one's a half line.
constexpr double field_lines = 262.5;

// What tells a system's fields apart, in nanoseconds.
struct field_timing {
    // Lengths of the low pulses, except for line_ns, the full period, and serration_ns, the high
    // gap that follows a broad pulse.
    double line_ns, line_sync_ns, equalizing_ns, broad_ns, serration_ns;
    int pulses_per_group; // each vertical interval: equalising, broad, equalising pulses
    double field_lines;
    // From time 0, line 1's 0H, the first whole interval is field 2's: in NTSC it follows a half
    // line, in 625-line systems a whole one.
    bool first_after_half_line;
};
constexpr field_timing ntsc_m = {line_ns, line_sync_ns, equalizing_ns, broad_ns, serration_ns,
                                 6, field_lines, true};
// 625 lines of 64 µs, 50 fields a second; broad pulses of half a line less the serration.
constexpr field_timing system_625 = {64000, 4700, 2350, 32000 - 4700, 4700, 5, 312.5, false};

// Levels into 75 ohm, in millivolts.
constexpr double sync_tip_mv = -286, blanking_mv = 0, black_mv = 54, white_mv = 714;
// The 5 V range spans -5 V to +5 V, and 10000 mV over 256 codes make 39.0625 mV a step. This is
// the tolerance of the level tests.
constexpr double adc_step_mv = 10000.0 / 256;
// Just below the burst's troughs (−20 IRE): the converter's step from −5 to −4 lies at
// −24.6 IRE, where the edges pass 18 ns from their half-amplitude times.
constexpr int sync_slicing_level = -1280;

// Filled by collect, which has no other way to hand values to a test because the callback takes no
// user pointer. They keep growing until a test or helper clears them.
std::vector<int16_t> received;
int callbacks = 0;
int16_t last_overflow = 0;

// Takes the values from the first buffer alone and copies them before the callback returns.
void PS2000_CALL collect(int16_t **buffers, int16_t overflow, uint32_t, int16_t, int16_t,
                         uint32_t count) {
    ++callbacks;
    last_overflow = overflow;
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

void clear_settings() {
    // Every test here starts from this list. A variable that is missing from it would leak into
    // later tests unless the test that sets it also unsets it, as SimulatedReplay does for
    // NTSCOPE_SIM_LOOP and NTSCOPE_SIM_SILENT_AFTER.
    for (const char *v : {"NTSCOPE_SIM_SOURCE", "NTSCOPE_SIM_PACE", "NTSCOPE_SIM_GAIN",
                          "NTSCOPE_SIM_OFFSET_MV", "NTSCOPE_SIM_NOISE_MV", "NTSCOPE_SIM_SEED",
                          "NTSCOPE_SIM_REPORT", "NTSCOPE_SIM_HUM_MV", "NTSCOPE_SIM_HUM_HZ",
                          "NTSCOPE_SIM_BANDWIDTH_MHZ"})
        unsetenv(v);
}

// The value is the text handed to setenv, so the tests can pass malformed numbers as well as good
// ones.
struct sim_setting {
    const char *variable, *value;
};

// Opens a unit with the given settings (fast pace and the still card unless overridden), sets
// it up as the viewer does, and streams `count` values.
std::vector<int16_t> stream(uint32_t interval, int32_t unit, size_t count,
                            std::vector<sim_setting> settings = {}) {
    clear_settings();
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_SOURCE", "still", 1);
    // Applied after the defaults and with overwriting on, so a caller's pace or source replaces
    // the one above. If a variable is listed twice, the later entry wins.
    for (const auto &s : settings)
        setenv(s.variable, s.value, 1);
    received.clear();
    const int16_t handle = ps2000_open_unit();
    EXPECT_GT(handle, 0);
    // An EXPECT does not leave the function, and an ASSERT cannot be used in one that returns a
    // value. A failed open therefore returns an empty vector here instead of polling a bad handle.
    if (handle <= 0)
        return {};
    EXPECT_EQ(ps2000_set_channel(handle, PS2000_CHANNEL_A, 1, 1, PS2000_RANGE_5V), 1);
    EXPECT_EQ(ps2000_set_channel(handle, PS2000_CHANNEL_B, 0, 1, PS2000_RANGE_5V), 1);
    EXPECT_EQ(ps2000_set_trigger(handle, PS2000_TRIGGER_NONE, 0, 0, 0, 0), 1);
    EXPECT_EQ(ps2000_run_streaming_ns(handle, interval, unit, 1000000, 0, 1, 200000), 1);
    // There is no cap on polls, so this helper is for sources that keep delivering; run_once
    // further down is the one for runs that may end early.
    while (received.size() < count)
        EXPECT_EQ(ps2000_get_streaming_last_values(handle, collect), 1);
    ps2000_stop(handle);
    ps2000_close_unit(handle);
    // Drops what the last poll brought beyond `count`. Nothing depends on the surplus, since the
    // next call opens a new unit.
    received.resize(count);
    return received;
}

// The value `other` covers low runs of an unexpected length, and find_vertical_intervals also uses
// it for high runs.
enum class pulse { line_sync, equalizing, broad, other };

// Told apart by length, give or take a sample.
pulse kind_of_low(const field_timing &t, double ns, double dt) {
    // The slack grows with the sample interval and must keep the kinds apart. At 1000 ns it is
    // 1100 ns, so an equalizing pulse lies between 1200 and 3400 ns and a line sync between 3600
    // and 5800 ns. From about 1100 ns on, the two ranges would overlap.
    const double slack = dt + 100;
    if (std::fabs(ns - t.line_sync_ns) < slack)
        return pulse::line_sync;
    if (std::fabs(ns - t.equalizing_ns) < slack)
        return pulse::equalizing;
    if (std::fabs(ns - t.broad_ns) < slack)
        return pulse::broad;
    return pulse::other;
}

struct vertical_interval {
    // An index into the runs, not a sample number. The pulses of the interval are then at
    // first_run, first_run + 2 and so on, with the high runs between them.
    size_t first_run;           // index of the first equalizing pulse's low run
    bool after_half_line;       // field 2's interval begins after a half line
};

// Every complete vertical interval: n equalizing, n broad, n equalizing pulses, after a line
// sync and followed by one.
std::vector<vertical_interval> find_vertical_intervals(const std::vector<signal_run> &runs,
                                                       double interval, const field_timing &t) {
    // Run lengths are in samples, so they are turned into nanoseconds before the comparison.
    const auto kind = [&](const signal_run &r) {
        return r.high ? pulse::other : kind_of_low(t, r.length * interval, interval);
    };
    const int n = t.pulses_per_group;
    std::vector<vertical_interval> found;
    // Low and high runs alternate, so neighbouring pulses are two runs apart. The line sync before
    // is at i - 2, the 3n pulses take 6n runs, and the line sync after is at i + 6n; the bounds
    // keep all of these inside the vector. For NTSC, with n = 6, that last index is i + 36.
    for (size_t i = 2; i + 6 * n < runs.size(); ++i) {
        // Asking for a line sync just before also rejects the later equalizing pulses of the same
        // interval, so an interval is found once.
        if (kind(runs[i]) != pulse::equalizing || kind(runs[i - 2]) != pulse::line_sync)
            continue;
        bool pattern = kind(runs[i + 6 * n]) == pulse::line_sync;
        for (int k = 0; k < 3 * n; ++k) {
            // With n = 6, pulses 0 to 5 and 12 to 17 are equalizing and 6 to 11 are broad.
            const pulse expected = k < n || k >= 2 * n ? pulse::equalizing : pulse::broad;
            pattern = pattern && kind(runs[i + 2 * k]) == expected;
        }
        if (pattern)
            found.push_back({i, runs[i - 1].length * interval < t.line_ns * 0.75});
    }
    return found;
}

// The fields' vertical intervals, alternately after a whole and a half line, their pulses and
// spacing, and the ordinary lines between them.
void expect_field_timing(const std::vector<int16_t> &samples, double dt, const field_timing &t) {
    const std::vector<signal_run> runs = slice_runs(samples, sync_slicing_level);
    // Both ends of a run fall on whole samples, which can cost one interval. The other 40 ns are
    // for the pulse edges crossing the slicing level off their half-amplitude times.
    const double tolerance = dt + 40;
    const int n = t.pulses_per_group;

    const std::vector<vertical_interval> vis = find_vertical_intervals(runs, dt, t);
    // The interval under way at time 0 has no line sync before it and does not count. In NTSC the
    // complete ones start 262.5, 525, 787.5 and 1050 lines in, and the callers' 2.3 frames, or
    // 1207.5 lines, hold all four.
    ASSERT_GE(vis.size(), 4u);
    for (size_t v = 0; v < vis.size(); ++v) {
        const size_t i = vis[v].first_run;
        SCOPED_TRACE("vertical interval " + std::to_string(v));
        EXPECT_EQ(vis[v].after_half_line,
                  v > 0 ? !vis[v - 1].after_half_line : t.first_after_half_line)
            << "the fields alternate";
        EXPECT_NEAR(runs[i - 2].length * dt, t.line_sync_ns, tolerance);
        // Half a line less the sync that opens it: 31777.8 - 4700 = 27077.8 ns in NTSC.
        if (vis[v].after_half_line) {
            EXPECT_NEAR(runs[i - 1].length * dt, t.line_ns / 2 - t.line_sync_ns, tolerance);
        }
        for (int k = 0; k < 3 * n; ++k) {
            const signal_run &low = runs[i + 2 * k];
            // The nominal 27100 ns lies 22.2 ns above half an NTSC line less a serration, and the
            // extra 25 ns take that in. The high run after each broad pulse, the last one
            // included, must have the length of a serration.
            if (k >= n && k < 2 * n) {
                EXPECT_NEAR(low.length * dt, t.broad_ns, tolerance + 25) << "broad pulse " << k;
                EXPECT_NEAR(runs[i + 2 * k + 1].length * dt, t.serration_ns, tolerance)
                    << "serration " << k;
            } else {
                EXPECT_NEAR(low.length * dt, t.equalizing_ns, tolerance) << "equalizing " << k;
            }
        }
        if (v > 0) {
            // Both ends are falling edges of equalizing pulses, so a shift of the slicing point
            // cancels out. What remains is the rounding to whole samples, hence a tighter
            // tolerance than for the pulse lengths.
            const double spacing = (runs[i].start - runs[vis[v - 1].first_run].start) * dt;
            EXPECT_NEAR(spacing, t.field_lines * t.line_ns, dt + 1);
        }
    }

    // Between two intervals: ordinary lines, each with its line sync, a line period apart on
    // average.
    const size_t from = vis[0].first_run + 6 * n, to = vis[1].first_run;
    std::vector<int64_t> sync_starts;
    for (size_t i = from; i < to; ++i)
        if (!runs[i].high) {
            EXPECT_NEAR(runs[i].length * dt, t.line_sync_ns, tolerance);
            sync_starts.push_back(runs[i].start);
        }
    // An NTSC field of 262.5 lines less the 9 lines of its vertical interval leaves 253.5. Far
    // fewer would mean that syncs were missed.
    ASSERT_GT(sync_starts.size(), 250u);
    // N syncs enclose N - 1 periods. Rounding at the two ends adds up to less than a sample, and
    // spread over some 250 periods it stays below dt / 100, which is 1.5 ns at 150 ns.
    const double mean_period =
        (sync_starts.back() - sync_starts.front()) * dt / (sync_starts.size() - 1);
    EXPECT_NEAR(mean_period, t.line_ns, dt / 100);
}

struct rate_case {
    // The interval as the driver takes it, a number with its unit; interval_ns is the same time
    // for the arithmetic. One microsecond is {1, PS2000_TIME_UNIT_US, 1000}, and the two must
    // agree.
    uint32_t interval;
    int32_t unit;
    double interval_ns;
};

// Lets GoogleTest print the parameter readably when a case fails; without it the raw bytes of the
// struct would be shown.
std::ostream &operator<<(std::ostream &out, const rate_case &c) {
    return out << c.interval_ns << " ns";
}

class SimulatedSignal : public ::testing::TestWithParam<rate_case> {};

TEST_P(SimulatedSignal, TimingMatchesNtscM) {
    const rate_case rc = GetParam();
    const double dt = rc.interval_ns;
    // At 150 ns this is 511622 values. The fraction above two frames is needed for the fourth
    // vertical interval to be complete, with the line sync that closes it.
    const size_t two_frames = static_cast<size_t>(2.3 * 525 * line_ns / dt);
    expect_field_timing(stream(rc.interval, rc.unit, two_frames), dt, ntsc_m);
}

// The names at the end have no space, unlike the printed form above, because GoogleTest accepts
// only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Intervals, SimulatedSignal,
                         ::testing::Values(rate_case{75, PS2000_TIME_UNIT_NS, 75},
                                           rate_case{150, PS2000_TIME_UNIT_NS, 150},
                                           rate_case{1, PS2000_TIME_UNIT_US, 1000}),
                         [](const auto &info) {
                             return std::to_string(static_cast<int>(info.param.interval_ns)) +
                                    "ns";
                         });

// Levels, read at known places of the still test card: time 0 is line 1's 0H, the bars fill the
// upper half of the picture, white on the left and black on the right.
struct levels {
    double sync_tip, blanking, black, white; // mV
};

levels measure_levels(const std::vector<int16_t> &s, double dt) {
    auto at = [&](int line, double ns_after_0h) {
        return static_cast<int64_t>(((line - 1) * line_ns + ns_after_0h) / dt);
    };
    // Takes the most frequent value and not the mean, so a minority of other values in the span
    // does not shift the level.
    auto mv = [&](int line, double from_ns, double to_ns) {
        return most_frequent_value(s, at(line, from_ns), at(line, to_ns)) *
               millivolts_per_count;
    };
    // The sync span stays inside the 4700 ns pulse. The blanking span starts while the burst may
    // still be running, which the most frequent value tolerates. The spans for white and black are
    // the middle halves of the first and last eighth of the picture, about 11046 to 14337 ns and
    // 57119 to 60410 ns after 0H, clear of the bars' edges.
    const double picture_ns = 52655.6, picture_start_ns = 9400;
    return {mv(100, 1000, 3700), mv(15, 6000, 62000),
            mv(100, picture_start_ns + picture_ns * 14.5 / 16, picture_start_ns + picture_ns * 15.5 / 16),
            mv(100, picture_start_ns + picture_ns * 0.5 / 16, picture_start_ns + picture_ns * 1.5 / 16)};
}

TEST(SimulatedLevels, WithinOneConverterStepOfTheStandard) {
    const std::vector<int16_t> s = stream(150, PS2000_TIME_UNIT_NS, 120 * 424);
    const levels l = measure_levels(s, 150);
    EXPECT_NEAR(l.sync_tip, sync_tip_mv, adc_step_mv);
    EXPECT_NEAR(l.blanking, blanking_mv, adc_step_mv);
    EXPECT_NEAR(l.black, black_mv, adc_step_mv);
    EXPECT_NEAR(l.white, white_mv, adc_step_mv);
    for (int16_t v : s)
        ASSERT_EQ(v % 256, 0) << "every value is an 8-bit code times 256";
}

TEST(SimulatedLevels, GainAndOffsetActOnEveryLevel) {
    // The gain acts before the offset, and the third case can tell: white becomes 714 * 0.5 - 100
    // = 257 mV. The other order would give 307 mV, which is more than a converter step away.
    const struct {
        const char *gain, *offset;
        double scale, shift_mv;
    } cases[] = {{"2.0", "0", 2, 0},
                 {"1.0", "200", 1, 200},
                 {"0.5", "-100", 0.5, -100},
                 {"-1.0", "0", -1, 0}}; // inverted polarity
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("gain ") + c.gain + ", offset " + c.offset);
        const std::vector<int16_t> s =
            stream(150, PS2000_TIME_UNIT_NS, 120 * 424,
                   {{"NTSCOPE_SIM_GAIN", c.gain}, {"NTSCOPE_SIM_OFFSET_MV", c.offset}});
        const levels l = measure_levels(s, 150);
        EXPECT_NEAR(l.sync_tip, sync_tip_mv * c.scale + c.shift_mv, adc_step_mv);
        EXPECT_NEAR(l.blanking, blanking_mv * c.scale + c.shift_mv, adc_step_mv);
        EXPECT_NEAR(l.white, white_mv * c.scale + c.shift_mv, adc_step_mv);
    }
}

TEST(SimulatedLevels, InputsBeyondTheRangeClip) {
    // Ten times the signal puts white at 7.1 V; moved down by 3 V, the sync tip is at −5.9 V.
    const std::vector<int16_t> high =
        stream(150, PS2000_TIME_UNIT_NS, 120 * 424, {{"NTSCOPE_SIM_GAIN", "10"}});
    // The highest code is 127, and 127 * 256 = 32512, so a clipped value does not reach 32767. The
    // lowest code is -128, which gives the -32768 checked below.
    EXPECT_EQ(*std::max_element(high.begin(), high.end()), 32512);
    const std::vector<int16_t> low =
        stream(150, PS2000_TIME_UNIT_NS, 120 * 424,
               {{"NTSCOPE_SIM_GAIN", "10"}, {"NTSCOPE_SIM_OFFSET_MV", "-3000"}});
    EXPECT_EQ(*std::min_element(low.begin(), low.end()), -32768);
}

// Measured around 0 mV and not around the mean, so an offset would count as noise here. Use it
// with the default offset.
double rms_around_blanking(const std::vector<int16_t> &s, double dt) {
    // Lines 15 and 16 hold nothing but blanking after their burst.
    double sum = 0;
    int n = 0;
    // The span from 9000 to 62000 ns leaves out the burst after the sync and ends before the next
    // line's sync. At 150 ns the two lines give about 706 values.
    for (int line = 15; line <= 16; ++line)
        for (int64_t i = static_cast<int64_t>(((line - 1) * line_ns + 9000) / dt);
             i < static_cast<int64_t>(((line - 1) * line_ns + 62000) / dt); ++i) {
            const double mv = s[i] * millivolts_per_count;
            sum += mv * mv;
            ++n;
        }
    return std::sqrt(sum / n);
}

TEST(SimulatedHum, IsASineOfItsPeakAndFrequencyOnEveryLevel) {
    // A flat source shows the hum alone: 300 mV peak at 50 Hz, sampled every microsecond.
    const std::vector<int16_t> s =
        stream(1, PS2000_TIME_UNIT_US, 40000,
               {{"NTSCOPE_SIM_SOURCE", "flat"}, {"NTSCOPE_SIM_NOISE_MV", "0"},
                {"NTSCOPE_SIM_HUM_MV", "300"}, {"NTSCOPE_SIM_HUM_HZ", "50"}});
    // Should the open fail, the result is empty, and the loop below would pass without having
    // checked anything.
    ASSERT_EQ(s.size(), 40000u);
    for (size_t n = 0; n < s.size(); n += 250) {
        // With one value per microsecond, n * 1e-6 is the time in seconds. A cycle takes 20000
        // values, so the run holds two cycles, checked at 80 points each. The sine must start at
        // zero with the first value and reach 300 mV at value 5000.
        const double expected_mv = 300 * std::sin(2 * 3.14159265358979 * 50 * n * 1e-6);
        ASSERT_NEAR(s[n] * millivolts_per_count, expected_mv, adc_step_mv) << "sample " << n;
    }
}

TEST(SimulatedBandwidth, ALowPassTakesTheDepthOfShortPulses) {
    // At 0.1 MHz (a time constant of 1.6 us) a 2.3 us equalising pulse reaches about three
    // quarters of the sync's depth, a 4.7 us line sync nearly all of it.
    const auto lowest_mv = [](const std::vector<int16_t> &s, int from_line, int to_line) {
        const auto from = s.begin() + static_cast<long>((from_line - 1) * line_ns / 150);
        const auto to = s.begin() + static_cast<long>((to_line - 1) * line_ns / 150);
        return *std::min_element(from, to) * millivolts_per_count;
    };
    const std::vector<int16_t> sharp =
        stream(150, PS2000_TIME_UNIT_NS, 120 * 424, {{"NTSCOPE_SIM_NOISE_MV", "0"}});
    const std::vector<int16_t> slow =
        stream(150, PS2000_TIME_UNIT_NS, 120 * 424,
               {{"NTSCOPE_SIM_NOISE_MV", "0"}, {"NTSCOPE_SIM_BANDWIDTH_MHZ", "0.1"}});
    EXPECT_NEAR(lowest_mv(sharp, 1, 3), sync_tip_mv, adc_step_mv);
    // A pulse of length t reaches 1 - exp(-t / 1.59 us) of its depth: 0.76 for 2.3 us and 0.95 for
    // 4.7 us. That puts the equalizing pulses at about -217 mV, well over a step from the -286 mV
    // of the unfiltered signal.
    EXPECT_NEAR(lowest_mv(slow, 1, 3), 0.76 * sync_tip_mv, adc_step_mv);
    EXPECT_NEAR(lowest_mv(slow, 100, 101), 0.95 * sync_tip_mv, adc_step_mv);
    // Polls of 50,000 values join without a step: the low-pass settles before each.
    EXPECT_EQ(slow, stream(150, PS2000_TIME_UNIT_NS, 120 * 424,
                           {{"NTSCOPE_SIM_NOISE_MV", "0"}, {"NTSCOPE_SIM_BANDWIDTH_MHZ", "0.1"}}));
}

TEST(SimulatedNoise, RmsAndSeedDoWhatTheySay) {
    const auto quiet = stream(150, PS2000_TIME_UNIT_NS, 17 * 424, {{"NTSCOPE_SIM_NOISE_MV", "0"}});
    // Exactly zero is possible because blanking is 0 mV and falls on code 0, so there is no
    // rounding left over.
    EXPECT_EQ(rms_around_blanking(quiet, 150), 0.0);

    // 30 mV of noise through a 39 mV converter: 30 mV, plus the converter's own step/√12.
    const auto noisy = stream(150, PS2000_TIME_UNIT_NS, 17 * 424,
                              {{"NTSCOPE_SIM_NOISE_MV", "30"}, {"NTSCOPE_SIM_SEED", "7"}});
    // The two parts add as squares: 900 + 127.2 = 1027.2, whose root is 32.05 mV. With about 706
    // values the measured figure strays by some 3 percent, so 15 percent leaves ample room.
    const double expected = std::sqrt(30.0 * 30.0 + adc_step_mv * adc_step_mv / 12);
    EXPECT_NEAR(rms_around_blanking(noisy, 150), expected, 0.15 * expected);

    // Equality also needs both signals to begin at the same point. It holds because stream opens a
    // new unit each time and takes its first run.
    const auto again = stream(150, PS2000_TIME_UNIT_NS, 17 * 424,
                              {{"NTSCOPE_SIM_NOISE_MV", "30"}, {"NTSCOPE_SIM_SEED", "7"}});
    EXPECT_EQ(noisy, again);
    const auto other = stream(150, PS2000_TIME_UNIT_NS, 17 * 424,
                              {{"NTSCOPE_SIM_NOISE_MV", "30"}, {"NTSCOPE_SIM_SEED", "8"}});
    EXPECT_NE(noisy, other);
}

TEST(SimulatedPace, FastRunsStartAtDifferentPointsOfTheFrame) {
    clear_settings();
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_SOURCE", "still", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    std::vector<std::vector<int16_t>> blocks;
    // The runs share one open unit, since a newly opened one would begin at the same point again
    // and the blocks could not show the shift.
    for (int run = 0; run < 3; ++run) {
        received.clear();
        ASSERT_EQ(ps2000_run_streaming_ns(handle, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
        callbacks = 0;
        ps2000_get_streaming_last_values(handle, collect);
        EXPECT_EQ(callbacks, 1);
        EXPECT_GT(received.size(), 0u) << "a full-pace poll delivers at once";
        while (received.size() < 100000)
            ps2000_get_streaming_last_values(handle, collect);
        ps2000_stop(handle);
        blocks.push_back(received);
    }
    ps2000_close_unit(handle);
    EXPECT_NE(blocks[0], blocks[1]);
    EXPECT_NE(blocks[1], blocks[2]);
}

TEST(SimulatedPace, RealtimeDeliversAtTheWallClockRate) {
    clear_settings();
    setenv("NTSCOPE_SIM_SOURCE", "testcard", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    received.clear();
    // One value per microsecond makes the count directly comparable with elapsed_us. No pace is
    // set, so the unit keeps to the wall clock.
    ASSERT_EQ(ps2000_run_streaming_ns(handle, 1, PS2000_TIME_UNIT_US, 1000000, 0, 1, 200000), 1);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        ps2000_get_streaming_last_values(handle, collect);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double elapsed_us = std::chrono::duration<double, std::micro>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    ps2000_stop(handle);
    EXPECT_NEAR(static_cast<double>(received.size()), elapsed_us, 0.05 * elapsed_us);

    // Waiting longer than the overview buffer holds loses the oldest values and says so.
    received.clear();
    // 10000 values last 10 ms here. After a pause of 30 ms, about two thirds of what was made is
    // gone, and the poll returns exactly one full buffer.
    ASSERT_EQ(ps2000_run_streaming_ns(handle, 1, PS2000_TIME_UNIT_US, 1000000, 0, 1, 10000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ps2000_get_streaming_last_values(handle, collect);
    EXPECT_EQ(received.size(), 10000u);
    EXPECT_EQ(last_overflow, 1);
    ps2000_stop(handle);
    ps2000_close_unit(handle);
}

TEST(SimulatedSources, NoneFindsNoUnitAndSilentNeverDelivers) {
    clear_settings();
    setenv("NTSCOPE_SIM_SOURCE", "none", 1);
    // A result of 0 means that no unit was found, in contrast to the -1 of a refused setting.
    EXPECT_EQ(ps2000_open_unit(), 0);

    setenv("NTSCOPE_SIM_SOURCE", "silent", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    ASSERT_EQ(ps2000_run_streaming_ns(handle, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
    callbacks = 0;
    // At least 40 ms pass in these rounds, so a source that merely started late would still be
    // noticed.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ps2000_get_streaming_last_values(handle, collect), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(callbacks, 0);
    ps2000_stop(handle);
    ps2000_close_unit(handle);
}

TEST(SimulatedSources, Lines625HasItsOwnFieldTiming) {
    constexpr double dt = 150;
    // 1437.5 lines of 64 us, or 613333 values. As in NTSC, this is enough for the four vertical
    // intervals that expect_field_timing asks for.
    const size_t two_frames = static_cast<size_t>(2.3 * 625 * system_625.line_ns / dt);
    expect_field_timing(
        stream(150, PS2000_TIME_UNIT_NS, two_frames, {{"NTSCOPE_SIM_SOURCE", "lines625"}}), dt,
        system_625);
}

TEST(SimulatedSources, NoverticalHasOrdinaryLineSyncsOnly) {
    constexpr double dt = 150;
    const size_t two_frames = static_cast<size_t>(2.3 * 525 * line_ns / dt);
    const std::vector<signal_run> runs = slice_runs(
        stream(150, PS2000_TIME_UNIT_NS, two_frames, {{"NTSCOPE_SIM_SOURCE", "novertical"}}),
        sync_slicing_level);
    std::vector<int64_t> sync_starts;
    for (const signal_run &r : runs)
        if (!r.high) {
            // Every low run has to be a line sync, so a single equalizing or broad pulse anywhere
            // ends the test.
            ASSERT_NEAR(r.length * dt, line_sync_ns, dt + 40) << "low run at " << r.start;
            sync_starts.push_back(r.start);
        }
    ASSERT_GT(sync_starts.size(), 1000u);
    // A line is 423.7 values long, so the gaps are 423 or 424 values, which is 63450 or 63600 ns.
    // Both lie within one interval of the true period, while a missing sync would double the gap.
    for (size_t i = 1; i < sync_starts.size(); ++i)
        ASSERT_NEAR((sync_starts[i] - sync_starts[i - 1]) * dt, line_ns, dt + 1) << "line " << i;
}

TEST(SimulatedSources, FlatIsOneLevelThatOnlyTheOffsetMoves) {
    // 0 V whatever the gain; 500 mV is 12.8 converter steps, read as step 13.
    const struct {
        const char *gain, *offset;
        int16_t value;
    } cases[] = {{"1", "0", 0}, {"-10", "0", 0}, {"1", "500", 13 * 256}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("gain ") + c.gain + ", offset " + c.offset);
        const std::vector<int16_t> s =
            stream(150, PS2000_TIME_UNIT_NS, 600000,
                   {{"NTSCOPE_SIM_SOURCE", "flat"}, {"NTSCOPE_SIM_NOISE_MV", "0"},
                    {"NTSCOPE_SIM_GAIN", c.gain}, {"NTSCOPE_SIM_OFFSET_MV", c.offset}});
        ASSERT_EQ(s.size(), 600000u);
        // Every value must be the same code, so the noise is set to 0 above. The 600000 values
        // last 90 ms, more than two frames, so a sync or picture anywhere in a frame would show.
        EXPECT_EQ(std::count(s.begin(), s.end(), c.value), 600000);
    }
}

TEST(SimulatedSettings, MalformedValuesFailTheOpenNamingVariableAndValue) {
    // Each row is one setting that has to be refused alone. -10.5 lies just outside the range for
    // the gain, while the flat source test above uses -10 with success. 18446744073709551616 is
    // 2^64, the first number a 64-bit seed cannot hold.
    const sim_setting bad[] = {
        {"NTSCOPE_SIM_SOURCE", "camera"}, {"NTSCOPE_SIM_SOURCE", ""},
        {"NTSCOPE_SIM_PACE", "slow"},     {"NTSCOPE_SIM_GAIN", "abc"},
        {"NTSCOPE_SIM_GAIN", "-10.5"},    {"NTSCOPE_SIM_GAIN", "1e400"},
        {"NTSCOPE_SIM_GAIN", "nan"},      {"NTSCOPE_SIM_GAIN", " 1"},
        {"NTSCOPE_SIM_OFFSET_MV", "5mV"}, {"NTSCOPE_SIM_NOISE_MV", "-2"},
        {"NTSCOPE_SIM_SEED", "-1"},       {"NTSCOPE_SIM_SEED", "1.5"},
        {"NTSCOPE_SIM_SEED", "18446744073709551616"},
        {"NTSCOPE_SIM_REPORT", ""},
        {"NTSCOPE_SIM_HUM_MV", "-1"},     {"NTSCOPE_SIM_HUM_MV", "lots"},
        {"NTSCOPE_SIM_HUM_HZ", "0"},      {"NTSCOPE_SIM_HUM_HZ", "60Hz"},
        {"NTSCOPE_SIM_BANDWIDTH_MHZ", "0"}, {"NTSCOPE_SIM_BANDWIDTH_MHZ", "fast"},
    };
    for (const auto &b : bad) {
        clear_settings();
        setenv(b.variable, b.value, 1);
        // Capturing has to start before the open, which writes the message, and has to be ended in
        // each round, because GoogleTest allows one capture of stderr at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ps2000_open_unit(), -1) << b.variable << "=" << b.value;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(b.variable) + "='" + b.value + "'"), std::string::npos)
            << err;
        EXPECT_NE(err.find("expected"), std::string::npos) << err;
    }
    clear_settings();
}

TEST(SimulatedSetup, RefusesWhatItDoesNotModel) {
    clear_settings();
    const int16_t h = ps2000_open_unit();
    ASSERT_GT(h, 0);
    // Filling the array makes the calls, in the order of the rows and on one unit; the loop
    // afterwards checks the stored results. The refused calls must leave the unit usable for the
    // rows that follow.
    const struct {
        const char *what;
        int16_t result;
    } refused[] = {
        {"channel B on", ps2000_set_channel(h, PS2000_CHANNEL_B, 1, 1, PS2000_RANGE_5V)},
        {"range 7", ps2000_set_channel(h, PS2000_CHANNEL_A, 1, 1, 7)},
        {"AC coupling", ps2000_set_channel(h, PS2000_CHANNEL_A, 1, 0, PS2000_RANGE_5V)},
        {"channel 2", ps2000_set_channel(h, 2, 1, 1, PS2000_RANGE_5V)},
        {"trigger on A", ps2000_set_trigger(h, 0, 0, 0, 0, 0)},
        {"milliseconds", ps2000_run_streaming_ns(h, 1, 4, 1000000, 0, 1, 200000)},
        {"interval 0", ps2000_run_streaming_ns(h, 0, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000)},
        {"aggregates", ps2000_run_streaming_ns(h, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 2, 200000)},
        {"wrong handle", ps2000_set_trigger(static_cast<int16_t>(h + 1), 5, 0, 0, 0, 0)},
    };
    for (const auto &r : refused)
        EXPECT_EQ(r.result, 0) << r.what;
    ps2000_close_unit(h);
}

} // namespace

namespace {

// Collects `count` values of one run at full pace.
std::vector<int16_t> run_once(int16_t handle, uint32_t interval, size_t count) {
    received.clear();
    EXPECT_EQ(ps2000_run_streaming_ns(handle, interval, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
    // A replay can run dry, so the number of polls is limited and the result may be shorter than
    // `count`. stream has no such limit.
    for (int polls = 0; received.size() < count && polls < 1000; ++polls)
        ps2000_get_streaming_last_values(handle, collect);
    ps2000_stop(handle);
    if (received.size() > count)
        received.resize(count);
    return received;
}

// Plays a file of known values through the simulator. The file stays in memory as well, so the
// expected result of a run is a plain slice of it.
class SimulatedReplay : public ::testing::Test {
protected:
    void SetUp() override {
        clear_settings();
        // clear_settings does not cover these two, so they are removed here and again in TearDown.
        unsetenv("NTSCOPE_SIM_LOOP");
        unsetenv("NTSCOPE_SIM_SILENT_AFTER");
        // The process number keeps test processes that run at the same time from sharing, or
        // deleting, one another's file.
        path = testing::TempDir() + "ntscope-replay-" + std::to_string(getpid()) + ".wav";
        file.resize(1200000);
        // The steps repeat after 251 values, which does not divide the run lengths. A wrap at the
        // end is visible too: the last value is step 219, and the next one must be step 0 instead
        // of 220.
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<int16_t>(static_cast<int>(i % 251) * 256 - 32768);
        capture_writer w;
        std::string error;
        ASSERT_TRUE(open_capture(path, 150, true, &w, &error)) << error;
        ASSERT_TRUE(write_capture(&w, file.data(), static_cast<uint32_t>(file.size()), &error));
        // The file is closed before the test opens the unit, so the simulator finds a complete
        // capture.
        ASSERT_TRUE(close_capture(&w, &error)) << error;
        setenv("NTSCOPE_SIM_SOURCE", ("file:" + path).c_str(), 1);
        setenv("NTSCOPE_SIM_PACE", "fast", 1);
    }
    void TearDown() override {
        std::remove(path.c_str());
        unsetenv("NTSCOPE_SIM_LOOP");
        unsetenv("NTSCOPE_SIM_SILENT_AFTER");
        clear_settings();
    }
    std::vector<int16_t> slice(size_t from, size_t to) const {
        return std::vector<int16_t>(file.begin() + static_cast<long>(from),
                                    file.begin() + static_cast<long>(to));
    }

    std::string path;
    std::vector<int16_t> file;
};

TEST_F(SimulatedReplay, RunsFollowEachOtherWithoutGapAndWrapAtTheEnd) {
    // Front-end settings do not apply: the file is already what a scope reported.
    setenv("NTSCOPE_SIM_GAIN", "2", 1);
    setenv("NTSCOPE_SIM_NOISE_MV", "50", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(run_once(handle, 150, 500000), slice(0, 500000));
    EXPECT_EQ(run_once(handle, 150, 500000), slice(500000, 1000000));
    // After two runs 200000 values are left, so the third one crosses the end within the run. The
    // expected result joins the tail of the file to its start.
    EXPECT_EQ(run_once(handle, 150, 500000), slice(1000000, 1200000) + slice(0, 300000));
    ps2000_close_unit(handle);
}

TEST_F(SimulatedReplay, StopsAtTheEndWhenNotLooping) {
    setenv("NTSCOPE_SIM_LOOP", "no", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(run_once(handle, 150, 1000000), slice(0, 1000000));
    // The first run leaves 200000 values, so the end is reached in the captured run. Comparing the
    // whole text also shows that the message is not repeated by later polls.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_once(handle, 150, 500000), slice(1000000, 1200000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: the end of " + path + " is reached after 1200000 samples\n");
    ps2000_close_unit(handle);
}

TEST_F(SimulatedReplay, AnotherIntervalDeliversNothingAndSaysWhy) {
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    testing::internal::CaptureStderr();
    // The file was written with 150 ns between values. Asked for 75 ns, the run starts but
    // delivers nothing, and run_once gives up after its limit of polls.
    EXPECT_TRUE(run_once(handle, 75, 1000).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: " + path +
                  " holds samples every 150 ns, but streaming was asked for every 75 ns: "
                  "nothing is delivered\n");
    ps2000_close_unit(handle);
}

TEST_F(SimulatedReplay, ABadFileFailsTheOpenNamingIt) {
    setenv("NTSCOPE_SIM_SOURCE", ("file:" + path + ".missing").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ps2000_open_unit(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: " + path + ".missing: No such file or directory\n");
}

TEST_F(SimulatedReplay, GoesSilentAfterTheGivenNumberOfValues) {
    setenv("NTSCOPE_SIM_SILENT_AFTER", "123456", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    // The limit falls inside a block, so the last delivery must be cut to the exact value, 123456.
    EXPECT_EQ(run_once(handle, 150, 500000), slice(0, 123456));
    ps2000_close_unit(handle);
}

std::string contents_of(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SimulatedReport, KeepsTheCountOfRunsServedFromOpenToClose) {
    const std::string path =
        testing::TempDir() + "ntscope-report-" + std::to_string(getpid()) + ".txt";
    clear_settings();
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_REPORT", path.c_str(), 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    // The report exists from the open on, with zero counts, before a run has started.
    EXPECT_EQ(contents_of(path), "runs 0\nsamples 0\nlost 0\n");
    for (int run = 0; run < 3; ++run)
        run_once(handle, 150, 100000);
    // The count is of values delivered, so it would exceed 300000 if run_once had cut off a
    // surplus.
    EXPECT_EQ(contents_of(path), "runs 3\nsamples 300000\nlost 0\n");
    ps2000_close_unit(handle);
    EXPECT_EQ(contents_of(path), "runs 3\nsamples 300000\nlost 0\n");

    // Under a file, nothing can be created.
    const std::string nowhere = path + "/report.txt";
    setenv("NTSCOPE_SIM_REPORT", nowhere.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ps2000_open_unit(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: NTSCOPE_SIM_REPORT='" + nowhere +
                  "' cannot be written (Not a directory): expected the path of a file the "
                  "simulator may create\n");
    std::remove(path.c_str());
    clear_settings();
}

} // namespace
