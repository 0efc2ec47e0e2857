// The stream decoder against the block decoder: the same samples, fed in chunks of any size, give
// extractFrame's first field pixel for pixel, and every later field is the field the reference
// decoder finds in a block that starts just before it; on a continuous signal every field is
// found, in order.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/timing.h"
#include "dummy_video.h"
#include "ps2000_api.h"
#include "random_blocks.h"
#include "settings_environment.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/stream_decoder.h"
#include "reference_decoder.h"

namespace {

// NTSC-M: 262.5 lines of 63.5556 µs a field.
constexpr double field_ns = 262.5 * 63555.6;
constexpr double line_ns = 63555.6;
constexpr Uint32 start_picture = 0x00123456; // no grey: every written pixel shows

std::vector<int16_t> received;

void PS2000_CALL collect(int16_t **buffers, int16_t, uint32_t, int16_t, int16_t, uint32_t count) {
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

// `count` consecutive samples of one streaming run of the simulated scope at full pace.
std::vector<int16_t> simulated_stream(uint32_t interval_ns, const char *source, const char *noise_mv,
                                      size_t count) {
    clear_ntscope_settings();
    setenv("NTSCOPE_SIM_SOURCE", source, 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_NOISE_MV", noise_mv, 1);
    const int16_t h = ps2000_open_unit();
    EXPECT_GT(h, 0);
    received.clear();
    const bool microseconds = interval_ns >= 1000;
    ps2000_run_streaming_ns(h, microseconds ? interval_ns / 1000 : interval_ns,
                            microseconds ? PS2000_TIME_UNIT_US : PS2000_TIME_UNIT_NS, 1000000, 0, 1,
                            200000);
    while (received.size() < count)
        ps2000_get_streaming_last_values(h, collect);
    ps2000_stop(h);
    ps2000_close_unit(h);
    unsetenv("NTSCOPE_SIM_NOISE_MV");
    received.resize(count);
    return received;
}

// Levels and thresholds from the first block, as the viewer works them out.
void calibrate_on(const std::vector<int16_t> &samples, int32_t interval_ns) {
    static int32_t histogram[histogram_size];
    testing::internal::CaptureStdout();
    calibrate_treshold(samples.data(), 500000, histogram);
    testing::internal::GetCapturedStdout();
    calibrate_levels(histogram);
    set_timing_thresholds(interval_ns);
}

class StreamDecoder : public DummyVideoSuite {
protected:
    void SetUp() override {
        block_surface = create_frame_surface();
        stream_surface = create_frame_surface();
        ASSERT_TRUE(block_surface && stream_surface);
    }
    void TearDown() override {
        SDL_FreeSurface(block_surface);
        SDL_FreeSurface(stream_surface);
    }

    bool same_pixels() const {
        return std::memcmp(block_surface->pixels, stream_surface->pixels,
                           static_cast<size_t>(block_surface->pitch) * block_surface->h) == 0;
    }

    // extractFrame on the block, and the stream decoder on the same samples in chunks of random
    // sizes up to `largest_chunk`, both from the same picture, to the stream's first field end.
    void expect_first_field_agrees(const std::vector<int16_t> &block, int32_t options,
                                   int32_t largest_chunk, std::mt19937 *random,
                                   const std::string &what) {
        SDL_FillRect(block_surface, nullptr, start_picture);
        SDL_FillRect(stream_surface, nullptr, start_picture);
        testing::internal::CaptureStdout();
        const int32_t expected =
            extractFrame(block_surface, block.data(), static_cast<int32_t>(block.size()), options);
        const std::string printed = testing::internal::GetCapturedStdout();

        stream_decoder decoder;
        start_stream_decoder(&decoder);
        bool ended = false;
        field_end end{};
        int32_t at = 0;
        const int32_t size = static_cast<int32_t>(block.size());
        while (at < size && !ended) {
            const int32_t chunk = std::min(
                size - at, std::uniform_int_distribution<int32_t>(0, largest_chunk)(*random));
            const int32_t taken = stream_decode(&decoder, stream_surface, block.data() + at, chunk,
                                                options, &ended, &end);
            ASSERT_LE(taken, chunk) << what;
            ASSERT_TRUE(ended || taken == chunk) << what;
            at += taken;
        }
        if (ended && !end.cut) {
            EXPECT_EQ(end.result, expected) << what;
            EXPECT_EQ(printed, "") << what;
        } else {
            EXPECT_EQ(expected, -1) << what;
            const int32_t lines = ended ? end.lines : decoder.lock.line_count;
            EXPECT_EQ(printed, "Ran out of data at " + std::to_string(lines) + " lines\n") << what;
        }
        EXPECT_TRUE(same_pixels()) << what << ": the pixels differ";
    }

    SDL_Surface *block_surface = nullptr, *stream_surface = nullptr;
};

TEST_F(StreamDecoder, FirstFieldIsTheBlockDecodersInAnyChunks) {
    std::mt19937 random(20261222);
    const struct {
        uint32_t interval_ns;
        const char *source, *noise_mv;
    } streams[] = {{75, "still", "2"},        {150, "testcard", "6"},   {1000, "still", "2"},
                   {150, "lines625", "2"},    {150, "novertical", "2"}, {150, "flat", "2"},
                   {500, "testcard", "30"}};
    for (const auto &s : streams) {
        const std::vector<int16_t> samples = simulated_stream(s.interval_ns, s.source, s.noise_mv, 1000000);
        calibrate_on(samples, static_cast<int32_t>(s.interval_ns));
        // Blocks that start at different points of the frame.
        for (size_t start : {size_t{0}, size_t{123457}, size_t{500000}}) {
            const std::vector<int16_t> block(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                             samples.begin() + static_cast<std::ptrdiff_t>(start) + 500000);
            for (int32_t largest_chunk : {1, 7, 500, 60000, 500000})
                for (int32_t options : {0, 1}) {
                    expect_first_field_agrees(
                        block, options, largest_chunk, &random,
                        std::to_string(s.interval_ns) + " ns " + s.source + " from " +
                            std::to_string(start) + ", chunks up to " +
                            std::to_string(largest_chunk) + ", options " + std::to_string(options));
                    if (HasFailure())
                        return;
                }
        }
    }
}

TEST_F(StreamDecoder, FirstFieldIsTheBlockDecodersOnRandomBlocks) {
    std::mt19937 random(7);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int trial = 0; trial < 200; ++trial) {
        set_timing_thresholds(uniform(1, 2000));
        treshold = uniform(-33000, 33000);
        level_black = uniform(-32768, 32767);
        level_white = uniform(0, 32767);
        // Runs around the thresholds, the long-pulse one, and far longer than a line.
        const int size = uniform(0, 300000);
        const std::vector<int16_t> block =
            random_block(random, {size, treshold, screen_width, long_high, {100000}, false});
        expect_first_field_agrees(block, uniform(-3, 3), uniform(1, 3000), &random,
                                  "random block " + std::to_string(trial));
        if (HasFailure())
            break;
    }
}

// A field of the stream, where it ended and the picture as it was when the previous one ended.
struct streamed_field {
    field_end end;
    std::vector<Uint32> picture_before;
};

TEST_F(StreamDecoder, EveryFieldOfAContinuousSignalInOrder) {
    for (const uint32_t interval_ns : {75u, 150u, 1000u}) {
        // Two seconds: 119 or 120 fields.
        const size_t count = static_cast<size_t>(2e9 / interval_ns);
        const std::vector<int16_t> samples = simulated_stream(interval_ns, "testcard", "2", count);
        calibrate_on(samples, static_cast<int32_t>(interval_ns));
        const std::string at = std::to_string(interval_ns) + " ns";

        SDL_FillRect(stream_surface, nullptr, start_picture);
        const size_t picture_pixels = static_cast<size_t>(stream_surface->pitch / 4) * 600;
        const Uint32 *pixels = static_cast<const Uint32 *>(stream_surface->pixels);
        std::vector<streamed_field> fields;
        std::vector<Uint32> before(pixels, pixels + picture_pixels);
        stream_decoder decoder;
        start_stream_decoder(&decoder);
        std::mt19937 random(interval_ns);
        size_t fed = 0;
        while (fed < count) {
            const int32_t chunk = static_cast<int32_t>(std::min<size_t>(
                count - fed, std::uniform_int_distribution<int32_t>(1, 70000)(random)));
            bool ended = false;
            field_end end{};
            fed += static_cast<size_t>(
                stream_decode(&decoder, stream_surface, samples.data() + fed, chunk, 0, &ended, &end));
            if (!ended)
                continue;
            fields.push_back({end, before});
            before.assign(pixels, pixels + picture_pixels);
        }

        ASSERT_GE(fields.size(), 118u) << at;
        ASSERT_LE(fields.size(), 120u) << at;
        for (size_t k = 0; k < fields.size(); ++k) {
            const field_end &end = fields[k].end;
            ASSERT_GE(end.lines, 252) << at << ", field " << k;
            ASSERT_LE(end.lines, 253) << at << ", field " << k;
            if (k == 0)
                continue;
            const field_end &last = fields[k - 1].end;
            EXPECT_EQ(end.result, 1 - last.result) << at << ", field " << k;
            // A field ends at the interval's first short high run: after a whole line that is
            // the second equalising pulse's, after a half line the half line's. So fields end
            // 262 and 263 lines apart in turn, give or take the samples an edge moves.
            const double apart = static_cast<double>(end.at - last.at) * interval_ns;
            EXPECT_NEAR(apart, field_ns + (end.result == 0 ? 0.5 : -0.5) * line_ns, 3.0 * interval_ns)
                << at << ", field " << k;
        }

        // Every field is the one the reference decoder finds in a block that starts three lines
        // before the previous field ended, drawn over the same picture; a handful, spread out.
        for (size_t k = 1; k < fields.size(); k += 29) {
            const int64_t start = fields[k - 1].end.at - static_cast<int64_t>(3 * line_ns / interval_ns);
            ASSERT_GE(start, 0);
            const int32_t length = static_cast<int32_t>(std::min<int64_t>(
                500000, static_cast<int64_t>(count) - start));
            std::memcpy(block_surface->pixels, fields[k].picture_before.data(),
                        picture_pixels * sizeof(Uint32));
            const int32_t parity =
                reference_extractFrame(block_surface, samples.data() + start, length, 0);
            EXPECT_EQ(parity, fields[k].end.result) << at << ", field " << k;
            const std::vector<Uint32> after =
                k + 1 < fields.size() ? fields[k + 1].picture_before : before;
            EXPECT_EQ(std::memcmp(block_surface->pixels, after.data(), picture_pixels * sizeof(Uint32)), 0)
                << at << ", field " << k << ": the pixels differ";
        }
    }
}

// A glitch inside a field gives a field too short to be whole; the search starts again at an
// ordinary line, and the next field, and every one after it, is found as on the clean signal.
TEST_F(StreamDecoder, AfterAShortFieldTheNextIsFoundWithItsParity) {
    const std::vector<int16_t> clean = simulated_stream(150, "still", "2", 2000000);
    calibrate_on(clean, 150);

    auto decode_all = [&](const std::vector<int16_t> &s) {
        SDL_FillRect(stream_surface, nullptr, start_picture);
        stream_decoder decoder;
        start_stream_decoder(&decoder);
        std::vector<field_end> ends;
        int32_t fed = 0;
        const int32_t size = static_cast<int32_t>(s.size());
        while (fed < size) {
            bool ended = false;
            field_end end{};
            fed += stream_decode(&decoder, stream_surface, s.data() + fed, size - fed, 0, &ended, &end);
            if (ended)
                ends.push_back(end);
        }
        return ends;
    };
    const std::vector<field_end> expected = decode_all(clean);
    ASSERT_GE(expected.size(), 10u);

    // One sample at the sync tip 100 samples into the picture of a line about 100 lines into
    // the fifth field: two high runs shorter than a line.
    size_t glitch = static_cast<size_t>(expected[3].at + static_cast<int64_t>(100 * line_ns / 150));
    while (!(clean[glitch - 1] <= treshold && clean[glitch] > treshold))
        ++glitch;
    glitch += 100;
    std::vector<int16_t> samples = clean;
    samples[glitch] = static_cast<int16_t>(-32768);
    const std::vector<field_end> got = decode_all(samples);

    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        if (k == 4) {
            EXPECT_EQ(got[k].result, -1);
            EXPECT_EQ(got[k].at, static_cast<int64_t>(glitch));
            continue;
        }
        EXPECT_EQ(got[k].result, expected[k].result) << "field " << k;
        EXPECT_EQ(got[k].at, expected[k].at) << "field " << k;
    }
}

} // namespace
