// The grey pixel pairs of every sample value, by the vector unit and by the table, against the
// brightness worked out here on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "video/brightness.h"
#include "video/calibration.h"
#include "video/vector_unit.h"

namespace {

Uint32 expected_pixel(int32_t value, int32_t black, int32_t white) {
    int64_t g;
    if (white == black)
        g = value >= white ? 255 : 0;
    else
        g = (int64_t{value} - black) * 256 / (int64_t{white} - black);
    return static_cast<Uint32>(std::clamp<int64_t>(g, 0, 255)) * 0x010101;
}

struct levels_case {
    int32_t black, white;
    bool vectorised; // where the vector unit is built in
};

// Calibrated signals, the narrowest and widest spans the vector unit divides by, and the levels
// it leaves to the table.
const levels_case cases[] = {
    {-1024, 4608, true},   {0, 32512, true},        {-32768, -32511, true},
    {32767 - 257, 32767, true}, {-16384, 16383, true}, {100, 357, true},
    {100, 356, false},     {-32768, 0, false},      {-32767, 32767, false},
    {500, 500, false},     {4608, -1024, false},    {65536, 0, false},
    {-100000, 100000, false},
};

class Brightness : public ::testing::TestWithParam<levels_case> {};

TEST_P(Brightness, EveryValueGivesItsPixelTwice) {
    const levels_case c = GetParam();
    level_black = c.black;
    level_white = c.white;
    prepare_grey_pixels();
#if defined(NTSCOPE_SSE2)
    EXPECT_EQ(grey_pairs_vectorised(), c.vectorised);
#else
    EXPECT_FALSE(grey_pairs_vectorised());
#endif

    std::vector<int16_t> values;
    for (int32_t v = -32768; v <= 32767; ++v)
        values.push_back(static_cast<int16_t>(v));
    // Lengths that fill no whole vector too, from every place in one.
    for (const int32_t length : {65536, 65535, 7, 1}) {
        for (int32_t from : {0, 1, 3}) {
            const int32_t count = std::min(length, 65536 - from);
            std::vector<Uint32> pairs(2 * static_cast<size_t>(count) + 2, 0xDEADBEEF);
            std::vector<Uint32> by_table(pairs.size(), 0xDEADBEEF);
            write_grey_pairs(pairs.data(), values.data() + from, count);
            write_grey_pairs_by_table(by_table.data(), values.data() + from, count);
            ASSERT_EQ(pairs, by_table) << "length " << count << " from " << from;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t v = values[static_cast<size_t>(from + k)];
                const Uint32 want = expected_pixel(v, c.black, c.white);
                ASSERT_EQ(pairs[2 * static_cast<size_t>(k)], want) << "value " << v;
                ASSERT_EQ(pairs[2 * static_cast<size_t>(k) + 1], want) << "value " << v;
                ASSERT_EQ(grey_pixel(v), want) << "value " << v;
            }
            EXPECT_EQ(pairs[2 * static_cast<size_t>(count)], 0xDEADBEEF) << "written past the end";
        }
    }
}

std::string level_name(int32_t level) {
    return (level < 0 ? "minus" : "") + std::to_string(level < 0 ? -int64_t{level} : level);
}

INSTANTIATE_TEST_SUITE_P(Levels, Brightness, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<levels_case> &info) {
                             return "black_" + level_name(info.param.black) + "_white_" +
                                    level_name(info.param.white);
                         });

// The vector unit's division, for every distance from black up to the span: all the narrow spans,
// where the reciprocal is coarsest, then spans spread over the rest up to the widest.
TEST(BrightnessDivision, ExactForTheSpansTheVectorUnitTakes) {
#if !defined(NTSCOPE_SSE2)
    GTEST_SKIP() << "built without the vector unit";
#endif
    std::vector<int32_t> spans;
    for (int32_t span = 257; span <= 1024; ++span)
        spans.push_back(span);
    for (int32_t span = 1025; span < 32760; span += 61)
        spans.push_back(span);
    for (int32_t span = 32760; span <= 32767; ++span)
        spans.push_back(span);
    std::vector<int16_t> values;
    std::vector<Uint32> pairs;
    for (const int32_t span : spans) {
        level_black = -32768;
        level_white = -32768 + span;
        prepare_grey_pixels();
        values.resize(static_cast<size_t>(span) + 1);
        for (int32_t t = 0; t <= span; ++t)
            values[static_cast<size_t>(t)] = static_cast<int16_t>(-32768 + t);
        pairs.resize(2 * values.size());
        write_grey_pairs(pairs.data(), values.data(), static_cast<int32_t>(values.size()));
        for (int32_t t = 0; t <= span; ++t) {
            const Uint32 want = std::min(t * 256 / span, 255) * 0x010101u;
            ASSERT_EQ(pairs[2 * static_cast<size_t>(t)], want) << "span " << span << " t " << t;
        }
    }
}

} // namespace
