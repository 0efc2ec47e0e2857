// The every-field decode that draws afterwards only what its picture at the end takes: that
// picture is the one drawing and weaving every field makes, to the byte, whatever the signal
// does to the fields (cut short, not whole, out of turn, a line that never ends), the lines'
// alignment and the chunks the stream comes in.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/timing.h"
#include "dummy_video.h"
#include "pipeline/pipeline.h"
#include "simulated_scope.h"
#include "video/calibration.h"
#include "video/display.h"

namespace {

constexpr int32_t interval_ns = 150;
constexpr int32_t block_samples = 500000;
constexpr Uint32 background = 0xFF123456; // no field's pixel
constexpr int32_t field_samples = 111222; // 16.68 ms at 150 ns

struct decoded {
    std::vector<Uint32> picture;
    pipeline_counts counts;
};

std::vector<Uint32> pixels_of(SDL_Surface *s) {
    const Uint32 *p = static_cast<const Uint32 *>(s->pixels);
    return std::vector<Uint32>(p, p + s->h * (s->pitch / 4));
}

// The stream in chunks of the sizes given in turn, through a pipeline whose window is an
// off-screen picture; end_only: only the picture at the end is looked at.
decoded decode(const std::vector<int16_t> &samples, bool end_only, int32_t align,
               const std::vector<int32_t> &chunks) {
    auto lock = std::make_unique<lock_state>();
    auto picture = std::make_unique<picture_state>();
    auto p = std::make_unique<pipeline>();
    auto sinks = std::make_unique<field_sinks>();
    picture->interval_ns = interval_ns;
    SDL_Surface *screen = create_frame_surface(), *field_image = create_frame_surface();
    SDL_FillRect(screen, nullptr, background);
    SDL_FillRect(field_image, nullptr, background);
    start_lock(lock.get(), lock_exact, interval_ns, {level_black, level_white});
    sinks->window = {true, screen, field_image, true, nullptr};
    sinks->window.end_only = end_only;
    start_pipeline(p.get(), lock.get(), picture.get(), field_image, sinks.get());
    p->align = align;
    start_pipeline_stream(p.get(), block_samples, true);
    pipeline_result result;
    size_t turn = 0;
    for (size_t at = 0; at < samples.size();) {
        const int32_t chunk = chunks[turn++ % chunks.size()];
        const int32_t count = static_cast<int32_t>(std::min<size_t>(chunk, samples.size() - at));
        for (int32_t done = 0; done < count;) {
            const int32_t taken =
                pipeline_feed(p.get(), samples.data() + at + done, count - done, false, &result);
            EXPECT_GT(taken, 0);
            if (taken <= 0)
                break;
            done += taken;
        }
        at += static_cast<size_t>(count);
    }
    finish_pipeline_stream(p.get());
    decoded d{pixels_of(screen), p->counts};
    SDL_FreeSurface(screen);
    SDL_FreeSurface(field_image);
    return d;
}

class LastFields : public DummyVideoSuite {
protected:
    static void SetUpTestSuite() {
        DummyVideoSuite::SetUpTestSuite();
        card = simulated_samples(interval_ns, 3000000, {{"NTSCOPE_SIM_SOURCE", "testcard"}}, 1);
        set_timing_thresholds(interval_ns);
        static int32_t histogram[histogram_size];
        testing::internal::CaptureStdout();
        calibrate_treshold(card.data(), block_samples, histogram);
        calibrate_levels(histogram);
        testing::internal::GetCapturedStdout();
    }
    static std::vector<int16_t> card;
};
std::vector<int16_t> LastFields::card;

// What the signal does to the stream.
enum class damage { none, shorter, cut, flat_high, flat_low, long_high };

std::vector<int16_t> damaged(const std::vector<int16_t> &clean, damage d) {
    std::vector<int16_t> s = clean;
    const auto [lowest, highest] = std::minmax_element(clean.begin(), clean.end());
    const size_t middle = s.size() / 2;
    switch (d) {
    case damage::none:
        break;
    case damage::shorter: // a field less: the last field is of the other parity
        s.resize(s.size() - field_samples);
        break;
    case damage::cut: // a third of a field left out twice, and half a field once
        s.erase(s.begin() + middle, s.begin() + middle + field_samples / 3);
        s.erase(s.begin() + middle / 2, s.begin() + middle / 2 + field_samples / 3);
        s.erase(s.begin() + middle + middle / 2,
                s.begin() + middle + middle / 2 + field_samples / 2);
        break;
    case damage::flat_high: // a line that lasts 30 ms, drawn through the field image
        std::fill(s.begin() + middle, s.begin() + middle + 2 * field_samples, *highest);
        break;
    case damage::flat_low:
        std::fill(s.begin() + middle, s.begin() + middle + 2 * field_samples, *lowest);
        break;
    case damage::long_high: { // longer than the samples the stream keeps: the lock draws again
        // A sawtooth above the slicing level, so that every sample's pixel tells where it lay.
        std::vector<int16_t> line(12 * field_samples);
        const int32_t span = std::max<int32_t>(*highest - treshold - 1, 1);
        for (size_t k = 0; k < line.size(); ++k)
            line[k] = static_cast<int16_t>(*highest - static_cast<int32_t>(k % 1013) * span / 1013);
        s.insert(s.begin() + middle, line.begin(), line.end());
        break;
    }
    }
    return s;
}

struct stream_case {
    const char *name;
    damage d;
    int32_t align;
    std::vector<int32_t> chunks;
};

TEST_F(LastFields, ThePictureAtTheEndIsTheOneEveryFieldDrawnAndWovenMakes) {
    const std::vector<stream_case> cases = {
        {"clean, blocks", damage::none, 0, {block_samples}},
        {"clean, odd alignment, chunks of all sizes", damage::none, 1, {7919, 100000, 333, 65536}},
        {"a field shorter", damage::shorter, 0, {block_samples}},
        {"a field shorter, odd alignment", damage::shorter, 1, {65536}},
        {"cut", damage::cut, 0, {block_samples}},
        {"cut, odd alignment", damage::cut, 1, {50000, 123457}},
        {"a long line at white", damage::flat_high, 0, {block_samples}},
        {"a dropout", damage::flat_low, 1, {block_samples}},
        {"a line longer than the stream keeps", damage::long_high, 0, {block_samples, 4096}},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> samples = damaged(card, c.d);
        testing::internal::CaptureStdout();
        const decoded every = decode(samples, false, c.align, c.chunks);
        const decoded last = decode(samples, true, c.align, c.chunks);
        testing::internal::GetCapturedStdout();
        EXPECT_GE(every.counts.fields, 15);
        EXPECT_EQ(last.counts.fields, every.counts.fields);
        EXPECT_EQ(last.counts.not_whole, every.counts.not_whole);
        EXPECT_EQ(last.counts.out_of_turn, every.counts.out_of_turn);
        EXPECT_EQ(last.counts.missing, every.counts.missing);
        size_t differ = 0;
        for (size_t k = 0; k < every.picture.size(); ++k)
            differ += every.picture[k] != last.picture[k];
        EXPECT_EQ(differ, 0u);
        // The picture holds the fields: no row is left as it was.
        EXPECT_NE(every.picture[800 * 100 + 400], background);
        EXPECT_NE(every.picture[800 * 101 + 400], background);
    }
}

} // namespace
