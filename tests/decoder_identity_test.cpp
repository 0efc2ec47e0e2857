// The viewer's decoder gives the reference decoder's pixels and result on the simulated scope's
// blocks and on random ones.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/timing.h"
#include "dummy_video.h"
#include "ps2000_api.h"
#include "random_blocks.h"
#include "reference_decoder.h"
#include "simulated_scope.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"

namespace {

// A block from the simulated scope at full pace, its front end set as given: run number `run`
// from 0 of an open unit.
std::vector<int16_t> simulated_block(uint32_t interval_ns, const char *source,
                                     const char *noise_mv, int run) {
    std::vector<int16_t> block = simulated_samples(
        interval_ns, 500000, {{"NTSCOPE_SIM_SOURCE", source}, {"NTSCOPE_SIM_NOISE_MV", noise_mv}},
        run + 1);
    EXPECT_EQ(block.size(), 500000u);
    return block;
}

class DecoderIdentity : public DummyVideoSuite {
protected:
    void SetUp() override {
        fast = create_frame_surface();
        reference = create_frame_surface();
        ASSERT_TRUE(fast && reference);
    }
    void TearDown() override {
        SDL_FreeSurface(fast);
        SDL_FreeSurface(reference);
    }

    // Both decoders from the same starting picture; true when pixels and results agree.
    void expect_same(const std::vector<int16_t> &block, int32_t options, const std::string &what) {
        const Uint32 start = 0x00123456;
        SDL_FillRect(fast, nullptr, start);
        SDL_FillRect(reference, nullptr, start);
        testing::internal::CaptureStdout();
        const int32_t expected = reference_extractFrame(
            reference, block.data(), static_cast<int32_t>(block.size()), options);
        const std::string expected_out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        const int32_t got =
            extractFrame(fast, block.data(), static_cast<int32_t>(block.size()), options);
        const std::string got_out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, expected) << what;
        EXPECT_EQ(got_out, expected_out) << what;
        EXPECT_EQ(std::memcmp(fast->pixels, reference->pixels,
                              static_cast<size_t>(fast->pitch) * fast->h),
                  0)
            << what << ": the pixels differ";
    }

    SDL_Surface *fast = nullptr, *reference = nullptr;
};

TEST_F(DecoderIdentity, OnTheSimulatedScopesBlocks) {
    const struct {
        uint32_t interval_ns;
        const char *source, *noise_mv;
    } blocks[] = {{75, "still", "2"},   {150, "still", "2"},    {1000, "still", "2"},
                  {150, "testcard", "6"}, {150, "silent", "0"}};
    for (const auto &b : blocks) {
        std::vector<int16_t> block;
        if (std::string(b.source) == "silent") {
            block.assign(500000, 0); // no signal at all: a flat line
        } else {
            block = simulated_block(b.interval_ns, b.source, b.noise_mv, 1);
        }
        static int32_t histogram[histogram_size];
        testing::internal::CaptureStdout();
        calibrate_treshold(block.data(), 500000, histogram);
        testing::internal::GetCapturedStdout();
        calibrate_levels(histogram);
        set_timing_thresholds(static_cast<int32_t>(b.interval_ns));
        for (int32_t options : {0, 1}) {
            const std::string what = std::to_string(b.interval_ns) + " ns " + b.source +
                                     " noise " + b.noise_mv + " options " + std::to_string(options);
            expect_same(block, options, what);
        }
        // Darker and brighter, through the steps the keys make, and equal levels.
        black_level_up(histogram);
        black_level_up(histogram);
        expect_same(block, 0, std::to_string(b.interval_ns) + " ns, darker");
        level_black = level_white;
        expect_same(block, 1, std::to_string(b.interval_ns) + " ns, black at white");
    }
}

TEST_F(DecoderIdentity, OnRandomBlocks) {
    std::mt19937 random(20261222);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int trial = 0; trial < 300; ++trial) {
        // Runs of random lengths around the thresholds, at random levels on either side.
        const int32_t interval = uniform(1, 2000);
        set_timing_thresholds(interval);
        treshold = uniform(-33000, 33000);
        level_black = uniform(0, 10) == 0 ? 65536 : uniform(-32768, 32767);
        level_white = uniform(0, 10) == 0 ? level_black : uniform(0, 32767);
        // Levels the calibration never makes, far enough out to overflow 32-bit arithmetic.
        if (uniform(0, 20) == 0) {
            level_black = uniform(INT32_MIN, INT32_MAX);
            level_white = uniform(INT32_MIN, INT32_MAX);
        }
        const int size = uniform(0, 4) == 0 ? uniform(0, 1000) : 500000;
        const std::vector<int16_t> block = random_block(
            random, {size, treshold, screen_width, long_high, {2000, 300000}, true});
        const int32_t options = uniform(-3, 3);
        expect_same(block, options, "random block " + std::to_string(trial));
        if (HasFailure())
            break;
    }
}

} // namespace
