// The line standards' rows against the numbers they are published as, worked out another way:
// the line period from the sound carrier, the field rate from the lines, the levels from volts.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "base/standard.h"

namespace {

// The rows are usable where a constant has to be known while compiling.
static_assert(ntsc_m.lines_per_frame == 525 && lines_625.lines_per_frame == 625,
              "the rows are constant expressions");

struct published {
    const line_standard *row;
    double line_us;                  // as published
    double field_rate_hz;            // as published
    int frame_rate_num, frame_rate_den;
    double lines_per_field;
    double broad_us, active_us;      // as published, to a tenth of a microsecond or better
    double line_blanking_us;
    double volt_sync_to_white_mv;    // at 75 ohm
    double black_above_blanking_mv;
    double interval_lines;           // the equalising, broad and equalising pulses' lines
    bool colour;
};

const published rows[] = {
    // NTSC-M: 4.5 MHz / 286 lines a second; 60/1.001 fields.
    {&ntsc_m, 286 / 4.5, 60 / 1.001, 30000, 1001, 262.5, 27.1, 52.6556, 10.9, 1000, 53.57, 9,
     true},
    // 625 lines: 64 µs, 50 fields; 700 mV of picture above a 300 mV sync, black at blanking.
    {&lines_625, 64, 50, 25, 1, 312.5, 27.3, 51.95, 12.05, 1000, 0, 7.5, false},
};

void PrintTo(const published &p, std::ostream *os) { *os << p.row->name; }

class Standard : public ::testing::TestWithParam<published> {};

TEST_P(Standard, LineAndFrameAreThePublishedOnes) {
    const published &p = GetParam();
    const line_standard &s = *p.row;
    EXPECT_NEAR(s.line_ns, p.line_us * 1000, 1e-6) << s.name;
    EXPECT_EQ(static_cast<double>(s.line_ninths_of_ns), s.line_ns * 9) << s.name;
    EXPECT_EQ(s.half_line_ns * 2, s.line_ns) << s.name;
    EXPECT_EQ(s.lines_per_field, p.lines_per_field) << s.name;
    EXPECT_NEAR(s.field_rate_hz, p.field_rate_hz, 1e-9) << s.name;
    // Lines of this period, so many a field, make the field rate.
    EXPECT_NEAR(1e9 / (s.lines_per_field * s.line_ns), s.field_rate_hz, 1e-9) << s.name;
    EXPECT_EQ(s.frame_rate_numerator, p.frame_rate_num) << s.name;
    EXPECT_EQ(s.frame_rate_denominator, p.frame_rate_den) << s.name;
}

TEST_P(Standard, PulsesFitTheirHalfLines) {
    const published &p = GetParam();
    const line_standard &s = *p.row;
    EXPECT_NEAR(s.broad_ns, p.broad_us * 1000, 100) << s.name;
    EXPECT_NEAR(s.broad_ns + s.serration_ns, s.line_ns / 2, 1e-6) << s.name;
    // Equalising pulses are half as wide as line syncs, give or take their tolerance.
    EXPECT_NEAR(2 * s.equalising_ns, s.line_sync_ns, 2 * s.equalising_tolerance_ns) << s.name;
    for (double tolerance :
         {s.line_sync_tolerance_ns, s.equalising_tolerance_ns, s.serration_tolerance_ns}) {
        EXPECT_GT(tolerance, 0) << s.name;
        EXPECT_LT(tolerance, s.equalising_ns / 10) << s.name;
    }
    const int32_t pulses = s.equalising_pulses_before + s.broad_pulses + s.equalising_pulses_after;
    EXPECT_EQ(pulses / 2.0, p.interval_lines) << s.name;
}

TEST_P(Standard, BlankingFramesTheActiveLine) {
    const published &p = GetParam();
    const line_standard &s = *p.row;
    EXPECT_NEAR(s.active_ns, p.active_us * 1000, 0.1) << s.name;
    EXPECT_NEAR(s.line_blanking_ns, p.line_blanking_us * 1000, 1e-6) << s.name;
    EXPECT_NEAR(s.active_ns + s.line_blanking_ns, s.line_ns, 1e-6) << s.name;
    EXPECT_EQ(s.back_porch_ns + s.line_sync_ns, s.active_start_ns) << s.name;
    EXPECT_GT(s.back_porch_ns, 0) << s.name;
    EXPECT_GT(s.active_lines, 2 * static_cast<int32_t>(s.lines_per_field) * 9 / 10) << s.name;
    EXPECT_LT(s.active_lines, s.lines_per_frame) << s.name;
}

TEST_P(Standard, LevelsAreThePublishedVolts) {
    const published &p = GetParam();
    const line_standard &s = *p.row;
    EXPECT_EQ(s.blanking_ire, 0) << s.name;
    EXPECT_NEAR((s.white_ire - s.sync_ire) * s.mv_per_ire, p.volt_sync_to_white_mv, 1e-9)
        << s.name;
    EXPECT_NEAR((s.black_ire - s.blanking_ire) * s.mv_per_ire, p.black_above_blanking_mv, 0.01)
        << s.name;
    EXPECT_EQ(s.white_ire - s.blanking_ire, 100) << s.name;
}

TEST_P(Standard, BurstLiesOnTheBackPorch) {
    const published &p = GetParam();
    const line_standard &s = *p.row;
    if (!p.colour) {
        EXPECT_EQ(s.burst_ire, 0) << s.name;
        EXPECT_EQ(s.burst_cycles, 0) << s.name;
        return;
    }
    // The subcarrier runs a whole number of half cycles a line.
    EXPECT_NEAR(s.subcarrier_hz * s.line_ns * 1e-9, s.subcarrier_cycles_per_line, 1e-9)
        << s.name;
    EXPECT_EQ(std::fmod(2 * s.subcarrier_cycles_per_line, 2), 1) << s.name;
    const double burst_end_ns = s.burst_start_ns + s.burst_cycles / s.subcarrier_hz * 1e9;
    EXPECT_GT(s.burst_start_ns, s.line_sync_ns) << s.name;
    EXPECT_LT(burst_end_ns, s.active_start_ns) << s.name;
    EXPECT_GT(s.burst_ire, 0) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Standard, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<published> &info) {
                             return info.param.row == &ntsc_m ? "ntsc_m" : "lines_625";
                         });

} // namespace
