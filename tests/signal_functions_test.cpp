// The line lock, the resampler and the colour decoding on signals made here, sample by sample,
// whose 0H, levels and colours are known exactly: each result against what it must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "base/standard.h"
#include "video/chroma.h"
#include "video/zero_h.h"
#include "video/resampler.h"
#include "video/vector_unit.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Levels on the sample scale: 40 IRE of sync at 192 a unit of IRE.
constexpr int16_t blanking_level = -5120, tip_level = -12800, picture_level = 6000;
constexpr double edge_ns = 140; // the sync's edges, 10 % to 90 % and beyond

// Line syncs only, no vertical interval: time_lines sees nothing but the rows it is handed.
struct synthetic_lines {
    std::vector<int16_t> samples;
    std::vector<double> zero_h; // each row's true 0H, in samples
    located_lines lines;
};

double level_at(double u) {
    // u in ns from the line's 0H, from −front porch to the next line's front porch.
    const double sync = ntsc_m.line_sync_ns, half_edge = edge_ns / 2;
    const double fall = tip_level - blanking_level;
    if (u < -half_edge)
        return blanking_level;
    if (u < half_edge)
        return blanking_level + fall * (u + half_edge) / edge_ns;
    if (u < sync - half_edge)
        return tip_level;
    if (u < sync + half_edge)
        return tip_level - fall * (u - sync + half_edge) / edge_ns;
    if (u < ntsc_m.active_start_ns || u >= ntsc_m.line_ns - ntsc_m.front_porch_ns)
        return blanking_level;
    return picture_level;
}

// `rows` lines at the interval, the first 0H 3 µs and a part of a sample in; line late_row's 0H
// late by late_ns.
synthetic_lines make_lines(int32_t interval_ns, int32_t rows, int32_t late_row = -1,
                           double late_ns = 0) {
    synthetic_lines s;
    const double first_ns = 3000 + 0.37 * interval_ns, line = ntsc_m.line_ns;
    std::vector<double> at_ns(static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r)
        at_ns[static_cast<size_t>(r)] = first_ns + r * line + (r == late_row ? late_ns : 0);
    const int32_t count = static_cast<int32_t>((first_ns + rows * line) / interval_ns);
    s.samples.resize(static_cast<size_t>(count));
    size_t n = 0;
    for (int32_t k = 0; k < count; ++k) {
        const double t = double{1} * k * interval_ns;
        while (n + 1 < at_ns.size() && t >= at_ns[n + 1] - ntsc_m.front_porch_ns)
            ++n;
        s.samples[static_cast<size_t>(k)] =
            static_cast<int16_t>(std::lround(level_at(t - at_ns[n])));
    }
    const int32_t slicing = (blanking_level + tip_level) / 2;
    s.lines = located_lines();
    s.lines.rows = rows;
    int32_t k = 0;
    for (int32_t r = 0; r < rows; ++r) {
        s.zero_h.push_back(at_ns[static_cast<size_t>(r)] / interval_ns);
        while (k < count && s.samples[static_cast<size_t>(k)] >= slicing)
            ++k;
        s.lines.sync_start[r] = k;
        while (k < count && s.samples[static_cast<size_t>(k)] < slicing)
            ++k;
        s.lines.run_start[r] = k;
    }
    for (int32_t r = 0; r < rows; ++r)
        s.lines.run_end[r] = r + 1 < rows ? s.lines.sync_start[r + 1] : count;
    return s;
}

line_times lock(const synthetic_lines &s, int32_t interval_ns) {
    static line_times times;
    time_lines(s.samples.data(), static_cast<int32_t>(s.samples.size()), interval_ns, s.lines,
               &times);
    return times;
}

// From the finest sampling to one sample a microsecond, where the sync tip and the back porch
// are a sample each and the front porch none clear of the edge: the levels come out exactly as
// they are (no edge sample in a porch's mean), and every 0H near its place.
class LineLock : public ::testing::TestWithParam<int32_t> {};

TEST_P(LineLock, FindsTheLevelsExactlyAndEachLinesZeroH) {
    const int32_t interval = GetParam();
    const synthetic_lines s = make_lines(interval, 80);
    const line_times t = lock(s, interval);
    ASSERT_EQ(t.rows, 80);
    EXPECT_EQ(t.sync_amplitude, blanking_level - tip_level);
    EXPECT_EQ(t.blanking, blanking_level);
    // Within a tenth of a sample: by both edges' areas and the rows around, without a bias
    // where an edge falls on one sample or none and the pulses' widths come in whole samples.
    for (int32_t r = 0; r < t.rows; ++r)
        EXPECT_NEAR(t.zero_h[r], s.zero_h[static_cast<size_t>(r)], 0.1) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Intervals, LineLock, ::testing::Values(10, 50, 150, 300, 700, 1000));

// The levels alone, for the pictures that place no line by its 0H: on noisy lines, with a line
// out of place, the same rows and levels as the whole timing to the bit, and no 0H.
TEST_P(LineLock, MeasuresTheSameLevelsAloneAndNoZeroH) {
    const int32_t interval = GetParam();
    synthetic_lines s = make_lines(interval, 80, 30, 2000);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-300, 300);
    for (int16_t &v : s.samples)
        v = static_cast<int16_t>(v + noise(random));
    const line_times whole = lock(s, interval);
    static line_times alone;
    measure_field_levels(s.samples.data(), static_cast<int32_t>(s.samples.size()), interval,
                         s.lines, &alone);
    ASSERT_EQ(alone.rows, whole.rows);
    EXPECT_EQ(alone.blanking, whole.blanking);
    EXPECT_EQ(alone.sync_amplitude, whole.sync_amplitude);
    EXPECT_NEAR(alone.sync_amplitude, blanking_level - tip_level, 0.02 * (blanking_level - tip_level));
    for (int32_t r = 0; r < alone.rows; ++r) {
        EXPECT_TRUE(std::isnan(alone.zero_h[r])) << "row " << r;
        EXPECT_DOUBLE_EQ(alone.line_samples[r], ntsc_m.line_ns / interval) << "row " << r;
    }
}

// Lines that end before their back porch (as the lock may hand them) take the blanking from the
// front porch alone: exactly, wherever it holds a sample clear of the edge, down to the single
// one at 500 ns.
class FrontPorch : public ::testing::TestWithParam<int32_t> {};

TEST_P(FrontPorch, AloneGivesTheLevelsExactly) {
    const int32_t interval = GetParam();
    synthetic_lines s = make_lines(interval, 80);
    for (int32_t r = 0; r < s.lines.rows; ++r)
        s.lines.run_end[r] = s.lines.run_start[r] + 1;
    const line_times t = lock(s, interval);
    ASSERT_EQ(t.rows, 80);
    EXPECT_EQ(t.sync_amplitude, blanking_level - tip_level);
    EXPECT_EQ(t.blanking, blanking_level);
}

INSTANTIATE_TEST_SUITE_P(Intervals, FrontPorch, ::testing::Values(10, 150, 300, 400, 500));

// At 300 ns each 0H is the line rate's fit through the 12 rows either side: one line's sync a
// sample late moves the 0H of exactly the 25 rows that see it, each by its share.
TEST(LineLock, OneLateLineMovesTheTwelveRowsEitherSideAndNoOthers) {
    constexpr int32_t interval = 300, rows = 70, late = 35;
    const line_times even = lock(make_lines(interval, rows), interval);
    const line_times moved = lock(make_lines(interval, rows, late, interval), interval);
    for (int32_t r = 0; r < rows; ++r) {
        const double shift = moved.zero_h[r] - even.zero_h[r];
        // Its share of a window of 25 rows: a 25th of a sample.
        const double share = r >= late - 12 && r <= late + 12 ? 1.0 / 25 : 0;
        EXPECT_NEAR(shift, share, 1e-6) << "row " << r;
    }
}

// At 150 ns a sync 2.5 samples late is no jump of the time base (that takes 0.5 µs) but lies
// beyond 1.5 samples of its neighbours' line: their second fits leave it out, so that their 0Hs
// stay where they were, where taking it in would move them by a tenth of a sample.
TEST(LineLock, ALineStrayingFromItsNeighboursIsLeftOutOfTheirFits) {
    constexpr int32_t interval = 150, rows = 70, late = 35;
    const line_times even = lock(make_lines(interval, rows), interval);
    const line_times moved = lock(make_lines(interval, rows, late, 2.5 * interval), interval);
    for (int32_t r = 0; r < rows; ++r) {
        if (r == late)
            continue;
        EXPECT_NEAR(moved.zero_h[r], even.zero_h[r], 0.01) << "row " << r;
    }
}

// A straight line is resampled exactly but for the phase's step of 1/256 sample: taken at the
// phase's middle the error is within half a step either way and averages out.
TEST(Resampler, AStraightLineComesBackWithinHalfAPhaseWithoutBias) {
    constexpr int32_t length = 300;
    constexpr double slope = 100; // per sample: 1/512 sample is 0.195
    std::vector<float> ramp(length);
    std::vector<int16_t> ramp_samples(length);
    for (int32_t k = 0; k < length; ++k) {
        ramp[static_cast<size_t>(k)] = static_cast<float>(slope * k - 15000);
        ramp_samples[static_cast<size_t>(k)] = static_cast<int16_t>(slope * k - 15000);
    }
    // A step that walks every phase, from a first point between two; both in 24 bits of a
    // sample's fraction, so that each point's position is exact.
    const double first = 20754907.0 / (1 << 24), step = 230347.0 / (1 << 24);
    const int32_t count = static_cast<int32_t>((length - 3 - first) / step);
    std::vector<float> out(static_cast<size_t>(count)), out_samples(out.size());
    resample_line(ramp.data(), length, first, step, count, out.data());
    resample_samples(ramp_samples.data(), length, first, step, count, out_samples.data());
    double bias = 0, bias_samples = 0;
    for (int32_t x = 0; x < count; ++x) {
        const double exact = slope * (first + step * x) - 15000;
        const double error = out[static_cast<size_t>(x)] - exact;
        const double error_samples = out_samples[static_cast<size_t>(x)] - exact;
        ASSERT_LE(std::fabs(error), slope / 512 + 0.01) << "point " << x;
        ASSERT_LE(std::fabs(error_samples), slope / 512 + 0.05) << "point " << x;
        bias += error;
        bias_samples += error_samples;
    }
    EXPECT_NEAR(bias / count, 0, slope / 4096);
    EXPECT_NEAR(bias_samples / count, 0, slope / 4096);
}

// The colour difference signals are taken at the nearest sample, inside the samples and
// clamped to the end ones outside them.
TEST(Resampler, TheNearestSampleIsTaken) {
    constexpr int32_t length = 40;
    std::vector<float> first(length), second(length);
    for (int32_t k = 0; k < length; ++k) {
        first[static_cast<size_t>(k)] = static_cast<float>(k);
        second[static_cast<size_t>(k)] = static_cast<float>(-3 * k);
    }
    struct walk {
        double first, step;
    };
    // Inside the samples (the fixed-point walk), and reaching past either end.
    for (const walk w : {walk{1.03, 0.173}, walk{2.51, 0.77}, walk{-3.3, 0.61}, walk{30.2, 0.93}}) {
        constexpr int32_t count = 40;
        std::vector<float> a(count), b(count);
        resample_lines_nearest(first.data(), second.data(), length, w.first, w.step, count,
                               a.data(), b.data());
        for (int32_t x = 0; x < count; ++x) {
            const double position = w.first + w.step * x;
            if (std::fabs(position - std::floor(position) - 0.5) < 1e-4)
                continue; // halfway: either is the nearest
            const int32_t nearest =
                std::clamp(static_cast<int32_t>(std::floor(position + 0.5)), 0, length - 1);
            EXPECT_EQ(a[static_cast<size_t>(x)], static_cast<float>(nearest))
                << "position " << position;
            EXPECT_EQ(b[static_cast<size_t>(x)], static_cast<float>(-3 * nearest))
                << "position " << position;
        }
    }
}

// A row of 800 points at the steps of the fitted picture from 1000 ns down to 50 ns, and one
// longer than the nearest samples' vector loop takes, from first points between two samples:
// the wider vector paths give the cubic's sums of the narrower to the bit (their products summed
// in the same pairs), the portable one within rounding; the cubic of the samples themselves
// (sums of integers) and the nearest samples are the same on every path, and the nearest
// indeed.
TEST(Resampler, EveryVectorPathGivesTheSameRow) {
    constexpr int32_t count = 800;
    const double pixel_ns = ntsc_m.active_ns / 640;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-12000, 20000);
    std::uniform_real_distribution<double> fraction(0, 1);
    for (const double step : {pixel_ns / 1000, pixel_ns / 150, pixel_ns / 75, pixel_ns / 50, 2.3}) {
        const int32_t length = static_cast<int32_t>(step * count) + 12;
        std::vector<float> values(static_cast<size_t>(length)), second(values.size());
        std::vector<int16_t> samples(values.size());
        for (size_t k = 0; k < values.size(); ++k) {
            values[k] = level(random);
            second[k] = level(random);
            samples[k] = static_cast<int16_t>(level(random));
        }
        for (int trial = 0; trial < 20; ++trial) {
            const double first = 2 + fraction(random);
            struct row {
                std::vector<float> cubic, nearest, nearest_second, of_samples;
            };
            std::vector<row> rows;
            for (vector_paths paths : {vector_paths::portable, vector_paths::sse2,
                                       vector_paths::avx2}) {
                if (paths > widest_vector_paths())
                    break;
                force_vector_paths(paths);
                row r{std::vector<float>(count), std::vector<float>(count),
                      std::vector<float>(count), std::vector<float>(count)};
                resample_line(values.data(), length, first, step, count, r.cubic.data());
                resample_samples(samples.data(), length, first, step, count,
                                 r.of_samples.data());
                resample_lines_nearest(values.data(), second.data(), length, first, step, count,
                                       r.nearest.data(), r.nearest_second.data());
                rows.push_back(r);
            }
            force_vector_paths(widest_vector_paths());
            for (int32_t x = 0; x < count; ++x) {
                const double position = first + step * x;
                const size_t nearest = static_cast<size_t>(std::floor(position + 0.5));
                // Halfway, as far as the walk's fixed point holds a position: either is nearest.
                const bool halfway = std::fabs(position - std::floor(position) - 0.5) < 1e-4;
                for (size_t p = 0; p < rows.size(); ++p) {
                    const row &r = rows[p];
                    if (!halfway) {
                        ASSERT_EQ(r.nearest[static_cast<size_t>(x)], values[nearest])
                            << "step " << step << ", point " << x << ", paths " << p;
                        ASSERT_EQ(r.nearest_second[static_cast<size_t>(x)], second[nearest])
                            << "step " << step << ", point " << x << ", paths " << p;
                    }
                    ASSERT_EQ(r.nearest[static_cast<size_t>(x)],
                              rows[0].nearest[static_cast<size_t>(x)]);
                    ASSERT_EQ(r.of_samples[static_cast<size_t>(x)],
                              rows[0].of_samples[static_cast<size_t>(x)])
                        << "step " << step << ", point " << x << ", paths " << p;
                    ASSERT_NEAR(r.cubic[static_cast<size_t>(x)],
                                rows[0].cubic[static_cast<size_t>(x)], 0.02)
                        << "step " << step << ", point " << x << ", paths " << p;
                    if (p >= 2) {
                        ASSERT_EQ(r.cubic[static_cast<size_t>(x)],
                                  rows[1].cubic[static_cast<size_t>(x)])
                            << "step " << step << ", point " << x << ", paths " << p;
                    }
                }
            }
        }
    }
}

// A line at 50 ns whose burst and one colour bar are a share of their nominal amplitudes, at a
// phase of their own: the colour comes out at its nominal amplitude whatever the share, and a
// burst below a third of its amplitude is none (the colour killer).
struct burst_case {
    double share;
    bool coloured;
};

std::ostream &operator<<(std::ostream &out, const burst_case &c) {
    return out << c.share * 100 << " % of the burst";
}

class ColourKiller : public ::testing::TestWithParam<burst_case> {};

TEST_P(ColourKiller, AWeakBurstLeavesTheLineGrey) {
    const burst_case c = GetParam();
    constexpr int32_t interval = 50;
    const int32_t length = static_cast<int32_t>(ntsc_m.line_ns / interval);
    const double burst = 20 * 192.0; // 20 IRE
    const double u_bar = 0.6 * burst, v_bar = -0.9 * burst, alpha = 1.234;
    // The line's 0H 1 µs in.
    const double zero_h_ns = 1000;
    const double burst_from_ns = zero_h_ns + ntsc_m.burst_start_ns,
                 burst_to_ns = burst_from_ns + 2500;
    const double bar_from_ns = 20000, bar_to_ns = 40000;
    std::vector<int16_t> samples(static_cast<size_t>(length));
    for (int32_t k = 0; k < length; ++k) {
        const double t = double{1} * k * interval;
        const double theta = 2 * pi * ntsc_m.subcarrier_hz * t * 1e-9 + alpha;
        double level = level_at(t - zero_h_ns);
        if (t >= burst_from_ns && t < burst_to_ns)
            level -= c.share * burst * std::sin(theta);
        if (t >= bar_from_ns && t < bar_to_ns)
            level += c.share * (u_bar * std::sin(theta) + v_bar * std::cos(theta));
        samples[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(level));
    }
    prepare_chroma(interval, length);
    std::vector<float> luma(static_cast<size_t>(length)), u(luma.size(), 12345.0f),
        v(luma.size(), 12345.0f);
    const bool coloured =
        colour_line(samples.data(), length, 0, length, static_cast<int32_t>(burst_from_ns / interval),
                    static_cast<int32_t>(burst_to_ns / interval), static_cast<float>(burst),
                    luma.data(), u.data(), v.data());
    ASSERT_EQ(coloured, c.coloured) << "a burst of " << c.share * 100 << " %";
    const int32_t middle = static_cast<int32_t>((bar_from_ns + bar_to_ns) / 2 / interval);
    if (!coloured) {
        EXPECT_EQ(u[static_cast<size_t>(middle)], 12345.0f);
        EXPECT_EQ(v[static_cast<size_t>(middle)], 12345.0f);
        return;
    }
    EXPECT_NEAR(u[static_cast<size_t>(middle)], u_bar, 0.05 * burst);
    EXPECT_NEAR(v[static_cast<size_t>(middle)], v_bar, 0.05 * burst);
}

// The trap takes the band out as it filters it, the colour keeps it for its demodulation: the
// same luma to the bit either way, on every vector path, at intervals whose notch spans from
// its fewest taps to many, for lines inside the block and reaching past either end.
TEST(Trap, GivesTheColoursLumaOnEveryPath) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(-12000, 20000);
    std::vector<int16_t> samples(20000);
    for (int16_t &v : samples)
        v = static_cast<int16_t>(level(random));
    const int32_t count = static_cast<int32_t>(samples.size());
    for (const int32_t interval : {150, 100, 75, 50, 20}) {
        const int32_t length = static_cast<int32_t>(ntsc_m.line_ns / interval);
        prepare_chroma(interval, length);
        for (vector_paths paths : {vector_paths::portable, vector_paths::sse2, vector_paths::avx2}) {
            if (paths > widest_vector_paths())
                break;
            force_vector_paths(paths);
            for (const int32_t from : {-40, 3000, count - length + 30}) {
                std::vector<float> trapped(static_cast<size_t>(length)), luma(trapped.size()),
                    u(trapped.size()), v(trapped.size());
                trap_line(samples.data(), count, from, from + length, trapped.data());
                colour_line(samples.data(), count, from, from + length, from + 100, from + 130,
                            100.0f, luma.data(), u.data(), v.data());
                for (int32_t k = 0; k < length; ++k)
                    ASSERT_EQ(trapped[static_cast<size_t>(k)], luma[static_cast<size_t>(k)])
                        << interval << " ns, from " << from << ", sample " << k << ", paths "
                        << static_cast<int>(paths);
            }
        }
        force_vector_paths(widest_vector_paths());
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, ColourKiller,
                         ::testing::Values(burst_case{1.0, true}, burst_case{0.5, true},
                                           burst_case{0.2, false}, burst_case{0.08, false},
                                           burst_case{0.0, false}));

} // namespace
