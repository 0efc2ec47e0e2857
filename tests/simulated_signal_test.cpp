// The simulated oscilloscope's signal measured against the NTSC-M signal and the scope's scale:
// timing, levels, gain and offset, clipping, noise, hum, bandwidth, and the other sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "ps2000_api.h"
#include "signal_measure.h"
#include "simulated_scope.h"

namespace {

// NTSC-M, in nanoseconds.
constexpr double line_ns = 63555.556;
constexpr double line_sync_ns = 4700, equalizing_ns = 2300, broad_ns = 27100;
constexpr double serration_ns = 4700;
constexpr double field_lines = 262.5;

// What tells a system's fields apart, in nanoseconds.
struct field_timing {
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
constexpr double adc_step_mv = 10000.0 / 256;
// Just below the burst's troughs (−20 IRE): the converter's step from −5 to −4 lies at
// −24.6 IRE, where the edges pass 18 ns from their half-amplitude times.
constexpr int sync_slicing_level = -1280;

// `count` values of one run of the still card at full pace, these settings on top, the unit set
// up as the viewer sets it up.
std::vector<int16_t> stream(uint32_t interval, int32_t unit, size_t count,
                            const std::vector<sim_setting> &settings = {}) {
    const std::vector<int16_t> s = simulated_samples(
        unit == PS2000_TIME_UNIT_US ? interval * 1000 : interval, count, settings);
    EXPECT_EQ(s.size(), count);
    return s;
}

enum class pulse { line_sync, equalizing, broad, other };

// Told apart by length, give or take a sample.
pulse kind_of_low(const field_timing &t, double ns, double dt) {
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
    size_t first_run;           // index of the first equalizing pulse's low run
    bool after_half_line;       // field 2's interval begins after a half line
};

// Every complete vertical interval: n equalizing, n broad, n equalizing pulses, after a line
// sync and followed by one.
std::vector<vertical_interval> find_vertical_intervals(const std::vector<signal_run> &runs,
                                                       double interval, const field_timing &t) {
    const auto kind = [&](const signal_run &r) {
        return r.high ? pulse::other : kind_of_low(t, r.length * interval, interval);
    };
    const int n = t.pulses_per_group;
    std::vector<vertical_interval> found;
    for (size_t i = 2; i + 6 * n < runs.size(); ++i) {
        if (kind(runs[i]) != pulse::equalizing || kind(runs[i - 2]) != pulse::line_sync)
            continue;
        bool pattern = kind(runs[i + 6 * n]) == pulse::line_sync;
        for (int k = 0; k < 3 * n; ++k) {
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
    const double tolerance = dt + 40;
    const int n = t.pulses_per_group;

    const std::vector<vertical_interval> vis = find_vertical_intervals(runs, dt, t);
    ASSERT_GE(vis.size(), 4u);
    for (size_t v = 0; v < vis.size(); ++v) {
        const size_t i = vis[v].first_run;
        SCOPED_TRACE("vertical interval " + std::to_string(v));
        EXPECT_EQ(vis[v].after_half_line,
                  v > 0 ? !vis[v - 1].after_half_line : t.first_after_half_line)
            << "the fields alternate";
        EXPECT_NEAR(runs[i - 2].length * dt, t.line_sync_ns, tolerance);
        if (vis[v].after_half_line) {
            EXPECT_NEAR(runs[i - 1].length * dt, t.line_ns / 2 - t.line_sync_ns, tolerance);
        }
        for (int k = 0; k < 3 * n; ++k) {
            const signal_run &low = runs[i + 2 * k];
            if (k >= n && k < 2 * n) {
                EXPECT_NEAR(low.length * dt, t.broad_ns, tolerance + 25) << "broad pulse " << k;
                EXPECT_NEAR(runs[i + 2 * k + 1].length * dt, t.serration_ns, tolerance)
                    << "serration " << k;
            } else {
                EXPECT_NEAR(low.length * dt, t.equalizing_ns, tolerance) << "equalizing " << k;
            }
        }
        if (v > 0) {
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
    ASSERT_GT(sync_starts.size(), 250u);
    const double mean_period =
        (sync_starts.back() - sync_starts.front()) * dt / (sync_starts.size() - 1);
    EXPECT_NEAR(mean_period, t.line_ns, dt / 100);
}

struct rate_case {
    uint32_t interval;
    int32_t unit;
    double interval_ns;
};

std::ostream &operator<<(std::ostream &out, const rate_case &c) {
    return out << c.interval_ns << " ns";
}

class SimulatedSignal : public ::testing::TestWithParam<rate_case> {};

TEST_P(SimulatedSignal, TimingMatchesNtscM) {
    const rate_case rc = GetParam();
    const double dt = rc.interval_ns;
    const size_t two_frames = static_cast<size_t>(2.3 * 525 * line_ns / dt);
    expect_field_timing(stream(rc.interval, rc.unit, two_frames), dt, ntsc_m);
}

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
    auto mv = [&](int line, double from_ns, double to_ns) {
        return most_frequent_value(s, at(line, from_ns), at(line, to_ns)) *
               millivolts_per_count;
    };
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
    EXPECT_EQ(*std::max_element(high.begin(), high.end()), 32512);
    const std::vector<int16_t> low =
        stream(150, PS2000_TIME_UNIT_NS, 120 * 424,
               {{"NTSCOPE_SIM_GAIN", "10"}, {"NTSCOPE_SIM_OFFSET_MV", "-3000"}});
    EXPECT_EQ(*std::min_element(low.begin(), low.end()), -32768);
}

double rms_around_blanking(const std::vector<int16_t> &s, double dt) {
    // Lines 15 and 16 hold nothing but blanking after their burst.
    double sum = 0;
    int n = 0;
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
    ASSERT_EQ(s.size(), 40000u);
    for (size_t n = 0; n < s.size(); n += 250) {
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
    EXPECT_NEAR(lowest_mv(slow, 1, 3), 0.76 * sync_tip_mv, adc_step_mv);
    EXPECT_NEAR(lowest_mv(slow, 100, 101), 0.95 * sync_tip_mv, adc_step_mv);
    // Polls of 50,000 values join without a step: the low-pass settles before each.
    EXPECT_EQ(slow, stream(150, PS2000_TIME_UNIT_NS, 120 * 424,
                           {{"NTSCOPE_SIM_NOISE_MV", "0"}, {"NTSCOPE_SIM_BANDWIDTH_MHZ", "0.1"}}));
}

TEST(SimulatedNoise, RmsAndSeedDoWhatTheySay) {
    const auto quiet = stream(150, PS2000_TIME_UNIT_NS, 17 * 424, {{"NTSCOPE_SIM_NOISE_MV", "0"}});
    EXPECT_EQ(rms_around_blanking(quiet, 150), 0.0);

    // 30 mV of noise through a 39 mV converter: 30 mV, plus the converter's own step/√12.
    const auto noisy = stream(150, PS2000_TIME_UNIT_NS, 17 * 424,
                              {{"NTSCOPE_SIM_NOISE_MV", "30"}, {"NTSCOPE_SIM_SEED", "7"}});
    const double expected = std::sqrt(30.0 * 30.0 + adc_step_mv * adc_step_mv / 12);
    EXPECT_NEAR(rms_around_blanking(noisy, 150), expected, 0.15 * expected);

    const auto again = stream(150, PS2000_TIME_UNIT_NS, 17 * 424,
                              {{"NTSCOPE_SIM_NOISE_MV", "30"}, {"NTSCOPE_SIM_SEED", "7"}});
    EXPECT_EQ(noisy, again);
    const auto other = stream(150, PS2000_TIME_UNIT_NS, 17 * 424,
                              {{"NTSCOPE_SIM_NOISE_MV", "30"}, {"NTSCOPE_SIM_SEED", "8"}});
    EXPECT_NE(noisy, other);
}

TEST(SimulatedSources, Lines625HasItsOwnFieldTiming) {
    constexpr double dt = 150;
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
            ASSERT_NEAR(r.length * dt, line_sync_ns, dt + 40) << "low run at " << r.start;
            sync_starts.push_back(r.start);
        }
    ASSERT_GT(sync_starts.size(), 1000u);
    for (size_t i = 1; i < sync_starts.size(); ++i)
        ASSERT_NEAR((sync_starts[i] - sync_starts[i - 1]) * dt, line_ns, dt + 1) << "line " << i;
}

TEST(SimulatedSources, FlatIsOneLevelThatOnlyTheOffsetMoves) {
    // 0 V whatever the gain; 500 mV is 12.8 converter steps, read as step 13; ±4950 mV,
    // 126.7 steps of 10 V / 256, is step ±127 (a scale off by one code in 256 reads 126).
    const struct {
        const char *gain, *offset;
        int16_t value;
    } cases[] = {{"1", "0", 0},           {"-10", "0", 0},
                 {"1", "500", 13 * 256},  {"1", "4950", 127 * 256},
                 {"1", "-4950", -127 * 256}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("gain ") + c.gain + ", offset " + c.offset);
        const std::vector<int16_t> s =
            stream(150, PS2000_TIME_UNIT_NS, 600000,
                   {{"NTSCOPE_SIM_SOURCE", "flat"}, {"NTSCOPE_SIM_NOISE_MV", "0"},
                    {"NTSCOPE_SIM_GAIN", c.gain}, {"NTSCOPE_SIM_OFFSET_MV", c.offset}});
        ASSERT_EQ(s.size(), 600000u);
        EXPECT_EQ(std::count(s.begin(), s.end(), c.value), 600000);
    }
}

} // namespace
