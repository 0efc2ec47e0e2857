// The simulated scope's time base against a real source's deviations: the line rate off, a
// non-interlaced scan, jitter, wow, the head switch and dropouts, each measured on its signal
// from the 0Hs' half-amplitude crossings and held against the independent generator's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "independent_ntsc.h"
#include "line_timing.h"
#include "ps2000_api.h"
#include "settings_environment.h"
#include "simulated_scope.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// The published line period, 63.5556 µs.
constexpr double standard_line_ns = 63555.556;

// `count` samples of the still card at interval_ns, from the signal's time 0, without noise
// unless the settings bring some.
std::vector<int16_t> simulated(uint32_t interval_ns, size_t count,
                               std::vector<sim_setting> settings) {
    settings.insert(settings.begin(), {"NTSCOPE_SIM_NOISE_MV", "0"});
    std::vector<int16_t> s = simulated_samples(interval_ns, count, settings);
    EXPECT_EQ(s.size(), count);
    return s;
}

std::vector<int16_t> independent(independent_ntsc_options o, double interval_ns, size_t count) {
    o.interval_ns = interval_ns;
    return independent_ntsc_block(o, count);
}

size_t samples_for_lines(double lines, double interval_ns) {
    return static_cast<size_t>(lines * standard_line_ns / interval_ns);
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

double mean_line_sync_width(const std::vector<sync_pulse> &pulses) {
    double sum = 0;
    int n = 0;
    for (const sync_pulse &p : pulses)
        if (p.kind == pulse_kind::line_sync) {
            sum += p.width_ns;
            ++n;
        }
    return n ? sum / n : 0;
}

// --- the line rate

class LineRate : public ::testing::TestWithParam<double> {};

TEST_P(LineRate, ScalesTheLinePeriodAndItsPulsesByThePpm) {
    const double ppm = GetParam();
    const double dt = 75;
    const size_t count = samples_for_lines(600, dt);
    const std::vector<sync_pulse> clean = find_sync_pulses(simulated(75, count, {}), dt);
    const std::vector<sync_pulse> sim = find_sync_pulses(
        simulated(75, count, {{"NTSCOPE_SIM_LINE_PPM", number(ppm)}}), dt);
    independent_ntsc_options o;
    o.line_ppm = ppm;
    const std::vector<sync_pulse> other = find_sync_pulses(independent(o, dt, count), dt);

    const double expected = standard_line_ns / (1 + ppm * 1e-6);
    const line_fit sim_fit = fit_lines(sim), other_fit = fit_lines(other);
    ASSERT_GT(sim_fit.at_ns.size(), 500u);
    ASSERT_GT(other_fit.at_ns.size(), 500u);
    EXPECT_NEAR(sim_fit.period_ns, expected, expected * 1e-6) << "within 1 ppm";
    EXPECT_NEAR(other_fit.period_ns, expected, expected * 1e-6);
    EXPECT_NEAR(sim_fit.period_ns, other_fit.period_ns, expected * 0.2e-6)
        << "the two generators agree";
    // The pulses scale with the line, as a console's do.
    EXPECT_NEAR(mean_line_sync_width(sim) - mean_line_sync_width(clean),
                4700 / (1 + ppm * 1e-6) - 4700, 10);
}

INSTANTIATE_TEST_SUITE_P(Ppm, LineRate,
                         ::testing::Values(-50000, -30000, -700, 300, 700, 10000, 30000, 50000),
                         [](const auto &info) {
                             const double ppm = info.param;
                             return (ppm < 0 ? "minus" : "plus") +
                                    std::to_string(static_cast<int>(std::fabs(ppm)));
                         });

// --- the scan

struct scan_case {
    const char *scan;
    double ppm;
};

std::ostream &operator<<(std::ostream &out, const scan_case &c) {
    return out << c.scan << " at " << c.ppm << " ppm";
}

class Scan : public ::testing::TestWithParam<scan_case> {};

// The vertical intervals' spacing and kind, in lines measured on the signal itself.
void expect_scan(const std::vector<int16_t> &samples, double dt, bool progressive,
                 const char *who) {
    SCOPED_TRACE(who);
    const std::vector<sync_pulse> pulses = find_sync_pulses(samples, dt);
    const line_fit fit = fit_lines(pulses);
    const std::vector<vertical_interval_start> vis = find_vertical_intervals(pulses, fit.period_ns);
    ASSERT_GE(vis.size(), 4u);
    for (size_t v = 0; v < vis.size(); ++v) {
        SCOPED_TRACE("vertical interval " + std::to_string(v));
        // Field 1's interval follows a whole line, field 2's the half line; a non-interlaced
        // source sends field 1's every time.
        const bool field_2 = !progressive && v % 2 == 0; // time 0 is field 1's interval
        EXPECT_NEAR(vis[v].lines_after_last_line_sync, field_2 ? 0.5 : 1.0, 0.01);
        if (v > 0) {
            EXPECT_NEAR((vis[v].first_equalizing_ns - vis[v - 1].first_equalizing_ns) /
                            fit.period_ns,
                        progressive ? 262.0 : 262.5, 0.002);
        }
    }
}

TEST_P(Scan, FieldsAreSpacedAndShapedAsTheScanSays) {
    const scan_case c = GetParam();
    const bool progressive = std::string(c.scan) == "progressive";
    const double dt = 150;
    const size_t count = samples_for_lines(4.3 * 262.5, dt);
    expect_scan(simulated(150, count,
                          {{"NTSCOPE_SIM_SCAN", c.scan}, {"NTSCOPE_SIM_LINE_PPM", number(c.ppm)}}),
                dt, progressive, "simulated");
    independent_ntsc_options o;
    o.progressive = progressive;
    o.line_ppm = c.ppm;
    expect_scan(independent(o, dt, count), dt, progressive, "independent");
}

INSTANTIATE_TEST_SUITE_P(Scans, Scan,
                         ::testing::Values(scan_case{"interlaced", 0}, scan_case{"progressive", 0},
                                           scan_case{"progressive", 700},
                                           scan_case{"progressive", -10000},
                                           scan_case{"interlaced", 30000}),
                         [](const auto &info) {
                             return std::string(info.param.scan) + "_" +
                                    (info.param.ppm < 0 ? "minus" : "plus") +
                                    std::to_string(static_cast<int>(std::fabs(info.param.ppm)));
                         });

TEST(Scan, ProgressiveRepeatsField1sPictureLinesInEveryField) {
    // Every field of 262 lines is the same: the signal one field on is the signal now.
    const double dt = 100;
    const size_t field = samples_for_lines(262, dt); // 262 lines of 63555.56 ns: 166515.56 samples
    const std::vector<int16_t> s = simulated(100, 11 * field, {{"NTSCOPE_SIM_SCAN", "progressive"}});
    // Whole numbers of samples fall on the same places of the field every 9 fields (1 498 640
    // samples = 9 fields exactly).
    const size_t nine_fields = 1498640;
    ASSERT_GT(s.size(), nine_fields + field);
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + static_cast<long>(field),
                           s.begin() + static_cast<long>(nine_fields)));
    // And field 1's picture lines are there: the interlaced signal's line 100 is the
    // progressive one's, of the same field 1.
    const std::vector<int16_t> interlaced = simulated(100, field, {});
    const size_t line_100 = static_cast<size_t>(99 * standard_line_ns / dt) + 1;
    EXPECT_TRUE(std::equal(s.begin() + static_cast<long>(line_100),
                           s.begin() + static_cast<long>(line_100 + 600),
                           interlaced.begin() + static_cast<long>(line_100)));
}

// --- jitter

class Jitter : public ::testing::TestWithParam<double> {};

TEST_P(Jitter, DisplacesEachLineOnItsOwnByTheRms) {
    const double rms_ns = GetParam();
    const double dt = 75;
    const size_t count = samples_for_lines(1100, dt);
    const auto measured = [&](const std::vector<int16_t> &s) { return fit_lines(find_sync_pulses(s, dt)); };
    // The measurement's own spread on a perfect time base, taken out in quadrature.
    const double floor = rms(measured(simulated(75, count, {})).residual_ns);
    const double other_floor = rms(measured(independent({}, dt, count)).residual_ns);
    EXPECT_LT(floor, 15.0);

    const line_fit sim = measured(simulated(75, count, {{"NTSCOPE_SIM_JITTER_NS", number(rms_ns)}}));
    independent_ntsc_options o;
    o.jitter_ns = rms_ns;
    const line_fit other = measured(independent(o, dt, count));
    const double sim_rms = std::sqrt(std::pow(rms(sim.residual_ns), 2) - floor * floor);
    const double other_rms =
        std::sqrt(std::pow(rms(other.residual_ns), 2) - other_floor * other_floor);
    ASSERT_GT(sim.at_ns.size(), 900u);
    EXPECT_NEAR(sim_rms, rms_ns, 0.08 * rms_ns);
    EXPECT_NEAR(other_rms, rms_ns, 0.08 * rms_ns);
    EXPECT_NEAR(sim_rms, other_rms, 0.1 * rms_ns) << "the two generators agree";
    // Independent from line to line: a difference of two lines spreads √2 times as far.
    EXPECT_NEAR(rms_of_line_to_line_differences(sim) / rms(sim.residual_ns), std::sqrt(2.0), 0.12);
    EXPECT_NEAR(rms_of_line_to_line_differences(other) / rms(other.residual_ns), std::sqrt(2.0),
                0.12);
    // The average line stays the standard's.
    EXPECT_NEAR(sim.period_ns, standard_line_ns, standard_line_ns * 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Rms, Jitter, ::testing::Values(50.0, 200.0), [](const auto &info) {
    return std::to_string(static_cast<int>(info.param)) + "ns";
});

TEST(Jitter, ComesFromTheSeed) {
    const size_t count = samples_for_lines(40, 75);
    const auto jittered = [&](const char *seed) {
        return simulated(75, count, {{"NTSCOPE_SIM_JITTER_NS", "100"}, {"NTSCOPE_SIM_SEED", seed}});
    };
    EXPECT_EQ(jittered("5"), jittered("5"));
    EXPECT_NE(jittered("5"), jittered("6"));
}

// --- wow

TEST(Wow, IsASineOfItsPeakAndRateOnTheLines0Hs) {
    const double dt = 150, peak_us = 2, hz = 15;
    // 1.3 periods of 15 Hz.
    const size_t count = samples_for_lines(1.3 * 15734.264 / hz, dt);
    const auto measure = [&](const std::vector<int16_t> &s, const char *who) {
        SCOPED_TRACE(who);
        const line_fit fit = fit_lines(find_sync_pulses(s, dt));
        ASSERT_GT(fit.at_ns.size(), 1000u);
        // 0H = a + b n + c sin(2π f t) + d cos(2π f t), fitted.
        std::vector<double> ones(fit.at_ns.size(), 1.0), n, sine, cosine;
        for (size_t i = 0; i < fit.at_ns.size(); ++i) {
            n.push_back(static_cast<double>(fit.number[i]));
            sine.push_back(std::sin(2 * pi * hz * fit.at_ns[i] * 1e-9));
            cosine.push_back(std::cos(2 * pi * hz * fit.at_ns[i] * 1e-9));
        }
        const std::vector<double> x = least_squares({ones, n, sine, cosine}, fit.at_ns);
        EXPECT_NEAR(std::hypot(x[2], x[3]), peak_us * 1e3, 0.02 * peak_us * 1e3);
        EXPECT_NEAR(x[1], standard_line_ns, 0.05) << "the average line";
        std::vector<double> left;
        for (size_t i = 0; i < fit.at_ns.size(); ++i)
            left.push_back(fit.at_ns[i] - x[0] - x[1] * n[i] - x[2] * sine[i] - x[3] * cosine[i]);
        EXPECT_LT(rms(left), 40.0) << "nothing left but the measurement's spread: the rate is "
                                      "right";
    };
    measure(simulated(150, count, {{"NTSCOPE_SIM_WOW_US", "2"}, {"NTSCOPE_SIM_WOW_HZ", "15"}}),
            "simulated");
    independent_ntsc_options o;
    o.wow_us = peak_us;
    o.wow_hz = hz;
    measure(independent(o, dt, count), "independent");
}

// --- the head switch

struct head_jump {
    double at_ns; // the first 0H of the other head
    double jump_ns;
};

// Lines whose 0H comes later or earlier than a line after the one before by more than
// least_ns.
std::vector<head_jump> jumps(const std::vector<int16_t> &s, double dt, double least_ns) {
    const line_fit fit = fit_lines(find_sync_pulses(s, dt));
    std::vector<head_jump> found;
    for (size_t i = 1; i < fit.at_ns.size(); ++i) {
        const double lines = static_cast<double>(fit.number[i] - fit.number[i - 1]);
        const double jump = fit.at_ns[i] - fit.at_ns[i - 1] - lines * fit.period_ns;
        if (std::fabs(jump) > least_ns)
            found.push_back({fit.at_ns[i], jump});
    }
    return found;
}

TEST(HeadSwitch, JumpsSixAndAHalfLinesBeforeEachIntervalAlternatingInSign) {
    const double dt = 75, jump_us = 5;
    const size_t count = samples_for_lines(4.2 * 262.5, dt);
    const auto check = [&](const std::vector<int16_t> &s, const char *who) {
        SCOPED_TRACE(who);
        const std::vector<head_jump> found = jumps(s, dt, jump_us * 1e3 / 4);
        const std::vector<sync_pulse> pulses = find_sync_pulses(s, dt);
        const std::vector<vertical_interval_start> vis =
            find_vertical_intervals(pulses, standard_line_ns);
        ASSERT_GE(vis.size(), 4u);
        ASSERT_EQ(found.size(), vis.size()) << "one jump before each interval, none elsewhere";
        for (size_t v = 0; v < vis.size(); ++v) {
            SCOPED_TRACE("interval " + std::to_string(v));
            const bool field_2 = vis[v].lines_after_last_line_sync < 0.75;
            // The first line of the other head is the first at or after 6.5 lines before
            // the interval: 6.5 lines before field 2's, 6 before field 1's.
            EXPECT_NEAR((vis[v].first_equalizing_ns - found[v].at_ns) / standard_line_ns,
                        field_2 ? 6.5 : 6.0, 0.01);
            EXPECT_NEAR(found[v].jump_ns, field_2 ? jump_us * 1e3 : -jump_us * 1e3, 30);
        }
    };
    check(simulated(75, count, {{"NTSCOPE_SIM_HEAD_SWITCH_US", number(jump_us)}}), "simulated");
    independent_ntsc_options o;
    o.head_switch_us = jump_us;
    check(independent(o, dt, count), "independent");
}

TEST(HeadSwitch, AlternatesInANonInterlacedScanToo) {
    const double dt = 75;
    const size_t count = samples_for_lines(4.2 * 262, dt);
    const auto found_in = [&](const std::vector<int16_t> &s) { return jumps(s, dt, 1000); };
    independent_ntsc_options o;
    o.head_switch_us = -3;
    o.progressive = true;
    const std::vector<head_jump> sim = found_in(simulated(
        75, count, {{"NTSCOPE_SIM_HEAD_SWITCH_US", "-3"}, {"NTSCOPE_SIM_SCAN", "progressive"}}));
    const std::vector<head_jump> other = found_in(independent(o, dt, count));
    ASSERT_EQ(sim.size(), 4u);
    ASSERT_EQ(other.size(), sim.size());
    for (size_t i = 0; i < sim.size(); ++i) {
        EXPECT_NEAR(sim[i].jump_ns, i % 2 ? 3000 : -3000, 30);
        EXPECT_NEAR(sim[i].at_ns, other[i].at_ns, 20) << "the same lines as the other generator's";
        EXPECT_NEAR(sim[i].jump_ns, other[i].jump_ns, 20);
    }
}

// --- dropouts

struct dropout_span {
    int64_t from, to; // samples
};

// Where the signal with dropouts differs from the same signal without, stretches closer than
// `join` samples joined.
std::vector<dropout_span> differences(const std::vector<int16_t> &with,
                                      const std::vector<int16_t> &without, int64_t join) {
    std::vector<dropout_span> spans;
    for (int64_t i = 0; i < static_cast<int64_t>(with.size()); ++i) {
        if (with[i] == without[i])
            continue;
        if (!spans.empty() && i - spans.back().to <= join)
            spans.back().to = i + 1;
        else
            spans.push_back({i, i + 1});
    }
    return spans;
}

TEST(Dropouts, ReplaceTheSignalByNoiseAsOftenAndAsLongAsSet) {
    const double dt = 1000;
    const size_t two_seconds = 2000000;
    const std::vector<int16_t> clean = simulated(1000, two_seconds, {});
    const std::vector<int16_t> dropped = simulated(1000, two_seconds, {{"NTSCOPE_SIM_DROPOUTS", "20,20"}});
    const std::vector<dropout_span> spans = differences(dropped, clean, 3);
    // 40 on average in two seconds; a Poisson count's spread is √40.
    EXPECT_GE(spans.size(), 25u);
    EXPECT_LE(spans.size(), 55u);
    int lowest = 127, highest = -128;
    for (const dropout_span &d : spans) {
        EXPECT_GE((d.to - d.from) * dt, 16000) << "at sample " << d.from;
        EXPECT_LE((d.to - d.from) * dt, 20000) << "at sample " << d.from;
        for (int64_t i = d.from; i < d.to; ++i) {
            lowest = std::min(lowest, dropped[i] / 256);
            highest = std::max(highest, dropped[i] / 256);
        }
    }
    // Noise from the sync tip (−7 codes) to white (18).
    EXPECT_LE(lowest, -6);
    EXPECT_GE(highest, 17);
    // Elsewhere at random: another seed, other places.
    const std::vector<int16_t> other =
        simulated(1000, two_seconds, {{"NTSCOPE_SIM_DROPOUTS", "20,20"}, {"NTSCOPE_SIM_SEED", "9"}});
    const std::vector<dropout_span> other_spans = differences(other, clean, 3);
    ASSERT_FALSE(other_spans.empty());
    EXPECT_NE(other_spans.front().from, spans.front().from);
}

// --- all together

const std::vector<sim_setting> every_deviation = {
    {"NTSCOPE_SIM_LINE_PPM", "700"},     {"NTSCOPE_SIM_JITTER_NS", "200"},
    {"NTSCOPE_SIM_WOW_US", "2"},         {"NTSCOPE_SIM_WOW_HZ", "15"},
    {"NTSCOPE_SIM_HEAD_SWITCH_US", "5"}, {"NTSCOPE_SIM_DROPOUTS", "20,20"}};

TEST(Warp, KeepsTheSignalContinuous) {
    // At 20 ns the steepest edge (the box's, 100 IRE in 140 ns) moves at most two codes from
    // one sample to the next; a sample taken from the wrong place of a line jumps many more.
    const size_t count = samples_for_lines(600, 20);
    const auto steepest = [](const std::vector<int16_t> &s) {
        int most = 0;
        for (size_t i = 1; i < s.size(); ++i)
            most = std::max(most, std::abs(s[i] - s[i - 1]) / 256);
        return most;
    };
    const int clean = steepest(simulated(20, count, {}));
    std::vector<sim_setting> warped(every_deviation.begin(), every_deviation.end() - 1);
    EXPECT_LE(steepest(simulated(20, count, warped)), clean);
    warped.push_back({"NTSCOPE_SIM_SCAN", "progressive"});
    EXPECT_LE(steepest(simulated(20, count, warped)), clean);
}

std::vector<int16_t> received;
void PS2000_CALL collect(int16_t **buffers, int16_t, uint32_t, int16_t, int16_t, uint32_t count) {
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

TEST(Warp, GivesTheSameSamplesHoweverTheyAreAskedFor) {
    // Polls of 7919 values against polls of 50,000: every deviation is a function of the signal's
    // time, not of the block. 300 dropouts a second put about nine in these 30 ms.
    const size_t count = 400000;
    std::vector<sim_setting> deviations = every_deviation;
    deviations.back().value = "300,20";
    const std::vector<int16_t> whole = simulated(75, count, deviations);
    ASSERT_GE(differences(whole, simulated(75, count, {deviations.back()}), 0).size(), 100u)
        << "the time base moves the lines";
    ASSERT_GE(differences(simulated(75, count, {deviations.back()}), simulated(75, count, {}), 3)
                  .size(),
              4u)
        << "there are dropouts";
    clear_ntscope_settings();
    for (const sim_setting &s : deviations)
        setenv(s.variable.c_str(), s.value.c_str(), 1);
    setenv("NTSCOPE_SIM_SOURCE", "still", 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_NOISE_MV", "0", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    ps2000_set_channel(handle, PS2000_CHANNEL_A, 1, 1, PS2000_RANGE_5V);
    received.clear();
    ASSERT_TRUE(ps2000_run_streaming_ns(handle, 75, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 7919));
    while (received.size() < count)
        ps2000_get_streaming_last_values(handle, collect);
    ps2000_stop(handle);
    ps2000_close_unit(handle);
    clear_ntscope_settings();
    received.resize(count);
    EXPECT_EQ(received, whole);
}

TEST(Warp, WithTheDeviationsOffIsTheStandardsTimeBase) {
    // Settings at zero are no settings: the same samples to the bit.
    const size_t count = 200000;
    EXPECT_EQ(simulated(75, count,
                        {{"NTSCOPE_SIM_LINE_PPM", "0"}, {"NTSCOPE_SIM_JITTER_NS", "0"},
                         {"NTSCOPE_SIM_WOW_US", "0"}, {"NTSCOPE_SIM_HEAD_SWITCH_US", "0"},
                         {"NTSCOPE_SIM_DROPOUTS", "0,20"}, {"NTSCOPE_SIM_SCAN", "interlaced"}}),
              simulated(75, count, {}));
    // And the warped time base, a hair off the standard's, draws the same signal: a sample here
    // and there moves by a code where an edge passes the converter's step.
    const std::vector<int16_t> exact = simulated(75, count, {});
    const std::vector<int16_t> hair = simulated(75, count, {{"NTSCOPE_SIM_LINE_PPM", "0.000001"}});
    ASSERT_EQ(hair.size(), exact.size());
    size_t moved = 0;
    for (size_t i = 0; i < exact.size(); ++i) {
        ASSERT_LE(std::abs(hair[i] - exact[i]), 256) << "sample " << i;
        moved += hair[i] != exact[i];
    }
    EXPECT_LT(moved, exact.size() / 10000);
}

// --- the independent generator's own picture and scale

TEST(IndependentGenerator, PutsItsBarsAndBoxAtTheirLevelsAndPlaces) {
    namespace n = independent_ntsc;
    const double dt = 25;
    const double active_ns = n::line_ns - n::front_porch_ns - n::blanking_end_ns;
    const struct {
        double gain, offset_mv;
    } scales[] = {{1, 0}, {2, 0}, {0.8, -300}};
    for (const auto &sc : scales) {
        SCOPED_TRACE("gain " + number(sc.gain) + ", offset " + number(sc.offset_mv));
        independent_ntsc_options o;
        o.gain = sc.gain;
        o.offset_mv = sc.offset_mv;
        const std::vector<int16_t> s = independent(o, dt, samples_for_lines(240, dt));
        const auto code = [&](int line, double after_0h_ns) {
            return s[static_cast<size_t>(((line - 1) * n::line_ns + after_0h_ns) / dt)] / 256;
        };
        const auto expected = [&](double ire) {
            return static_cast<int>(std::lround((ire * 1000 / 140 * sc.gain + sc.offset_mv) /
                                                (10000.0 / 256)));
        };
        // Field 1's line 71 is row 101, in the bars; line 181 is row 321, through the box.
        for (int b = 0; b < n::bars; ++b)
            EXPECT_EQ(code(71, n::blanking_end_ns + (b + 0.5) / n::bars * active_ns),
                      expected(n::bar_ire[b]))
                << "bar " << b;
        EXPECT_EQ(code(181, n::blanking_end_ns + 0.5 * active_ns), expected(n::white_ire));
        EXPECT_EQ(code(181, n::blanking_end_ns + 0.1 * active_ns), expected(n::black_ire));
        EXPECT_EQ(code(15, 30000), expected(0)) << "blanking";
        EXPECT_EQ(code(100, 2500), expected(n::sync_ire)) << "sync tip";
    }
    // The box's left edge crosses half way at its place, within a sample.
    const std::vector<int16_t> s = independent({}, 10, samples_for_lines(182, 10));
    const double line_181_ns = 180 * n::line_ns;
    const double left_ns = n::blanking_end_ns + n::box_left * active_ns;
    const int half = (1 + 18) * 256 / 2; // black is code 1, white 18
    size_t i = static_cast<size_t>((line_181_ns + left_ns - 300) / 10);
    while (s[i] < half)
        ++i;
    EXPECT_NEAR(static_cast<double>(i) * 10 - line_181_ns, left_ns, 10);
}

} // namespace
