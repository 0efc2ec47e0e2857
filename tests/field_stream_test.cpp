// The stream through the lock, as both every-field modes run it: each field's picture is drawn
// from the lines the lock located in the stream, the same as a block decode of that field
// draws it, and the tolerant lock's levels are its own, so that two streams side by side do
// not disturb each other or the program's levels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/timing.h"
#include "dummy_video.h"
#include "simulated_scope.h"
#include "video/block_decode.h"
#include "video/calibration.h"
#include "video/display.h"
#include "video/field_pictures.h"
#include "video/field_stream.h"

namespace {

constexpr int32_t interval_ns = 150;
constexpr int32_t block_samples = 500000;
constexpr Uint32 background = 0xFF123456; // no picture's pixel
constexpr int32_t line_samples = 424;     // 63.56 µs at 150 ns, rounded up

struct stream_run {
    std::unique_ptr<lock_state> lock = std::make_unique<lock_state>();
    std::unique_ptr<picture_state> picture = std::make_unique<picture_state>();
    std::unique_ptr<field_stream> stream = std::make_unique<field_stream>();
    SDL_Surface *surface = create_frame_surface();
    int64_t fed = 0;
    // Each whole field: where it ended, and the field image then.
    std::vector<int64_t> ends;
    std::vector<std::vector<Uint32>> pictures;

    stream_run(lock_kind kind, picture_mode mode, chroma_mode chroma) {
        start_lock(lock.get(), kind, interval_ns, {level_black, level_white});
        picture->mode = mode;
        picture->chroma = chroma;
        picture->interval_ns = interval_ns;
        SDL_FillRect(surface, nullptr, background);
        start_field_stream(stream.get(), lock.get(), picture.get(), surface, block_samples);
    }
    ~stream_run() { SDL_FreeSurface(surface); }

    // The stream's next samples, up to `to`, in chunks of at most `chunk`.
    void feed_to(const std::vector<int16_t> &samples, int64_t to, int32_t chunk) {
        while (fed < to) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(chunk, to - fed));
            bool ended = false;
            locked_field field;
            const int32_t taken = feed_field_stream(stream.get(), samples.data() + fed, count, 0,
                                                    &ended, &field);
            ASSERT_GT(taken, 0);
            fed += taken;
            if (ended && field.parity != -1) {
                ends.push_back(field.at);
                const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
                pictures.emplace_back(p, p + 800 * 600);
            }
        }
    }
};

class FieldStream : public DummyVideoSuite {
protected:
    static void SetUpTestSuite() {
        DummyVideoSuite::SetUpTestSuite();
        clean = simulated_samples(interval_ns, 3000000, {{"NTSCOPE_SIM_SOURCE", "testcard"}}, 1);
        humming = simulated_samples(interval_ns, 3000000, {{"NTSCOPE_SIM_SOURCE", "testcard"},
                                                           {"NTSCOPE_SIM_GAIN", "2"},
                                                           {"NTSCOPE_SIM_HUM_MV", "100"}}, 1);
    }
    static void calibrate(const std::vector<int16_t> &samples) {
        set_timing_thresholds(interval_ns);
        static int32_t histogram[histogram_size];
        testing::internal::CaptureStdout();
        calibrate_treshold(samples.data(), block_samples, histogram);
        calibrate_levels(histogram);
        testing::internal::GetCapturedStdout();
    }
    static std::vector<int16_t> clean, humming;
};
std::vector<int16_t> FieldStream::clean, FieldStream::humming;

// Feeds the runs by turns, up to the same positions, to the samples' end.
void feed_by_turns(const std::vector<int16_t> &samples, std::vector<stream_run *> runs) {
    const int64_t size = static_cast<int64_t>(samples.size());
    for (int64_t to = 70000; runs[0]->fed < size; to += 70000)
        for (stream_run *r : runs)
            r->feed_to(samples, std::min(to, size), 100000);
}

// A field of the stream in the fitted, trapped picture is the one a block decode makes of the
// same samples: the same rows from the same lines, each line where the stream's lock found it.
TEST_F(FieldStream, EachFieldsPictureIsTheBlockDecodesOfTheSameField) {
    const std::vector<int16_t> &samples = clean;
    calibrate(samples);
    stream_run run(lock_exact, picture_mode::fit, chroma_mode::trap);
    run.feed_to(samples, static_cast<int64_t>(samples.size()), 100000);
    ASSERT_GE(run.ends.size(), 15u);
    lock_state block_lock;
    start_lock(&block_lock, lock_exact, interval_ns, {level_black, level_white});
    SDL_Surface *block = create_frame_surface();
    size_t compared = 0;
    for (size_t k = 1; k < run.ends.size(); ++k) {
        // From 10 lines before the last field's end: the block's first field is this one.
        const int64_t from = run.ends[k - 1] - 10 * line_samples;
        if (from + block_samples > static_cast<int64_t>(samples.size()))
            break;
        SDL_FillRect(block, nullptr, background);
        testing::internal::CaptureStdout();
        const int32_t parity = decode_block(&block_lock, run.picture.get(), block,
                                            samples.data() + from, block_samples, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(parity, -1) << "field " << k;
        const Uint32 *b = static_cast<const Uint32 *>(block->pixels);
        // The rows the picture draws: those of the field's lines (the stream's lock draws its own
        // picture beneath them).
        const int rows = block_lock.exact_lines.rows;
        ASSERT_GE(rows, 252);
        for (int row = 0; row < rows; ++row)
            ASSERT_EQ(std::memcmp(b + row * 800, run.pictures[k].data() + row * 800, 800 * 4), 0)
                << "field " << k << ", row " << row;
        ++compared;
    }
    SDL_FreeSurface(block);
    EXPECT_GE(compared, 10u);
}

// Two streams through two tolerant locks, one fitted and one trapped, fed by turns, give the
// pictures each gives alone, and leave the program's levels as the calibration set them.
TEST_F(FieldStream, TheTolerantLocksLevelsAreItsOwn) {
    const std::vector<int16_t> &samples = humming;
    calibrate(samples);
    const int32_t black = level_black, white = level_white, slicing = treshold;
    stream_run fitted(lock_tolerant, picture_mode::fit, chroma_mode::keep);
    feed_by_turns(samples, {&fitted});
    stream_run trapped(lock_tolerant, picture_mode::samples, chroma_mode::trap);
    feed_by_turns(samples, {&trapped});
    ASSERT_GE(fitted.pictures.size(), 15u);
    EXPECT_EQ(level_black, black);
    EXPECT_EQ(level_white, white);
    EXPECT_EQ(treshold, slicing);
    EXPECT_NE(lock_levels(*fitted.lock).grey.black, black) << "the signal's levels are not the calibration's";

    stream_run fitted_again(lock_tolerant, picture_mode::fit, chroma_mode::keep);
    stream_run trapped_again(lock_tolerant, picture_mode::samples, chroma_mode::trap);
    feed_by_turns(samples, {&fitted_again, &trapped_again});
    EXPECT_EQ(fitted_again.ends, fitted.ends);
    EXPECT_EQ(trapped_again.ends, trapped.ends);
    EXPECT_TRUE(fitted_again.pictures == fitted.pictures);
    EXPECT_TRUE(trapped_again.pictures == trapped.pictures);
    EXPECT_EQ(level_black, black);
    EXPECT_EQ(level_white, white);
}

// A field the ring no longer holds from before its first line keeps the lock's own picture,
// on the rows of its parity: the picture does not say it doubles it, though the field before
// was a non-interlaced source's whole picture.
TEST_F(FieldStream, AFieldNotDrawnIsNotSaidToBeAWholePicture) {
    static picture_state picture;
    picture = picture_state{};
    picture.mode = picture_mode::fit;
    picture.interval_ns = interval_ns;
    picture.doubled = true;
    static located_lines lines;
    clear_located_lines(&lines, false);
    lines.rows = 2;
    lines.progressive = true;
    lines.sync_start[0] = 0; // long gone from the ring, which holds the last field's span only
    lines.run_start[0] = 40;
    lines.run_end[0] = 400;
    sample_ring ring;
    start_sample_ring(&ring, field_span_samples(interval_ns));
    const std::vector<int16_t> later(static_cast<size_t>(2 * ring_size(ring)), int16_t{0});
    for (size_t at = 0; at < later.size(); at += block_samples)
        append_samples(&ring, later.data() + at,
                       static_cast<int32_t>(std::min<size_t>(block_samples, later.size() - at)));
    locked_field field = {1, 262, ring.end - 1, &lines, {{level_black, level_white}, 0}};
    SDL_Surface *surface = create_frame_surface();
    std::vector<int16_t> segment;
    EXPECT_TRUE(draw_stream_field(&picture, surface, ring, 0, field, 0, interval_ns, &segment));
    EXPECT_TRUE(segment.empty()); // nothing copied out: not drawn
    EXPECT_FALSE(picture_doubles_lines(picture));
    SDL_FreeSurface(surface);
}

} // namespace
