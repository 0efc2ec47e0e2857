// Both locks on a real source's time base, the signal from the independent generator: a line
// rate off the standard's, coarse sample intervals, and the field each block finds held against
// the parity its own vertical intervals measure (from the last line sync to the first
// equalising pulse: a line for field 1, half a line for field 2).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dummy_video.h"
#include "independent_ntsc.h"
#include "line_timing.h"
#include "base/timing.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"
#include "video/tolerant_lock.h"
#include "pipeline/pipeline.h"
#include "pipeline/sinks.h"

namespace {

// The interval the generator's fields are measured at.
constexpr double measuring_interval_ns = 50;
// A block holds a little over two fields, whatever the line rate.
constexpr double block_ns = 40e6;
constexpr int blocks_per_case = 5;
// Block b starts at the 0H of line first_block_line + b × block_step_lines, counted from the
// first frame's line 1: each well inside a field (about 0.4 of a field after an interval) and
// the next one and a half fields later, so that the parities alternate.
constexpr int64_t first_block_line = 100, block_step_lines = 393;

struct source {
    double interval_ns;
    double line_ppm;
    double noise_mv;
};

std::ostream &operator<<(std::ostream &out, const source &s) {
    return out << s.interval_ns << " ns, lines " << s.line_ppm << " ppm, noise " << s.noise_mv
               << " mV";
}

std::vector<int16_t> block_of(const source &s, int b) {
    independent_ntsc_options o;
    o.interval_ns = s.interval_ns;
    o.line_ppm = s.line_ppm;
    o.noise_mv = s.noise_mv;
    o.seed = 7 + static_cast<uint64_t>(b);
    o.start_ns = independent_ntsc_0h_ns(o, first_block_line + b * block_step_lines);
    return independent_ntsc_block(o, static_cast<size_t>(block_ns / s.interval_ns));
}

// The parity of the block's first whole field as the block's own timing measures it: of its
// first vertical interval that another follows. −1: none.
int32_t measured_parity(const std::vector<int16_t> &samples, double interval_ns) {
    const std::vector<sync_pulse> pulses = find_sync_pulses(samples, interval_ns);
    const line_fit fit = fit_lines(pulses);
    const std::vector<vertical_interval_start> intervals =
        find_vertical_intervals(pulses, fit.period_ns);
    if (intervals.size() < 2)
        return -1;
    return intervals[0].lines_after_last_line_sync > 0.75 ? 1 : 0;
}

class SourceTiming : public DummyVideoSuite, public ::testing::WithParamInterface<source> {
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

// Line rates a console, a camera or a VCR in still mode gives, at the intervals a scope user
// takes: the tolerant lock finds every field, with the parity the block's own intervals show.
class SourceLineRate : public SourceTiming {};

TEST_P(SourceLineRate, TheTolerantLockFindsEveryFieldWithItsParity) {
    const source s = GetParam();
    std::vector<std::vector<int16_t>> blocks;
    for (int b = 0; b < blocks_per_case; ++b)
        blocks.push_back(block_of(s, b));
    std::vector<int32_t> exact, tolerant;
    decode(blocks, s.interval_ns, &exact, &tolerant);
    for (int b = 0; b < blocks_per_case; ++b) {
        // Measured on the same stretch of the signal sampled finely, where every pulse's edges
        // are told to a fraction of a microsecond.
        const source fine{measuring_interval_ns, s.line_ppm, s.noise_mv};
        const int32_t parity = measured_parity(block_of(fine, b), measuring_interval_ns);
        ASSERT_GE(parity, 0) << "block " << b << ": the generator's block holds no whole field";
        EXPECT_EQ(tolerant[static_cast<size_t>(b)], parity) << "block " << b;
    }
    // And no fewer than the exact lock, which counts its lines and long pulses.
    const auto found = [](const std::vector<int32_t> &parities) {
        return std::count_if(parities.begin(), parities.end(), [](int32_t p) { return p >= 0; });
    };
    EXPECT_GE(found(tolerant), found(exact));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SourceLineRate,
    ::testing::Values(source{75, -30000, 0}, source{75, -700, 0}, source{75, 700, 0},
                      source{75, 30000, 0}, source{150, -30000, 0}, source{150, -10000, 0},
                      source{150, -500, 0}, source{150, 0, 0}, source{150, 500, 0},
                      source{150, 3000, 0}, source{150, 30000, 0}, source{150, 700, 4},
                      source{1000, -30000, 0}, source{1000, -700, 0}, source{1000, 7000, 0},
                      source{1000, 30000, 0},
                      // At the coarsest intervals a line sync spans one to three samples and an
                      // equalising pulse up to two: the grid tells them apart.
                      source{2000, 0, 0}, source{2000, -700, 0}, source{2000, 3000, 0},
                      source{3000, 0, 0}, source{3000, 700, 0}, source{3000, -3000, 0}));

// The field rows where the still picture's white box begins and ends, down the middle of the
// box: the first bright row at or below the bars, and the first dark row after it.
struct box_rows {
    int top = -1, bottom = -1;
};

// Field rows below the grey bars (frame rows 20 to 200) and above the box (from row 260).
constexpr int first_field_row_between = 115;

box_rows box_edges(const SDL_Surface *surface, int column,
                   int first_row = first_field_row_between) {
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

namespace {

// A non-interlaced source: 262 whole lines a field, every vertical interval as field 1's.
std::vector<int16_t> non_interlaced(double interval_ns, double line_ppm, double length_ns,
                                    bool progressive = true) {
    independent_ntsc_options o;
    o.interval_ns = interval_ns;
    o.line_ppm = line_ppm;
    o.progressive = progressive;
    o.start_ns = independent_ntsc_0h_ns(o, first_block_line);
    return independent_ntsc_block(o, static_cast<size_t>(length_ns / interval_ns));
}

struct scan {
    double interval_ns;
    double line_ppm;
};

std::ostream &operator<<(std::ostream &out, const scan &s) {
    return out << s.interval_ns << " ns, lines " << s.line_ppm << " ppm";
}

class NonInterlaced : public DummyVideoSuite, public ::testing::WithParamInterface<scan> {
protected:
    void SetUp() override {
        surface = create_frame_surface();
        screen = create_frame_surface();
        ASSERT_NE(surface, nullptr);
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        SDL_FreeSurface(surface);
        SDL_FreeSurface(screen);
    }
    // The lock started on the samples' interval, the calibration taken from them.
    void start(lock_kind kind, const std::vector<int16_t> &samples, double interval_ns) {
        static int32_t histogram[histogram_size];
        set_timing_thresholds(static_cast<int32_t>(interval_ns));
        calibrate_treshold(samples.data(), static_cast<int32_t>(samples.size()), histogram);
        calibrate_levels(histogram);
        lock = lock_state{};
        start_lock(&lock, kind, static_cast<int32_t>(interval_ns), {level_black, level_white});
        measure_lock(&lock, samples.data(), static_cast<int32_t>(samples.size()));
        follow_picture_levels(&lock);
    }
    SDL_Surface *surface = nullptr, *screen = nullptr;
    lock_state lock;
};

// Both locks find each block's field and say that it is a non-interlaced source's; an
// interlaced signal's fields are not.
TEST_P(NonInterlaced, BothLocksFindTheFieldsAndFlagThem) {
    const scan s = GetParam();
    for (const bool progressive : {true, false}) {
        const std::vector<int16_t> block = non_interlaced(s.interval_ns, s.line_ppm, 40e6, progressive);
        for (const lock_kind kind : {lock_exact, lock_tolerant}) {
            start(kind, block, s.interval_ns);
            locked_field field;
            const int32_t parity = lock_block(&lock, surface, true, block.data(),
                                              static_cast<int32_t>(block.size()), 0, &field);
            const char *which = kind == lock_exact ? "exact" : "tolerant";
            ASSERT_GE(parity, 0) << which << (progressive ? ", non-interlaced" : ", interlaced");
            EXPECT_EQ(lock_located_lines(lock).progressive, progressive) << which;
            EXPECT_EQ(lock_doubles_lines(lock), progressive && kind == lock_tolerant) << which;
            if (progressive) {
                EXPECT_EQ(parity, 1) << which << ": every interval is field 1's";
            }
        }
    }
}

// A block's non-interlaced field in fit, through the pipeline's block step as the viewer's block
// mode and ntscope-decode take it, is woven on both rows of each line by either lock, and the
// box's horizontal edges land on the same window rows whichever lock found it; the exact lock's
// own picture keeps to the rows of its parity.
TEST_P(NonInterlaced, BlockModeFitDoublesTheLinesWithEitherLock) {
    const scan s = GetParam();
    const std::vector<int16_t> block = non_interlaced(s.interval_ns, s.line_ppm, 40e6);
    box_rows edges[2];
    for (const lock_kind kind : {lock_exact, lock_tolerant}) {
        const char *which = kind == lock_exact ? "exact" : "tolerant";
        start(kind, block, s.interval_ns);
        static picture_state picture;
        picture = picture_state{};
        picture.mode = picture_mode::fit;
        picture.interval_ns = static_cast<int32_t>(s.interval_ns);
        field_sinks sinks;
        sinks.window = {true, screen, surface, true, nullptr};
        static pipeline p;
        start_pipeline(&p, &lock, &picture, surface, &sinks);
        SDL_FillRect(screen, nullptr, 0);
        pipeline_result result;
        ASSERT_TRUE(pipeline_block(&p, block.data(), static_cast<int32_t>(block.size()), &result))
            << which;
        ASSERT_EQ(result.fields, 1) << which;
        EXPECT_EQ(result.parity, 1) << which << ": every interval is field 1's";
        // Each row of the field on both window rows of its line.
        const Uint32 *pixels = static_cast<const Uint32 *>(screen->pixels);
        const int pitch = screen->pitch / 4;
        int unlike = 0;
        for (int row = 0; row + 1 < 508; row += 2)
            unlike += !std::equal(pixels + row * pitch, pixels + row * pitch + screen->w,
                                  pixels + (row + 1) * pitch);
        EXPECT_EQ(unlike, 0) << which;
        edges[kind == lock_exact ? 0 : 1] =
            box_edges(screen, screen->w / 2, 2 * first_field_row_between);
    }
    ASSERT_GE(edges[0].top, 0);
    EXPECT_EQ(edges[0].top, edges[1].top);
    EXPECT_EQ(edges[0].bottom, edges[1].bottom);

    // The default, the exact lock's own picture, stays on the odd rows.
    start(lock_exact, block, s.interval_ns);
    static picture_state samples;
    samples = picture_state{};
    samples.interval_ns = static_cast<int32_t>(s.interval_ns);
    field_sinks sinks;
    sinks.window = {true, screen, surface, true, nullptr};
    static pipeline p;
    start_pipeline(&p, &lock, &samples, surface, &sinks);
    SDL_FillRect(screen, nullptr, 0);
    pipeline_result result;
    ASSERT_TRUE(pipeline_block(&p, block.data(), static_cast<int32_t>(block.size()), &result));
    ASSERT_EQ(result.parity, 1);
    const Uint32 *pixels = static_cast<const Uint32 *>(screen->pixels);
    const int pitch = screen->pitch / 4;
    int even_rows_drawn = 0;
    for (int row = 0; row < 508; row += 2)
        even_rows_drawn += std::any_of(pixels + row * pitch, pixels + row * pitch + screen->w,
                                       [](Uint32 pixel) { return pixel != 0; });
    EXPECT_EQ(even_rows_drawn, 0);
}

// In every-field mode each field is a whole picture, woven onto both rows of its lines, at the
// source's field rate: every field found, and in ntscope-decode's stream, which keeps the
// signal's time, every one in turn on its clock. So with the tolerant lock in either picture, and
// in fit with the exact lock too; in the viewer's window and in ntscope-decode's picture.
TEST_P(NonInterlaced, EveryFieldGivesAWholePictureAtTheFieldRate) {
    const scan s = GetParam();
    constexpr double second_ns = 1e9;
    const std::vector<int16_t> samples = non_interlaced(s.interval_ns, s.line_ppm, second_ns);
    struct way {
        lock_kind lock;
        picture_mode mode;
        bool decoder; // ntscope-decode's stream, keeping time, woven in memory; else the viewer's
    };
    for (const way w : {way{lock_tolerant, picture_mode::samples, true},
                        way{lock_tolerant, picture_mode::fit, true},
                        way{lock_exact, picture_mode::fit, true},
                        way{lock_exact, picture_mode::fit, false}}) {
        const std::string which = std::string(w.lock == lock_exact ? "exact" : "tolerant") +
                                  " lock, " + (w.mode == picture_mode::fit ? "fit" : "samples") +
                                  (w.decoder ? ", ntscope-decode" : ", viewer");
        start(w.lock, samples, s.interval_ns);
        static picture_state picture;
        picture = picture_state{};
        picture.mode = w.mode;
        picture.interval_ns = static_cast<int32_t>(s.interval_ns);
        field_sinks sinks;
        sinks.window = {true, screen, surface, w.decoder, nullptr};
        static pipeline p;
        start_pipeline(&p, &lock, &picture, surface, &sinks);
        // Offered in chunks as the scope's polls and the capture's stretches bring them, which
        // the stream keeps for the field's picture.
        constexpr int32_t chunk = 20000;
        start_pipeline_stream(&p, chunk, w.decoder);
        pipeline_result result;
        int32_t at = 0;
        const int32_t count = static_cast<int32_t>(samples.size());
        ::testing::internal::CaptureStderr();
        int64_t both_rows_lit = 0, whole_fields = 0;
        while (at < count) {
            const int32_t before = result.fields;
            const int32_t offered = std::min(chunk, count - at);
            const int32_t taken = pipeline_feed(&p, samples.data() + at, offered, false, &result);
            ASSERT_GT(taken, 0) << which;
            at += taken;
            if (result.fields == before)
                continue;
            // Inside the white box, down both rows of each of its lines: in samples 30 µs after
            // 0H, the lock drawing a line's samples from its sync's end (4.7 µs), two pixels a
            // sample; in fit the middle of the window.
            const Uint32 *pixels = static_cast<const Uint32 *>(screen->pixels);
            const int pitch = screen->pitch / 4;
            const int column = w.mode == picture_mode::fit
                                   ? screen->w / 2
                                   : 2 * (static_cast<int>((30000 - 4700) / s.interval_ns) + 1);
            int lit_pairs = 0;
            for (int row = 0; row + 1 < screen->h; row += 2)
                lit_pairs += (pixels[row * pitch + column] & 0xFF) > 160 &&
                             (pixels[(row + 1) * pitch + column] & 0xFF) > 160;
            both_rows_lit += lit_pairs > 40;
            ++whole_fields;
        }
        // Said once.
        const std::string said = ::testing::internal::GetCapturedStderr();
        const std::string word = "A non-interlaced source: 262 lines a field";
        ASSERT_NE(said.find(word), std::string::npos) << which << ": " << said;
        EXPECT_EQ(said.find(word, said.find(word) + 1), std::string::npos) << which << ": " << said;
        std::printf("%s: %lld whole fields in a second, %lld out of turn\n", which.c_str(),
                    static_cast<long long>(whole_fields),
                    static_cast<long long>(p.counts.out_of_turn));
        const double fields_a_second = 59.94 * (1 + s.line_ppm * 1e-6) * 262.5 / 262;
        EXPECT_GE(whole_fields, static_cast<int64_t>(fields_a_second) - 1) << which;
        EXPECT_EQ(p.counts.out_of_turn, 0) << which;
        EXPECT_EQ(both_rows_lit, whole_fields) << which;
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, NonInterlaced,
                         ::testing::Values(scan{75, 0}, scan{150, 0}, scan{1000, 0},
                                           scan{150, 1000}, scan{150, -3000}, scan{75, 700},
                                           scan{150, -1000}));

} // namespace
