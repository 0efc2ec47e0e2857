// The signal's field clock on a real source's time base: fields spaced by the source's own
// period (a line rate off the standard's, 262 whole lines a field), not the standard's, with
// a long dropout among them. Each field found must take the slot its own time gives, counted
// from the time base that made it, so that the empty slots are the fields that were lost.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dummy_video.h"
#include "independent_ntsc.h"
#include "base/timing.h"
#include "pipeline/field_slots.h"
#include "pipeline/pipeline.h"
#include "pipeline/sinks.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"

namespace {

// --- place_field on field ends made up here --------------------------------------------------

// A stretch of fields as a source sends them: each field's end, in lines from the first's.
// Interlaced fields are 262 and 263 lines apart in turn, a non-interlaced source's 262.
double field_end_lines(int64_t field, bool progressive) {
    if (progressive)
        return 262.0 * static_cast<double>(field);
    return 262.5 * static_cast<double>(field) + (field % 2 != 0 ? 0.5 : 0);
}

// What happens to a field of the stretch.
enum class fate {
    found, // ends where its time says, of its own parity
    lost,  // not found (a dropout, a field too damaged to be whole)
    late,  // found, of its own parity, a few lines later than its time (a head switch's jump or
           // a field pieced together across a short dropout)
    moved, // found lines later than its time, and every field after it too: the time base
           // jumped (a tape edit, a source switched over)
    other, // found where its time says, of the other parity (one pieced together from the
           // start of a field of the other parity)
};

struct event {
    int64_t first, last; // fields first to last
    fate what;
    double lines = 0;  // how much later, for late and moved
    int64_t every = 1; // every so many fields of them
};

struct clock_case {
    const char *name;
    double interval_ns;
    double line_ppm; // the line rate off the standard's
    bool progressive;
    int64_t fields;
    std::vector<event> events;
    // The period the clock must follow when the last field is placed: the source's, or, for a
    // source within a hundred ppm of the standard, the standard's to the last digit.
    bool standard_period;
};

std::ostream &operator<<(std::ostream &out, const clock_case &c) { return out << c.name; }

class FieldClock : public ::testing::TestWithParam<clock_case> {};

// Each field found takes the slot of its own number in the stretch (the first found, slot 0)
// and is in turn unless it came with the other parity.
TEST_P(FieldClock, EachFieldTakesTheSlotItsTimeGives) {
    const clock_case &c = GetParam();
    // The source's line in samples: the rate off the standard's by line_ppm.
    const double line_samples = 63555.5556 / (1 + c.line_ppm * 1e-6) / c.interval_ns;
    field_slots slots;
    start_field_slots(&slots, static_cast<uint32_t>(c.interval_ns));
    int64_t first = -1, found = 0, empty_expected = 0;
    for (int64_t n = 0; n < c.fields; ++n) {
        fate what = fate::found;
        double end = field_end_lines(n, c.progressive);
        for (const event &e : c.events) {
            if (e.what == fate::moved && n >= e.first)
                end += e.lines;
            else if (n >= e.first && n <= e.last && (n - e.first) % e.every == 0) {
                what = e.what;
                end += what == fate::late ? e.lines : 0;
            }
        }
        if (what == fate::lost) {
            empty_expected += first >= 0;
            continue;
        }
        const int64_t at = 5000 + std::llround(end * line_samples);
        const int32_t own = 1 ^ static_cast<int32_t>(n & 1);
        int32_t parity = what == fate::other ? own ^ 1 : own;
        // A non-interlaced source's fields are whole pictures, each in turn in the slot its time
        // gives, as the pipeline hands them on.
        if (c.progressive && slots.started)
            parity = slot_parity(slots, slots.slot + fields_ahead(slots, at));
        bool in_turn = false;
        const int64_t slot = place_field(&slots, at, parity, &in_turn);
        if (first < 0)
            first = n;
        if (what == fate::other) {
            EXPECT_FALSE(in_turn) << "field " << n;
            ++empty_expected;
            continue;
        }
        EXPECT_TRUE(in_turn) << "field " << n;
        EXPECT_EQ(slot, n - first) << "field " << n;
        ++found;
    }
    EXPECT_EQ(slots.slot + 1 - found, empty_expected);
    const double nominal = 262.5 * 63555.5556 / c.interval_ns;
    if (c.standard_period) {
        EXPECT_EQ(slots.samples_per_field, slots.nominal_samples_per_field);
        EXPECT_NEAR(slots.nominal_samples_per_field, nominal, 1e-8 * nominal);
    } else {
        const double source_field = (c.progressive ? 262.0 : 262.5) * line_samples;
        // Within 20 ppm of the source's: whole samples at each end, over two fields.
        EXPECT_NEAR(slots.samples_per_field, source_field, 20e-6 * source_field);
    }
}

// A clean stretch the clock is measured on before anything happens to it.
constexpr int64_t measured_by = 40;

INSTANTIATE_TEST_SUITE_P(
    Spacings, FieldClock,
    ::testing::Values(
        // The standard's rate, and one within the standard's band: the standard's period exactly,
        // as the slots have always been.
        clock_case{"Standard", 150, 0, false, 120, {{measured_by, measured_by + 39, fate::lost}},
                   true},
        clock_case{"WithinTheBand", 1000, 60, false, 120,
                   {{measured_by, measured_by + 39, fate::lost}}, true},
        // Off the standard's by so much that the standard's clock counts the gap wrong: 40
        // fields at −3 % are 41.2 of the standard's; 700 at −1000 ppm, 700.7; 100 at +7000 ppm,
        // 99.3; a non-interlaced source's 300 at the standard's line rate, 299.4.
        clock_case{"Minus3Percent", 150, -30000, false, 100,
                   {{measured_by, measured_by + 39, fate::lost}}, false},
        clock_case{"Minus1000PpmLongGap", 1000, -1000, false, 800,
                   {{measured_by, measured_by + 699, fate::lost}}, false},
        clock_case{"Plus7000PpmLongGap", 75, 7000, false, 200,
                   {{measured_by, measured_by + 99, fate::lost}}, false},
        clock_case{"NonInterlaced", 150, 0, true, 400,
                   {{measured_by, measured_by + 299, fate::lost}}, false},
        clock_case{"NonInterlacedMinus3Percent", 1000, -30000, true, 100,
                   {{measured_by, measured_by + 29, fate::lost}}, false},
        clock_case{"NonInterlacedPlus3Percent", 150, 30000, true, 100,
                   {{measured_by, measured_by + 29, fate::lost}}, false},
        // Missed fields before it is measured: it is measured on the fields found in turn
        // three in a row, not on spacings that hold a missing field.
        clock_case{"EveryFifthMissing", 150, -30000, false, 140,
                   {{5, 80, fate::lost, 0, 5}, {85, 129, fate::lost}}, false},
        // One odd spacing just before a long gap does not move the clock: a field ending 5 µs
        // (a head switch) late, one pieced together across a dropout ending 30 lines late, and
        // fields of the other parity among them.
        clock_case{"HeadSwitchJumpBeforeTheGap", 150, -30000, false, 100,
                   {{measured_by + 5, measured_by + 5, fate::late, 5000 / 63555.5556},
                    {measured_by + 6, measured_by + 45, fate::lost}},
                   false},
        clock_case{"PiecedFieldBeforeTheGap", 1000, 30000, false, 100,
                   {{measured_by + 5, measured_by + 5, fate::late, 30},
                    {measured_by + 6, measured_by + 45, fate::lost}},
                   false},
        clock_case{"OtherParityBeforeTheGap", 150, -30000, false, 100,
                   {{measured_by + 3, measured_by + 3, fate::other},
                    {measured_by + 6, measured_by + 6, fate::other},
                    {measured_by + 8, measured_by + 47, fate::lost}},
                   false},
        // The time base jumped by 80 lines, once: its fields after it keep their spacing.
        clock_case{"TimeBaseJumpBeforeTheGap", 150, -30000, false, 100,
                   {{measured_by + 4, measured_by + 4, fate::moved, 80},
                    {measured_by + 8, measured_by + 47, fate::lost}},
                   false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The pipeline on the independent generator's signal, a long dropout in it ----------------

struct dropout_case {
    double interval_ns;
    double line_ppm;
    bool progressive;
    int64_t cut; // fields the dropout takes out
    bool noise = false; // the dropout is noise across the signal's swing, as a tape's; else the
                        // input at blanking, the signal lost
    lock_kind lock = lock_tolerant;
};

std::ostream &operator<<(std::ostream &out, const dropout_case &c) {
    return out << c.interval_ns << " ns, lines " << c.line_ppm << " ppm, "
               << (c.progressive ? "non-interlaced" : "interlaced") << ", " << c.cut
               << " fields cut out" << (c.noise ? " by noise" : "")
               << (c.lock == lock_exact ? ", exact lock" : ", tolerant lock");
}

// Fields of the signal before the dropout (the clock measured on them) and after it.
constexpr int64_t fields_before = 40, fields_after = 12;
// The stream starts at this line of the first field, and the dropout at this line of its field,
// so that it takes out the ends of `cut` fields and no more.
constexpr int64_t first_line = 100;

class FieldClockOnASource : public DummyVideoSuite,
                            public ::testing::WithParamInterface<dropout_case> {
protected:
    void SetUp() override {
        surface = create_frame_surface();
        ASSERT_NE(surface, nullptr);
    }
    void TearDown() override { SDL_FreeSurface(surface); }
    SDL_Surface *surface = nullptr;
};

// Through ntscope-decode's stream, which keeps the signal's time, with either lock: each
// field found takes the slot its own time gives on the generator's time base, the empty slots
// across the dropout are the fields it took out (and any the lock needs to find the signal
// again, each a field of the generator's not found), and the fields stay in turn.
TEST_P(FieldClockOnASource, TheEmptySlotsAreTheFieldsCutOut) {
    const dropout_case c = GetParam();
    independent_ntsc_options o;
    o.interval_ns = c.interval_ns;
    o.line_ppm = c.line_ppm;
    o.progressive = c.progressive;
    o.start_ns = independent_ntsc_0h_ns(o, first_line);
    // The generator's field, from its own 0Hs: two fields' lines apart, halved.
    const double lines_per_field = c.progressive ? 262 : 262.5;
    const double field_ns = (independent_ntsc_0h_ns(o, static_cast<int64_t>(2 * lines_per_field)) -
                             independent_ntsc_0h_ns(o, 0)) /
                            2;
    const size_t before = static_cast<size_t>(fields_before * field_ns / c.interval_ns);
    const size_t cut = static_cast<size_t>(static_cast<double>(c.cut) * field_ns / c.interval_ns);
    const size_t after = static_cast<size_t>(fields_after * field_ns / c.interval_ns);
    std::vector<int16_t> samples = independent_ntsc_block(o, before);
    samples.resize(before + cut, 0);
    if (c.noise) {
        // 300 mV rms about blanking, in the generator's codes of 10 V / 256, times 256.
        std::mt19937 random(17);
        std::normal_distribution<double> mv(0, 300);
        for (size_t n = before; n < before + cut; ++n)
            samples[n] = static_cast<int16_t>(
                256 * std::clamp(std::lround(mv(random) / (10000.0 / 256)), -128L, 127L));
    }
    independent_ntsc_options rest = o;
    rest.start_ns = o.start_ns + static_cast<double>(before + cut) * c.interval_ns;
    const std::vector<int16_t> tail = independent_ntsc_block(rest, after);
    samples.insert(samples.end(), tail.begin(), tail.end());

    // The lock started on the interval, calibrated on the signal's first 40 ms.
    static int32_t histogram[histogram_size];
    const int32_t dt = static_cast<int32_t>(c.interval_ns);
    const int32_t calibration =
        static_cast<int32_t>(std::min(before, static_cast<size_t>(40e6 / c.interval_ns)));
    set_timing_thresholds(dt);
    calibrate_treshold(samples.data(), calibration, histogram);
    calibrate_levels(histogram);
    static lock_state lock;
    lock = lock_state{};
    start_lock(&lock, c.lock, dt, {level_black, level_white});
    measure_lock(&lock, samples.data(), calibration);
    follow_picture_levels(&lock);
    static picture_state picture;
    picture = picture_state{};
    picture.interval_ns = dt;
    field_sinks sinks;
    static pipeline p;
    start_pipeline(&p, &lock, &picture, surface, &sinks);
    constexpr int32_t chunk = 20000;
    start_pipeline_stream(&p, chunk, true);

    pipeline_result result;
    const int64_t count = static_cast<int64_t>(samples.size());
    int64_t at = 0, first_at = -1, last_slot_before = -1, first_slot_after = -1;
    int64_t found = 0;
    ::testing::internal::CaptureStderr();
    while (at < count) {
        const int32_t fields = result.fields;
        const int32_t offered = static_cast<int32_t>(std::min<int64_t>(chunk, count - at));
        const int32_t taken = pipeline_feed(&p, samples.data() + at, offered, false, &result);
        ASSERT_GT(taken, 0);
        at += taken;
        if (result.fields == fields)
            continue;
        // The field's number on the generator's time base, from the first found.
        if (first_at < 0)
            first_at = p.slots.at;
        const double number =
            static_cast<double>(p.slots.at - first_at) * c.interval_ns / field_ns;
        const int64_t field = std::llround(number);
        EXPECT_LT(std::fabs(number - static_cast<double>(field)), 0.1)
            << "a field ended " << number << " fields after the first";
        EXPECT_EQ(p.slots.slot, field) << "field " << field;
        ++found;
        if (static_cast<size_t>(p.slots.at) < before)
            last_slot_before = p.slots.slot;
        else if (first_slot_after < 0)
            first_slot_after = p.slots.slot;
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_GE(last_slot_before, 0);
    ASSERT_GE(first_slot_after, 0);
    const int64_t empty_across = first_slot_after - last_slot_before - 1;
    std::printf("%s %g ns, lines %+g ppm, %s lock: %lld fields cut out%s, %lld empty slots across the "
                "dropout, %lld found, %lld out of turn, %lld slots empty in all, clock %.1f "
                "samples a field\n",
                c.progressive ? "non-interlaced" : "interlaced", c.interval_ns, c.line_ppm,
                c.lock == lock_exact ? "exact" : "tolerant",
                static_cast<long long>(c.cut), c.noise ? " by noise" : "",
                static_cast<long long>(empty_across),
                static_cast<long long>(found), static_cast<long long>(p.counts.out_of_turn),
                static_cast<long long>(p.counts.missing), p.slots.samples_per_field);
    // The fields cut out, the one the dropout cut the start of, and at most one more while
    // the lock finds the signal again: each a field of the generator's that was not found, as
    // the slots held to its time above say.
    EXPECT_GE(empty_across, c.cut);
    EXPECT_LE(empty_across, c.cut + 2);
    // None out of turn: a gap counted a field too long or short would leave the field after it
    // out (its parity not its slot's) and put the next one slot on, hiding the count.
    EXPECT_EQ(p.counts.out_of_turn, 0);
    // The summary line's count of missing fields: every empty slot, those of the fields out of
    // turn among them.
    EXPECT_EQ(p.counts.missing, p.slots.slot + 1 - found);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FieldClockOnASource,
    ::testing::Values(dropout_case{150, -30000, false, 40}, dropout_case{150, -30000, true, 30},
                      dropout_case{1000, -1000, false, 40}, dropout_case{1000, -1000, true, 20},
                      dropout_case{150, 7000, false, 25}, dropout_case{1000, 7000, true, 40},
                      dropout_case{75, 0, false, 40}, dropout_case{1000, 0, true, 40},
                      // Gaps the standard's clock miscounts at these rates: 700 fields at
                      // −1000 ppm are 700.7 of the standard's, 100 at +7000 ppm 99.3, and a
                      // non-interlaced source's 300 at the standard's line rate 299.4.
                      dropout_case{1000, -1000, false, 700}, dropout_case{150, 7000, false, 100},
                      dropout_case{1000, 0, true, 300},
                      // A tape's dropout: noise the lock may take for pulses.
                      dropout_case{150, -30000, false, 40, true},
                      dropout_case{1000, 7000, true, 40, true},
                      dropout_case{75, 0, false, 30, true},
                      // The exact lock's fields, an interlaced source's.
                      dropout_case{150, -30000, false, 40, false, lock_exact},
                      dropout_case{150, 7000, false, 100, true, lock_exact}));

} // namespace
