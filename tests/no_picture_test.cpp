// The word when there is no picture: what the signal looks like, once per stretch of 2 s without
// fields and again when they come back, in the viewer's either lock.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/no_picture.h"
#include "files/capture_file.h"
#include "process.h"
#include "simulated_scope.h"
#include "test_files.h"

namespace {

constexpr size_t block_samples = 500000;

struct signal_case {
    const char *name;
    std::vector<sim_setting> settings;
    lock_kind lock;
    std::string says; // a part of the line
    bool suggests_tolerant;
};

std::ostream &operator<<(std::ostream &out, const signal_case &c) { return out << c.name; }

class SignalDescription : public ::testing::TestWithParam<signal_case> {};

TEST_P(SignalDescription, SaysWhatTheSignalLooksLike) {
    const signal_case &c = GetParam();
    const std::vector<int16_t> block = simulated_samples(150, block_samples, c.settings);
    ASSERT_EQ(block.size(), block_samples);
    auto lock = std::make_unique<tolerant_lock>();
    const std::string said =
        describe_signal(c.lock, lock.get(), block.data(), static_cast<int32_t>(block.size()), 150);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("NTSCOPE_LOCK=tolerant") != std::string::npos, c.suggests_tolerant)
        << said;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDescription,
    ::testing::Values(
        signal_case{"flat", {{"NTSCOPE_SIM_SOURCE", "flat"}}, lock_exact, "no signal", false},
        signal_case{"novertical", {{"NTSCOPE_SIM_SOURCE", "novertical"}}, lock_tolerant,
                    "no vertical interval", false},
        signal_case{"lines625_exact", {{"NTSCOPE_SIM_SOURCE", "lines625"}}, lock_exact,
                    "not 262.5 lines apart (not a 525-line signal: a 625-line one?), or fields "
                    "cut short by noise; NTSCOPE_LOCK=tolerant may hold it", true},
        signal_case{"lines625_tolerant", {{"NTSCOPE_SIM_SOURCE", "lines625"}}, lock_tolerant,
                    "not 262.5 lines apart", false},
        signal_case{"noise_in_the_exact_lock", {{"NTSCOPE_SIM_NOISE_MV", "10"}}, lock_exact,
                    "fields cut short by glitches at the slicing level (noise, hum or an offset "
                    "against the level calibrated at start-up); the tolerant lock finds fields in "
                    "it: run with NTSCOPE_LOCK=tolerant", true},
        signal_case{"inverted_exact", {{"NTSCOPE_SIM_GAIN", "-1"}}, lock_exact,
                    "the signal is inverted, its sync pulses on top", false},
        signal_case{"inverted_tolerant",
                    {{"NTSCOPE_SIM_GAIN", "-1"}, {"NTSCOPE_SIM_NOISE_MV", "4"}}, lock_tolerant,
                    "the input is wired the wrong way round", false},
        signal_case{"clipped_beyond_the_range",
                    {{"NTSCOPE_SIM_GAIN", "-10"}, {"NTSCOPE_SIM_OFFSET_MV", "-4000"}}, lock_exact,
                    "clipped at the converter's end", true}),
    [](const auto &info) { return std::string(info.param.name); });

// At 5000 ns a sample the line sync (4.7 µs) spans less than a sample: the word says the
// interval is too coarse, and what is fine enough, in either lock; at 3000 ns fields are found.
TEST(SignalDescriptionAtAnInterval, SaysWhenTheIntervalIsTooCoarse) {
    for (const lock_kind kind : {lock_exact, lock_tolerant}) {
        const std::vector<int16_t> coarse = simulated_samples(5000, block_samples / 20, {});
        auto lock = std::make_unique<tolerant_lock>();
        const std::string said = describe_signal(kind, lock.get(), coarse.data(),
                                                 static_cast<int32_t>(coarse.size()), 5000);
        EXPECT_NE(said.find("at 5000 ns a sample the 4.7 µs line sync spans less than a sample"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("sample at 3000 ns or finer"), std::string::npos) << said;
        EXPECT_EQ(said.find("not a composite video signal"), std::string::npos) << said;
        const std::vector<int16_t> fine_enough = simulated_samples(3000, block_samples / 20, {});
        const std::string held = describe_signal(kind, lock.get(), fine_enough.data(),
                                                 static_cast<int32_t>(fine_enough.size()), 3000);
        EXPECT_EQ(held.find("ns or finer"), std::string::npos) << held;
    }
}

// Blocks every 100 ms, as the viewer decodes them, with or without a field.
TEST(NoPictureWatch, SaysOncePerStretchAndAgainWhenFieldsComeBack) {
    const std::vector<int16_t> flat = simulated_samples(150, block_samples,
                                                        {{"NTSCOPE_SIM_SOURCE", "flat"}});
    auto lock = std::make_unique<tolerant_lock>();
    no_picture_watch watch = {0, false, ""};
    const auto block_at = [&](int64_t ms, bool field) {
        testing::internal::CaptureStderr();
        watch_fields(&watch, ms, field, lock_exact, lock.get(), flat.data(),
                     static_cast<int32_t>(flat.size()), 150);
        return testing::internal::GetCapturedStderr();
    };
    for (int64_t ms = 100; ms < 2000; ms += 100)
        ASSERT_EQ(block_at(ms, false), "") << ms;
    EXPECT_EQ(block_at(2000, false).rfind("No picture for 2 s: no signal", 0), 0u);
    for (int64_t ms = 2100; ms < 3000; ms += 100)
        ASSERT_EQ(block_at(ms, false), "") << ms;
    EXPECT_EQ(block_at(3000, true), "Picture again: fields found after 3.0 s without\n");
    EXPECT_EQ(block_at(3100, true), "");
    for (int64_t ms = 3200; ms < 5100; ms += 100)
        ASSERT_EQ(block_at(ms, false), "") << ms;
    EXPECT_EQ(block_at(5100, false).rfind("No picture for 2 s: ", 0), 0u);
}

// The viewer itself on a flat input, drawing off-screen, a block at a time and at the field rate:
// one line after 2 s.
class NoPictureViewer : public ::testing::TestWithParam<const char *> {};

TEST_P(NoPictureViewer, SaysItOnceOnStandardError) {
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                     {"NTSCOPE_SIM_SOURCE", "flat"},
                     {"NTSCOPE_FIELDS", GetParam()}};
    running_process p = start_process(o);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    ASSERT_TRUE(r.exited) << r.err;
    const std::string line = "No picture for 2 s: no signal: every sample lies between 0 mV and "
                             "0 mV; check the cable and that the source is on\n";
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No picture", at + 1), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Modes, NoPictureViewer, ::testing::Values("block", "every"));

// The viewer's status lines' fields shown each second.
std::vector<double> fields_per_second(const std::string &err) {
    std::vector<double> rates;
    const std::regex line("Status: ([0-9.]+) fields/s shown");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
         ++it)
        rates.push_back(std::stod((*it)[1]));
    return rates;
}

// A capture of the test card for 0.5 s, then 2.5 s of nothing (the source switched off), at
// 150 ns: what the viewer replays, once.
const std::string &card_then_nothing() {
    static const std::string path = [] {
        const std::string p = temporary("card-then-nothing.wav");
        std::vector<int16_t> samples =
            simulated_samples(150, 3333333, {{"NTSCOPE_SIM_SOURCE", "testcard"}});
        samples.resize(samples.size() + 16666667, 0);
        capture_writer writer;
        std::string error;
        EXPECT_TRUE(open_capture(p, 150, true, &writer, &error)) << error;
        EXPECT_TRUE(write_capture(&writer, samples.data(), static_cast<uint32_t>(samples.size()),
                                  &error))
            << error;
        EXPECT_TRUE(close_capture(&writer, &error)) << error;
        return p;
    }();
    return path;
}

// The viewer without a picture in either field mode: fields that stop once they had been
// shown, and a signal the exact lock cannot hold (no whole field, though it ends many), are
// said as a flat input is, and the fields shown each second are those whole: none after the
// first second.
struct stopped_case {
    const char *name;
    bool from_file; // the card, then nothing; else the simulated scope with the settings
    std::vector<std::pair<std::string, std::string>> settings;
    bool fields_at_first; // the first status line counts fields
    std::string says;
};

std::ostream &operator<<(std::ostream &out, const stopped_case &c) { return out << c.name; }

class NoPictureAfterFields
    : public ::testing::TestWithParam<std::tuple<stopped_case, const char *>> {};

TEST_P(NoPictureAfterFields, SaysItAndCountsOnlyWholeFields) {
    const stopped_case &c = std::get<0>(GetParam());
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                     {"NTSCOPE_STATUS", "1"},
                     {"NTSCOPE_FIELDS", std::get<1>(GetParam())}};
    if (c.from_file)
        o.environment.push_back({"NTSCOPE_SIM_SOURCE", "file:" + card_then_nothing()});
    o.environment.insert(o.environment.end(), c.settings.begin(), c.settings.end());
    running_process p = start_process(o);
    std::this_thread::sleep_for(std::chrono::milliseconds(3400));
    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    ASSERT_TRUE(r.exited) << r.err;
    const size_t at = r.err.find("No picture for 2 s: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says, at), std::string::npos) << r.err;
    const std::vector<double> rates = fields_per_second(r.err);
    ASSERT_GE(rates.size(), 2u) << r.err;
    EXPECT_EQ(rates[0] > 0, c.fields_at_first) << r.err;
    for (size_t k = 1; k < rates.size(); ++k)
        EXPECT_EQ(rates[k], 0) << "second " << k + 1 << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NoPictureAfterFields,
    ::testing::Combine(
        ::testing::Values(
            stopped_case{"fields_then_none", true, {{"NTSCOPE_SIM_LOOP", "no"}}, true,
                         "no signal"},
            stopped_case{"lines_3_percent_fast_in_the_exact_lock", false,
                         {{"NTSCOPE_SIM_LINE_PPM", "30000"}}, false,
                         "run with NTSCOPE_LOCK=tolerant"}),
        ::testing::Values("block", "every")),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// A unit that stops delivering once the viewer is running, in either field mode: the one line
// that says so, the unit stopped and closed, and status 4, within the 2 s it waits and a little.
class StoppedUnitViewer : public ::testing::TestWithParam<const char *> {};

TEST_P(StoppedUnitViewer, SaysSoAndEndsWithStatusFour) {
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    // Three blocks at 150 ns: the calibration block and two more.
    o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                     {"NTSCOPE_SIM_SILENT_AFTER", "1500000"},
                     {"NTSCOPE_FIELDS", GetParam()}};
    const process_result r = run_process(o, 10);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string line = "The oscilloscope delivered no samples for 2 s\n";
    ASSERT_GE(r.err.size(), line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << r.err;
    EXPECT_LT(r.seconds, 6) << "it gives up after 2 s";
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppedUnitViewer, ::testing::Values("block", "every"));

} // namespace
