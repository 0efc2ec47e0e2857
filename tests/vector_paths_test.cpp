// Every vector path the build and the processor have, forced in turn on the same blocks: the
// calibration, both locks and every picture. Integer paths give the same pixels to the bit as
// the portable ones; float paths (the resampler's sums, the filters' multiply-adds) within one
// grey level of them. Forced below the widest, the narrower loops take whole rows, not only the
// tails that the wider ones leave.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/timing.h"
#include "simulated_scope.h"
#include "video/block_decode.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"
#include "video/vector_unit.h"

namespace {

constexpr int width = 800, height = 600;
constexpr int32_t block_samples = 500000;

const char *name_of(vector_paths p) {
    switch (p) {
    case vector_paths::portable: return "portable";
    case vector_paths::sse2: return "sse2";
    case vector_paths::avx2: return "avx2";
    }
    return "?";
}

// The paths there are to force, narrowest first.
std::vector<vector_paths> paths_there_are() {
    std::vector<vector_paths> paths;
    for (vector_paths p : {vector_paths::portable, vector_paths::sse2, vector_paths::avx2})
        if (p <= widest_vector_paths())
            paths.push_back(p);
    return paths;
}

struct decode_case {
    const char *name;
    uint32_t interval_ns;
    const char *source;
    lock_kind lock;
    picture_mode picture;
    chroma_mode chroma;
    bool exact_across_paths; // integer paths only
};

const decode_case cases[] = {
    {"exact_samples_keep", 150, "still", lock_exact, picture_mode::samples, chroma_mode::keep, true},
    {"tolerant_samples_keep", 150, "still", lock_tolerant, picture_mode::samples,
     chroma_mode::keep, true},
    {"tolerant_samples_keep_1us", 1000, "still", lock_tolerant, picture_mode::samples,
     chroma_mode::keep, true},
    {"exact_fit_keep", 150, "still", lock_exact, picture_mode::fit, chroma_mode::keep, false},
    {"tolerant_fit_keep", 150, "still", lock_tolerant, picture_mode::fit, chroma_mode::keep, false},
    {"exact_samples_trap", 75, "colourbars", lock_exact, picture_mode::samples, chroma_mode::trap,
     false},
    {"exact_fit_trap", 75, "colourbars", lock_exact, picture_mode::fit, chroma_mode::trap, false},
    {"tolerant_fit_trap", 75, "colourbars", lock_tolerant, picture_mode::fit, chroma_mode::trap,
     false},
    {"exact_samples_colour", 75, "colourbars", lock_exact, picture_mode::samples,
     chroma_mode::colour, false},
    {"exact_fit_colour", 75, "colourbars", lock_exact, picture_mode::fit, chroma_mode::colour,
     false},
    {"tolerant_fit_colour", 75, "colourbars", lock_tolerant, picture_mode::fit,
     chroma_mode::colour, false},
    {"exact_fit_colour_50ns", 50, "colourbars", lock_exact, picture_mode::fit, chroma_mode::colour,
     false},
};

void PrintTo(const decode_case &c, std::ostream *os) { *os << c.name; }

// What one path made of the blocks: the calibration and the first whole field.
struct decoded {
    int32_t treshold_found = 0, black = 0, white = 0;
    std::vector<int32_t> histogram;
    int32_t parity = -1;
    std::vector<Uint32> pixels;
};

decoded decode_with(vector_paths paths, const decode_case &c,
                    const std::vector<std::vector<int16_t>> &blocks) {
    force_vector_paths(paths);
    decoded out;
    out.histogram.assign(histogram_size, 0);
    // A lock of its own each time: a restarted lock would take the last stream's levels as its
    // first guess.
    std::unique_ptr<lock_state> fresh_lock(new lock_state());
    lock_state &lock = *fresh_lock;
    // Value-initialised, as a static one would be: its grey table not yet made.
    std::unique_ptr<picture_state> fresh_picture(new picture_state());
    picture_state &picture = *fresh_picture;
    picture.mode = c.picture;
    picture.chroma = c.chroma;
    picture.interval_ns = static_cast<int32_t>(c.interval_ns);
    SDL_Surface *surface = create_frame_surface();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set_timing_thresholds(static_cast<int32_t>(c.interval_ns));
    calibrate_treshold(blocks[0].data(), block_samples, out.histogram.data());
    calibrate_levels(out.histogram.data());
    out.treshold_found = treshold;
    out.black = level_black;
    out.white = level_white;
    start_lock(&lock, c.lock, static_cast<int32_t>(c.interval_ns), {level_black, level_white});
    for (size_t b = 1; b < blocks.size() && out.parity == -1; ++b) {
        SDL_FillRect(surface, nullptr, 0);
        out.parity = decode_block(&lock, &picture, surface, blocks[b].data(), block_samples, 0);
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
    out.pixels.assign(p, p + width * height);
    SDL_FreeSurface(surface);
    force_vector_paths(widest_vector_paths());
    return out;
}

// The largest difference of a colour byte between the two pictures, and how many pixels differ.
struct picture_difference {
    int largest = 0;
    int pixels = 0;
};

picture_difference difference(const std::vector<Uint32> &a, const std::vector<Uint32> &b) {
    picture_difference d;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k] == b[k])
            continue;
        ++d.pixels;
        for (int shift : {0, 8, 16})
            d.largest = std::max(d.largest, std::abs(static_cast<int>(a[k] >> shift & 0xFF) -
                                                     static_cast<int>(b[k] >> shift & 0xFF)));
    }
    return d;
}

class VectorPaths : public ::testing::TestWithParam<decode_case> {};

TEST_P(VectorPaths, EveryPathGivesThePortablePicture) {
    const decode_case c = GetParam();
    const std::vector<std::vector<int16_t>> blocks = simulated_runs(
        c.interval_ns, block_samples, {{"NTSCOPE_SIM_SOURCE", c.source}}, c.interval_ns < 75 ? 8 : 3);
    ASSERT_GE(blocks.size(), 2u);
    const std::vector<vector_paths> paths = paths_there_are();
    const decoded portable = decode_with(paths[0], c, blocks);
    ASSERT_NE(portable.parity, -1) << "no field";
    // Not a black window: the field drawn shows the picture.
    EXPECT_GT(std::count_if(portable.pixels.begin(), portable.pixels.end(),
                            [](Uint32 p) { return (p & 0xFF) > 128; }),
              width * height / 100);
    for (size_t k = 1; k < paths.size(); ++k) {
        SCOPED_TRACE(name_of(paths[k]));
        const decoded other = decode_with(paths[k], c, blocks);
        EXPECT_EQ(other.histogram, portable.histogram);
        EXPECT_EQ(other.treshold_found, portable.treshold_found);
        EXPECT_EQ(other.black, portable.black);
        EXPECT_EQ(other.white, portable.white);
        EXPECT_EQ(other.parity, portable.parity);
        const picture_difference d = difference(other.pixels, portable.pixels);
        std::printf("%s, %s against portable: %d pixels differ, by at most %d\n", c.name,
                    name_of(paths[k]), d.pixels, d.largest);
        if (c.exact_across_paths)
            EXPECT_EQ(d.pixels, 0);
        else
            EXPECT_LE(d.largest, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, VectorPaths, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<decode_case> &info) {
                             return std::string(info.param.name);
                         });

// Forcing asks for no more than there is, and the widest comes back.
TEST(VectorPathsForced, NoWiderThanThereIs) {
    force_vector_paths(vector_paths::portable);
    EXPECT_EQ(vector_paths_taken, vector_paths::portable);
    EXPECT_FALSE(sse2_paths_taken());
    EXPECT_FALSE(avx2_paths_taken());
    force_vector_paths(vector_paths::avx2);
    EXPECT_EQ(vector_paths_taken, widest_vector_paths());
#if defined(NTSCOPE_SSE2)
    EXPECT_TRUE(sse2_paths_taken());
#else
    EXPECT_EQ(widest_vector_paths(), vector_paths::portable);
#endif
    force_vector_paths(widest_vector_paths());
}

} // namespace
