// Both locks on the independent generator's still picture: where each parity's lines land.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dummy_video.h"
#include "independent_ntsc.h"
#include "base/timing.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/tolerant_lock.h"

namespace {

// A block holds a little over two fields, whatever the line rate.
constexpr double block_ns = 40e6;
constexpr int blocks_per_case = 5;
// Each block starts this far after the one before: not a whole number of fields.
constexpr double block_step_ns = 23.3e6;

struct source {
    double interval_ns;
    double line_ppm;
    double noise_mv;
};

std::vector<int16_t> block_of(const source &s, int b) {
    independent_ntsc_options o;
    o.interval_ns = s.interval_ns;
    o.line_ppm = s.line_ppm;
    o.noise_mv = s.noise_mv;
    o.seed = 7 + static_cast<uint64_t>(b);
    o.start_ns = 3.1e6 + b * block_step_ns;
    return independent_ntsc_block(o, static_cast<size_t>(block_ns / s.interval_ns));
}

class SourceTiming : public DummyVideoSuite {
protected:
    void SetUp() override {
        surface = create_frame_surface();
        ASSERT_NE(surface, nullptr);
    }
    void TearDown() override { SDL_FreeSurface(surface); }

    // The parities each lock finds, block by block, after a calibration on the first block.
    void decode(const std::vector<std::vector<int16_t>> &blocks, double interval_ns,
                std::vector<int32_t> *exact, std::vector<int32_t> *tolerant) {
        const int32_t dt = static_cast<int32_t>(interval_ns);
        static int32_t histogram[histogram_size];
        set_timing_thresholds(dt);
        calibrate_treshold(blocks[0].data(), static_cast<int32_t>(blocks[0].size()), histogram);
        calibrate_levels(histogram);
        static tolerant_lock lock;
        lock = tolerant_lock{};
        lock.picture_levels = {level_black, level_white};
        tolerant_start(&lock, dt);
        tolerant_measure(&lock, blocks[0].data(), static_cast<int32_t>(blocks[0].size()));
        for (const auto &b : blocks) {
            const int32_t count = static_cast<int32_t>(b.size());
            exact->push_back(extractFrame(surface, b.data(), count, 0));
            tolerant->push_back(tolerant_extractFrame(&lock, surface, b.data(), count, 0));
        }
    }

    SDL_Surface *surface = nullptr;
};

// The field rows where the still picture's white box begins and ends, down the middle of the
// box: the first bright row at or below the bars, and the first dark row after it.
struct box_rows {
    int top = -1, bottom = -1;
};

box_rows box_edges(const SDL_Surface *surface, int column) {
    // Field rows below the grey bars (frame rows 20 to 200) and above the box (from row 260).
    constexpr int first_row = 115;
    const Uint32 *pixels = static_cast<const Uint32 *>(surface->pixels);
    const int pitch = surface->pitch / 4;
    const auto bright = [&](int row) { return (pixels[row * pitch + column] & 0xFF) > 160; };
    box_rows b;
    for (int row = first_row; row < surface->h; ++row) {
        if (b.top < 0 && bright(row))
            b.top = row;
        else if (b.top >= 0 && !bright(row)) {
            b.bottom = row;
            break;
        }
    }
    return b;
}

class FieldRows : public SourceTiming {};

// A field of either parity lands on the same rows whichever lock found it: the box's horizontal
// edges are on the same field rows, so that woven they lie where the exact lock puts them.
TEST_F(FieldRows, BothLocksPutEachParitysLinesOnTheSameRows) {
    constexpr double interval_ns = 150;
    constexpr int column = 470; // 35 µs after 0H: the middle of the box
    const source s{interval_ns, 0, 0};
    static tolerant_lock lock;
    lock = tolerant_lock{};
    int compared[2] = {0, 0};
    for (int b = 0; b < blocks_per_case; ++b) {
        const std::vector<int16_t> block = block_of(s, b);
        const int32_t count = static_cast<int32_t>(block.size());
        static int32_t histogram[histogram_size];
        if (b == 0) {
            set_timing_thresholds(static_cast<int32_t>(interval_ns));
            calibrate_treshold(block.data(), count, histogram);
            calibrate_levels(histogram);
            lock.picture_levels = {level_black, level_white};
            tolerant_start(&lock, static_cast<int32_t>(interval_ns));
            tolerant_measure(&lock, block.data(), count);
        }
        SDL_FillRect(surface, nullptr, 0);
        const int32_t exact_parity = extractFrame(surface, block.data(), count, 0);
        const box_rows exact = box_edges(surface, column);
        SDL_FillRect(surface, nullptr, 0);
        const int32_t tolerant_parity = tolerant_extractFrame(&lock, surface, block.data(), count, 0);
        const box_rows tolerant = box_edges(surface, column);
        ASSERT_GE(exact_parity, 0) << "block " << b;
        ASSERT_EQ(tolerant_parity, exact_parity) << "block " << b;
        ASSERT_GE(exact.top, 0) << "block " << b;
        EXPECT_EQ(tolerant.top, exact.top) << "block " << b << ", parity " << exact_parity;
        EXPECT_EQ(tolerant.bottom, exact.bottom) << "block " << b << ", parity " << exact_parity;
        ++compared[exact_parity];
    }
    EXPECT_GT(compared[0], 0);
    EXPECT_GT(compared[1], 0);
}

} // namespace
