// The field decoder on sample blocks described run by run, at 150 ns per sample.
#include <SDL.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/timing.h"
#include "dummy_video.h"
#include "signal_blocks.h"
#include "video/calibration.h"
#include "video/decoder.h"

// The decoder's one call into SDL that can fail, made to fail on demand (linked with
// --wrap=SDL_LockSurface).
bool fail_next_lock = false;
extern "C" int __real_SDL_LockSurface(SDL_Surface *surface);
extern "C" int __wrap_SDL_LockSurface(SDL_Surface *surface) {
    if (fail_next_lock) {
        SDL_SetError("the surface is in use");
        return -1;
    }
    return __real_SDL_LockSurface(surface);
}

namespace {

constexpr int32_t interval_ns = 150;
constexpr int16_t sync_level = -1000, blank = 0, grey = 500;
constexpr int32_t slicing_level = -500;
constexpr Uint32 untouched = 0xFF00FF00; // no grey has a top byte

const int32_t sync_samples = samples_for(4.7, interval_ns);      // 31
const int32_t line_high = samples_for(58.86, interval_ns);       // 392
const int32_t equalizing_low = samples_for(2.3, interval_ns);    // 15
const int32_t equalizing_high = samples_for(29.48, interval_ns); // 197
const int32_t broad_low = samples_for(27.08, interval_ns);       // 181
const int32_t half_line_high = samples_for(27.08, interval_ns);  // 181

runs line(int32_t high = line_high, int16_t level = grey) {
    return {{sync_level, sync_samples}, {level, high}};
}
runs half_line() { return {{sync_level, sync_samples}, {blank, half_line_high}}; }
runs equalizing(int pulses) {
    return repeat(pulses, {{sync_level, equalizing_low}, {blank, equalizing_high}});
}
runs broad(int pulses) { return repeat(pulses, {{sync_level, broad_low}, {blank, sync_samples}}); }

// Begun after a whole line, the interval counts its 6 equalising pulses; after a half line, 7.
runs vertical_interval(bool after_half_line, int first_equalizing = 6) {
    return (after_half_line ? half_line() : runs{}) + equalizing(first_equalizing) + broad(6) +
           equalizing(6);
}

// Ordinary lines, an interval, the line that starts the field, `lines` counted lines, and the
// start of the next interval.
runs field(int lines, bool after_half_line = false) {
    return repeat(3, line()) + vertical_interval(after_half_line) + repeat(1 + lines, line()) +
           equalizing(2);
}

class Decoder : public DummyVideoSuite {
protected:
    void SetUp() override {
        set_timing_thresholds(interval_ns);
        treshold = slicing_level;
        level_black = 0;
        level_white = 1000;
        surface = SDL_CreateRGBSurface(0, 800, 600, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        SDL_FillRect(surface, nullptr, untouched);
    }
    void TearDown() override { SDL_FreeSurface(surface); }

    int32_t decode(const runs &s, int32_t options = 0) {
        const std::vector<int16_t> samples = samples_of(s);
        testing::internal::CaptureStdout();
        const int32_t parity = extractFrame(surface, samples.data(),
                                            static_cast<int32_t>(samples.size()), options);
        printed = testing::internal::GetCapturedStdout();
        return parity;
    }

    Uint32 pixel(int row, int column) const {
        return static_cast<const Uint32 *>(surface->pixels)[row * surface->pitch / 4 + column];
    }
    int first_drawn_column(int row) const {
        for (int c = 0; c < 800; ++c)
            if (pixel(row, c) != untouched)
                return c;
        return -1;
    }

    SDL_Surface *surface = nullptr;
    std::string printed;
};

struct field_case {
    const char *name;
    runs block;
    int32_t parity;
    const char *printed;
};

std::ostream &operator<<(std::ostream &out, const field_case &c) { return out << c.name; }

class DecoderFields : public Decoder, public ::testing::WithParamInterface<field_case> {};

TEST_P(DecoderFields, ResultAndEndOfDataLine) {
    EXPECT_EQ(decode(GetParam().block), GetParam().parity);
    EXPECT_EQ(printed, GetParam().printed);
}

// A line whose high part is interrupted by one sample of the given value.
runs split_line(int16_t value) {
    return {{sync_level, sync_samples}, {grey, 200}, {value, 1}, {grey, line_high - 201}};
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, DecoderFields,
    ::testing::Values(
        field_case{"After251LinesNoField", field(251), -1, ""},
        field_case{"After252LinesAField", field(252), 1, ""},
        field_case{"SixLongPulsesOddRows", field(262), 1, ""},
        field_case{"SevenLongPulsesEvenRows", field(262, true), 0, ""},
        field_case{"EightLongPulsesOddRows",
                   repeat(3, line()) + vertical_interval(true, 7) + repeat(253, line()) +
                       equalizing(2),
                   1, ""},
        // A high run of exactly a line's length is not an ordinary line in state 0...
        field_case{"LineOfScreenWidthDoesNotStartTheSearch",
                   line(386) + vertical_interval(false) + repeat(253, line()) + equalizing(2),
                   -1, "Ran out of data at 0 lines\n"},
        field_case{"LineAboveScreenWidthStartsTheSearch",
                   line(387) + vertical_interval(false) + repeat(253, line()) + equalizing(2), 1,
                   ""},
        // ...nor the start of the vertical interval in state 1...
        field_case{"LineOfScreenWidthKeepsWaitingForTheInterval",
                   line() + line(386) + vertical_interval(false) + repeat(253, line()) +
                       equalizing(2),
                   1, ""},
        // ...nor the first line in state 3, so the field counts one line fewer...
        field_case{"FirstLineOfScreenWidthCountsOneLineFewer",
                   repeat(3, line()) + vertical_interval(false) + line(386) +
                       repeat(252, line()) + equalizing(2),
                   -1, ""},
        // ...but in state 4 it is a line.
        field_case{"LineOfScreenWidthCountsInAField",
                   repeat(3, line()) + vertical_interval(false) + repeat(100, line()) +
                       line(386) + repeat(152, line()) + equalizing(2),
                   1, ""},
        field_case{"SampleAtTresholdIsLowAndEndsTheField",
                   repeat(3, line()) + vertical_interval(false) + repeat(100, line()) +
                       split_line(slicing_level) + repeat(200, line()) + equalizing(2),
                   -1, ""},
        field_case{"SampleAboveTresholdIsHigh",
                   repeat(3, line()) + vertical_interval(false) + repeat(100, line()) +
                       split_line(slicing_level + 1) + repeat(200, line()) + equalizing(2),
                   1, ""},
        field_case{"ShortLineMidFieldEndsIt",
                   repeat(3, line()) + vertical_interval(false) + repeat(100, line()) +
                       line(300) + repeat(200, line()) + equalizing(2),
                   -1, ""},
        field_case{"ShortLineAfter252LinesEndsAField",
                   repeat(3, line()) + vertical_interval(false) + repeat(254, line()) +
                       line(300) + repeat(40, line()) + equalizing(2),
                   1, ""},
        field_case{"BlockEndingInsideAField",
                   repeat(3, line()) + vertical_interval(false) + repeat(101, line()) +
                       runs{{sync_level, sync_samples}},
                   -1, "Ran out of data at 100 lines\n"},
        field_case{"NoVerticalInterval", repeat(60, line()), -1, "Ran out of data at 0 lines\n"},
        field_case{"StopsAtTheSurfacesHeight",
                   repeat(3, line()) + vertical_interval(false) + repeat(700, line()), -1,
                   "Ran out of data at 600 lines\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Lines numbered by their level, so that each row tells which line it holds.
runs numbered_lines(int count) {
    runs s;
    for (int i = 0; i < count; ++i)
        s = s + line(line_high, static_cast<int16_t>(100 + i));
    return s;
}

TEST_F(Decoder, RowsHoldTheLinesFromTheSecondAfterTheInterval) {
    level_black = 0;
    level_white = 256; // brightness = level
    ASSERT_EQ(decode(repeat(3, line()) + vertical_interval(false) + numbered_lines(253) +
                     equalizing(2)),
              1);
    // Line 0 (level 100) only starts the field; row r holds line r + 1, from column 2.
    for (int row : {1, 2, 100, 150})
        EXPECT_EQ(pixel(row, 100), static_cast<Uint32>(100 + row + 1) * 0x010101u) << row;
    // Row 0 starts at column 2 × (screen_width + 1) and runs on into row 1.
    EXPECT_EQ(first_drawn_column(0), 2 * (386 + 1));
    // The last row written holds the next interval's first short high run, at blanking.
    EXPECT_EQ(pixel(252, 100), 0u);
    EXPECT_EQ(pixel(253, 100), untouched);
}

struct alignment_case {
    int32_t options;
    int row_0_start, later_rows_start;
};

std::ostream &operator<<(std::ostream &out, const alignment_case &c) {
    return out << "options " << c.options;
}

class DecoderAlignment : public Decoder, public ::testing::WithParamInterface<alignment_case> {};

TEST_P(DecoderAlignment, LinesStartWhereTheColumnFormulaSays) {
    ASSERT_EQ(decode(field(252), GetParam().options), 1);
    EXPECT_EQ(first_drawn_column(0), GetParam().row_0_start);
    // Row 1 begins with what line 0 spilled into it; from row 2 on each row is its line's own.
    EXPECT_EQ(first_drawn_column(2), GetParam().later_rows_start);
    EXPECT_EQ(first_drawn_column(200), GetParam().later_rows_start);
}

// Even: from the end of the sync pulse, column 2 (row 0 from 2 × (386 + 1)). Odd: from its
// start less 28 samples, column 2 × (31 − 27) = 8 on every row.
INSTANTIATE_TEST_SUITE_P(Options, DecoderAlignment,
                         ::testing::Values(alignment_case{0, 774, 2}, alignment_case{2, 774, 2},
                                           alignment_case{1, 8, 8}, alignment_case{-1, 8, 8},
                                           alignment_case{-4, 774, 2}));

TEST_F(Decoder, BrightnessIsClampedToBlackAndWhite) {
    const struct {
        int16_t value;
        Uint32 grey;
    } cases[] = {{-400, 0}, {0, 0}, {250, 64}, {500, 128}, {999, 255}, {1000, 255}, {1500, 255}};
    for (const auto &c : cases) {
        SDL_FillRect(surface, nullptr, untouched);
        ASSERT_EQ(decode(repeat(3, line()) + vertical_interval(false) + line() +
                         repeat(252, line(line_high, c.value)) + equalizing(2)),
                  1);
        EXPECT_EQ(pixel(10, 100), c.grey * 0x010101u) << "value " << c.value;
    }
}

TEST_F(Decoder, EqualLevelsSplitAtTheWhiteLevel) {
    level_black = level_white = 500;
    for (int16_t value : {499, 500}) {
        ASSERT_EQ(decode(repeat(3, line()) + vertical_interval(false) + line() +
                         repeat(252, line(line_high, value)) + equalizing(2)),
                  1);
        EXPECT_EQ(pixel(10, 100), value >= 500 ? 0xFFFFFFu : 0u) << value;
    }
}

// A surface on memory of our own, with guard regions before and after its pixels.
TEST_F(Decoder, PositionsOutsideThePixelMemoryAreDiscarded) {
    constexpr size_t pixel_count = 800 * 600, guard = 4096;
    std::vector<Uint32> memory(pixel_count + 2 * guard, untouched);
    SDL_Surface *guarded = SDL_CreateRGBSurfaceFrom(memory.data() + guard, 800, 600, 32, 3200,
                                                    0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    ASSERT_NE(guarded, nullptr) << SDL_GetError();
    std::swap(surface, guarded);

    // In the odd alignment a 10-sample sync pulse puts row 0 at column 2 × (10 − 27).
    const runs short_syncs = repeat(3, line()) + vertical_interval(false) +
                               runs{{sync_level, 10}, {grey, line_high}, {sync_level, 10}} +
                               repeat(252, line()) + equalizing(2);
    EXPECT_EQ(decode(short_syncs, 1), 1);
    // A high run of 300,000 samples in a field runs far past the surface's end.
    const runs endless_line = repeat(3, line()) + vertical_interval(false) + line() +
                                repeat(100, line()) + runs{{grey, 300000}};
    EXPECT_EQ(decode(endless_line, 0), -1);

    std::swap(surface, guarded);
    SDL_FreeSurface(guarded);
    for (size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(memory[i], untouched) << "before the pixels, at " << i;
        ASSERT_EQ(memory[guard + pixel_count + i], untouched) << "after the pixels, at " << i;
    }
    EXPECT_NE(memory[guard + 599 * 800 + 799], untouched) << "the last pixel is drawn";
}

TEST_F(Decoder, LockFailureEndsWithStatusTwo) {
    const std::vector<int16_t> samples = samples_of(field(252));
    EXPECT_EXIT(
        {
            fail_next_lock = true;
            extractFrame(surface, samples.data(), static_cast<int32_t>(samples.size()), 0);
        },
        ::testing::ExitedWithCode(2), "Couldn't lock the display surface: the surface is in use\n");
}

} // namespace
