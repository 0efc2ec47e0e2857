// The slicing level, the black and white levels, and the black-level steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/calibration.h"

namespace {

constexpr int32_t block = 500000;

std::vector<int16_t> block_of(std::vector<std::pair<int16_t, int>> values, int16_t rest) {
    std::vector<int16_t> samples;
    for (const auto &[value, count] : values)
        samples.insert(samples.end(), static_cast<size_t>(count), value);
    samples.resize(block, rest);
    return samples;
}

class Calibration : public ::testing::Test {
protected:
    std::string calibrate(const std::vector<int16_t> &samples) {
        testing::internal::CaptureStdout();
        calibrate_treshold(samples.data(), static_cast<int32_t>(samples.size()), histogram.data());
        calibrate_levels(histogram.data());
        return testing::internal::GetCapturedStdout();
    }
    std::vector<int32_t> histogram = std::vector<int32_t>(histogram_size, -1);
};

TEST_F(Calibration, HundredValidSamples) {
    const std::string trace =
        calibrate(block_of({{-100, 4}, {-90, 3}, {300, 50}, {500, 43}}, -32768));
    // Indices, not values: −100 is at 32668. The budget is 5 % of 100.
    EXPECT_EQ(trace,
              "At 32668, sum is still 5, decreasing by 4\n"
              "At 32678, sum is still 1, decreasing by 3\n"
              "Treshold set at -89\n");
    EXPECT_EQ(treshold, -89);
    EXPECT_EQ(level_black, 300);
    EXPECT_EQ(level_white, 500);
    EXPECT_EQ(histogram[32768 - 32768], 0) << "-32768 is never counted";
    EXPECT_EQ(histogram[300 + 32768], 50);
}

// The walk goes on while the budget is not negative: a budget used up exactly (5 samples at
// −100) still takes the next value's count.
TEST_F(Calibration, ABudgetOfExactlyZeroStillWalksOn) {
    calibrate(block_of({{-100, 5}, {-90, 3}, {300, 50}, {500, 42}}, -32768));
    EXPECT_EQ(treshold, -89);
}

TEST_F(Calibration, NoValidSampleKeepsTheStartValues) {
    EXPECT_EQ(calibrate(block_of({}, -32768)), "Treshold set at 2048\n");
    EXPECT_EQ(treshold, 2048);
    EXPECT_EQ(level_black, 65536);
    EXPECT_EQ(level_white, 0);
}

TEST_F(Calibration, AllSamplesAtTheTopPutTheSlicingLevelAboveEveryValue) {
    EXPECT_EQ(calibrate(block_of({}, 32767)),
              "At 65535, sum is still 25000, decreasing by 500000\nTreshold set at 32768\n");
    EXPECT_EQ(treshold, 32768);
    EXPECT_EQ(level_black, 65536);
    EXPECT_EQ(level_white, 0);

    // The black level then lies outside the histogram: no step may read there, and none moves.
    black_level_down(histogram.data());
    EXPECT_EQ(level_black, 65536);
    black_level_up(histogram.data());
    EXPECT_EQ(level_black, 65536);
}

TEST_F(Calibration, LevelsTakeSamplesAtTheSlicingLevelTooAndWhiteNeverBelowZero) {
    // 6 % sync at −1000: the slicing level is −999, and a sample of −999 is black.
    calibrate(block_of({{-1000, 30000}, {-999, 10}, {-500, 100}}, -200));
    EXPECT_EQ(treshold, -999);
    EXPECT_EQ(level_black, -999);
    EXPECT_EQ(level_white, 0);
}

TEST_F(Calibration, OneValueAboveTheSlicingLevelMakesBlackEqualWhite) {
    calibrate(block_of({{-1000, 30000}}, 700));
    EXPECT_EQ(level_black, 700);
    EXPECT_EQ(level_white, 700);
}

TEST_F(Calibration, BlackLevelStepsThroughTheValuesThatOccurred) {
    calibrate(block_of({{-100, 4}, {-90, 3}, {300, 50}, {400, 1}, {500, 43}}, -32768));
    ASSERT_EQ(level_black, 300);

    // Up at the lowest value above the slicing level stays there (−90 lies below it).
    black_level_down(histogram.data());
    EXPECT_EQ(level_black, 300);

    const int32_t darker[] = {400, 500, 500};
    for (int32_t expected : darker) {
        black_level_up(histogram.data());
        EXPECT_EQ(level_black, expected);
    }
    EXPECT_EQ(level_black, level_white) << "Down at the highest value stays there";

    black_level_down(histogram.data());
    EXPECT_EQ(level_black, 400);
    black_level_down(histogram.data());
    EXPECT_EQ(level_black, 300);
}

// The converter's values are codes × 256, counted in pairs of codes; a stretch with any other
// value is counted value by value. Blocks that mix the two, that use every code, and whose
// length fills no whole stretch, hold each value's count all the same.
struct counting_case {
    const char *name;
    int32_t length;
    bool every_code;      // codes from −128 to 127, else a signal's few
    int32_t other_values; // every this many samples a value that is no code × 256, or 0
};

class Counting : public ::testing::TestWithParam<counting_case> {};

TEST_P(Counting, HistogramHoldsEachValuesCount) {
    const counting_case c = GetParam();
    std::vector<int16_t> samples(static_cast<size_t>(c.length));
    uint32_t state = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1103515245 + 12345;
        const int32_t code = c.every_code ? static_cast<int32_t>(state >> 24) - 128
                                          : static_cast<int32_t>(i / 40 % 27) - 8 +
                                                static_cast<int32_t>(state >> 31);
        samples[i] = static_cast<int16_t>(code * 256);
        if (c.other_values != 0 && i % static_cast<size_t>(c.other_values) == 0)
            samples[i] = static_cast<int16_t>(code * 256 + 1 + static_cast<int32_t>(state >> 26));
    }
    std::vector<int32_t> counts(histogram_size, 0);
    for (const int16_t v : samples)
        if (v != -32768)
            ++counts[static_cast<size_t>(v + 32768)];

    std::vector<int32_t> histogram(histogram_size, -1);
    testing::internal::CaptureStdout();
    calibrate_treshold(samples.data(), c.length, histogram.data());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(histogram, counts);
    // Counted again, nothing is left over from the first time.
    testing::internal::CaptureStdout();
    calibrate_treshold(samples.data(), c.length, histogram.data());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(histogram, counts);
}

const counting_case counting_cases[] = {
    {"signal_codes", 500000, false, 0},
    {"every_code", 500000, true, 0},
    {"some_stretches_not_codes", 500000, false, 5000},
    {"no_stretch_of_codes", 20000, true, 3},
    {"shorter_than_a_stretch", 1023, false, 0},
    {"a_stretch_and_a_sample", 1025, true, 0},
    {"one_sample", 1, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Blocks, Counting, ::testing::ValuesIn(counting_cases),
                         [](const ::testing::TestParamInfo<counting_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
