// The simulated oscilloscope as a unit: its pace, the sources without a signal, its settings, the
// set-up it accepts and refuses, the replay of capture files and the report of what it served.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "files/capture_file.h"
#include "ps2000_api.h"
#include "settings_environment.h"
#include "signal_blocks.h"
#include "sound_files.h"
#include "test_files.h"

namespace {

// The streaming callback takes no user pointer, so polled values reach the tests through these
// globals. collect appends to received and adds to callbacks without resetting either: whoever
// starts a run clears what it is going to check.
std::vector<int16_t> received;
int callbacks = 0;
int16_t last_overflow = 0;

// Copies the values out of the first buffer during the callback itself. last_overflow holds the
// flag of the latest call alone, so it has to be read right after the poll it is asked about.
void PS2000_CALL collect(int16_t **buffers, int16_t overflow, uint32_t, int16_t, int16_t,
                         uint32_t count) {
    ++callbacks;
    last_overflow = overflow;
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

struct sim_setting {
    const char *variable, *value;
};

TEST(SimulatedPace, FastRunsStartAtDifferentPointsOfTheFrame) {
    // The environment outlives a test, so settings left by an earlier one would otherwise reach
    // this open.
    clear_ntscope_settings();
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_SOURCE", "still", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    std::vector<std::vector<int16_t>> blocks;
    for (int run = 0; run < 3; ++run) {
        received.clear();
        ASSERT_EQ(ps2000_run_streaming_ns(handle, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
        // Counting from here shows that a single poll brings a block, with no waiting between the
        // start and the poll.
        callbacks = 0;
        ps2000_get_streaming_last_values(handle, collect);
        EXPECT_EQ(callbacks, 1);
        EXPECT_GT(received.size(), 0u) << "a full-pace poll delivers at once";
        while (received.size() < 100000)
            ps2000_get_streaming_last_values(handle, collect);
        ps2000_stop(handle);
        blocks.push_back(received);
    }
    ps2000_close_unit(handle);
    // One unit served the three runs, so it is the restart, not a new open, that has to move the
    // starting point within the still picture.
    EXPECT_NE(blocks[0], blocks[1]);
    EXPECT_NE(blocks[1], blocks[2]);
}

TEST(SimulatedPace, RealtimeDeliversAtTheWallClockRate) {
    clear_ntscope_settings();
    setenv("NTSCOPE_SIM_SOURCE", "testcard", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    received.clear();
    // At one value per microsecond the number of values should equal the elapsed microseconds: 300
    // ms bring about 300000, give or take 15000. The pace is left unset, which means real time.
    ASSERT_EQ(ps2000_run_streaming_ns(handle, 1, PS2000_TIME_UNIT_US, 1000000, 0, 1, 200000), 1);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        ps2000_get_streaming_last_values(handle, collect);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last round can run past the 300 ms, so the time is measured again before the stop
    // instead of being assumed.
    const double elapsed_us = std::chrono::duration<double, std::micro>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    ps2000_stop(handle);
    EXPECT_NEAR(static_cast<double>(received.size()), elapsed_us, 0.05 * elapsed_us);

    // Waiting longer than the overview buffer holds loses the oldest values and says so.
    received.clear();
    // This overview buffer holds 10000 values, or 10 ms at this interval. The 30 ms pause makes
    // about 30000, so the one poll finds a full buffer and reports the loss in the overflow flag.
    ASSERT_EQ(ps2000_run_streaming_ns(handle, 1, PS2000_TIME_UNIT_US, 1000000, 0, 1, 10000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ps2000_get_streaming_last_values(handle, collect);
    EXPECT_EQ(received.size(), 10000u);
    EXPECT_EQ(last_overflow, 1);
    ps2000_stop(handle);
    ps2000_close_unit(handle);
}

TEST(SimulatedSources, NoneFindsNoUnitAndSilentNeverDelivers) {
    clear_ntscope_settings();
    // An open has three outcomes: a positive handle, 0 when no unit is found, and -1 when a
    // setting or file is refused. The variables are read at each open, so changing the source
    // below is enough to get a unit in the same process.
    setenv("NTSCOPE_SIM_SOURCE", "none", 1);
    EXPECT_EQ(ps2000_open_unit(), 0);

    setenv("NTSCOPE_SIM_SOURCE", "silent", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    ASSERT_EQ(ps2000_run_streaming_ns(handle, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
    callbacks = 0;
    // The polls span at least 40 ms, time for about 267000 values at 150 ns. A silent poll still
    // returns 1, so silence shows in the missing callbacks and not in the result.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ps2000_get_streaming_last_values(handle, collect), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(callbacks, 0);
    ps2000_stop(handle);
    ps2000_close_unit(handle);
}

TEST(SimulatedSettings, MalformedValuesFailTheOpenNamingVariableAndValue) {
    // The rows mix text that is no number, trailing units, and numbers outside the accepted range.
    // 1e400 overflows a double, 18446744073709551616 is 2^64 and so one more than 64 bits hold,
    // and " 1" fails for its leading space. NTSCOPE_SIM_DROPOUTS takes two numbers joined by a
    // comma: "20" lacks the second, "20;20" has the wrong separator, and "20,2000" has one number
    // out of range.
    const sim_setting bad[] = {
        {"NTSCOPE_SIM_SOURCE", "camera"}, {"NTSCOPE_SIM_SOURCE", ""},
        {"NTSCOPE_SIM_PACE", "slow"},     {"NTSCOPE_SIM_GAIN", "abc"},
        {"NTSCOPE_SIM_GAIN", "-10.5"},    {"NTSCOPE_SIM_GAIN", "1e400"},
        {"NTSCOPE_SIM_GAIN", "nan"},      {"NTSCOPE_SIM_GAIN", " 1"},
        {"NTSCOPE_SIM_OFFSET_MV", "5mV"}, {"NTSCOPE_SIM_NOISE_MV", "-2"},
        {"NTSCOPE_SIM_SEED", "-1"},       {"NTSCOPE_SIM_SEED", "1.5"},
        {"NTSCOPE_SIM_SEED", "18446744073709551616"},
        {"NTSCOPE_SIM_REPORT", ""},
        {"NTSCOPE_SIM_HUM_MV", "-1"},     {"NTSCOPE_SIM_HUM_MV", "lots"},
        {"NTSCOPE_SIM_HUM_HZ", "0"},      {"NTSCOPE_SIM_HUM_HZ", "60Hz"},
        {"NTSCOPE_SIM_BANDWIDTH_MHZ", "0"}, {"NTSCOPE_SIM_BANDWIDTH_MHZ", "fast"},
        {"NTSCOPE_SIM_LINE_PPM", "50001"}, {"NTSCOPE_SIM_LINE_PPM", "700ppm"},
        {"NTSCOPE_SIM_SCAN", "240p"},      {"NTSCOPE_SIM_SCAN", ""},
        {"NTSCOPE_SIM_JITTER_NS", "-1"},   {"NTSCOPE_SIM_JITTER_NS", "1001"},
        {"NTSCOPE_SIM_WOW_US", "101"},     {"NTSCOPE_SIM_WOW_HZ", "0"},
        {"NTSCOPE_SIM_HEAD_SWITCH_US", "21"}, {"NTSCOPE_SIM_HEAD_SWITCH_US", "5us"},
        {"NTSCOPE_SIM_DROPOUTS", "20"},    {"NTSCOPE_SIM_DROPOUTS", "20,"},
        {"NTSCOPE_SIM_DROPOUTS", ",20"},   {"NTSCOPE_SIM_DROPOUTS", "20;20"},
        {"NTSCOPE_SIM_DROPOUTS", "-1,20"}, {"NTSCOPE_SIM_DROPOUTS", "20,2000"},
        {"NTSCOPE_SIM_DROPOUTS", "20,20,20"},
    };
    for (const auto &b : bad) {
        // Clearing in each round leaves one bad value at a time; otherwise the message could name
        // the variable of an earlier row.
        clear_ntscope_settings();
        setenv(b.variable, b.value, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ps2000_open_unit(), -1) << b.variable << "=" << b.value;
        const std::string err = testing::internal::GetCapturedStderr();
        // The message quotes the setting as it was given, for example NTSCOPE_SIM_SCAN='240p', and
        // must also say what was expected.
        EXPECT_NE(err.find(std::string(b.variable) + "='" + b.value + "'"), std::string::npos)
            << err;
        EXPECT_NE(err.find("expected"), std::string::npos) << err;
    }
    clear_ntscope_settings();
}

TEST(SimulatedSettings, AProgressiveScanIsRefusedForThe625LineSource) {
    clear_ntscope_settings();
    // Neither value is malformed; it is the pair that is refused. The message therefore has to
    // name the source as well as the scan setting.
    setenv("NTSCOPE_SIM_SOURCE", "lines625", 1);
    setenv("NTSCOPE_SIM_SCAN", "progressive", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ps2000_open_unit(), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("NTSCOPE_SIM_SCAN='progressive'"), std::string::npos) << err;
    EXPECT_NE(err.find("lines625"), std::string::npos) << err;
    EXPECT_NE(err.find("expected interlaced"), std::string::npos) << err;
    // The source stays lines625 and the scan alone changes, which shows that the source was not
    // the reason for the refusal.
    setenv("NTSCOPE_SIM_SCAN", "interlaced", 1);
    const int16_t handle = ps2000_open_unit();
    EXPECT_GT(handle, 0);
    ps2000_close_unit(handle);
    clear_ntscope_settings();
}

TEST(SimulatedSetup, RefusesWhatItDoesNotModel) {
    clear_ntscope_settings();
    const int16_t h = ps2000_open_unit();
    ASSERT_GT(h, 0);
    // The calls are made while this array is being filled, from top to bottom and on the same open
    // unit. The loop below merely compares the stored results, so a new row must not depend on an
    // earlier one having succeeded.
    const struct {
        const char *what;
        int16_t result;
    } refused[] = {
        {"channel B on", ps2000_set_channel(h, PS2000_CHANNEL_B, 1, 1, PS2000_RANGE_5V)},
        {"range 7", ps2000_set_channel(h, PS2000_CHANNEL_A, 1, 1, 7)},
        {"AC coupling", ps2000_set_channel(h, PS2000_CHANNEL_A, 1, 0, PS2000_RANGE_5V)},
        {"channel 2", ps2000_set_channel(h, 2, 1, 1, PS2000_RANGE_5V)},
        {"trigger on A", ps2000_set_trigger(h, 0, 0, 0, 0, 0)},
        {"milliseconds", ps2000_run_streaming_ns(h, 1, 4, 1000000, 0, 1, 200000)},
        {"interval 0", ps2000_run_streaming_ns(h, 0, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000)},
        {"aggregates", ps2000_run_streaming_ns(h, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 2, 200000)},
        {"wrong handle", ps2000_set_trigger(static_cast<int16_t>(h + 1), 5, 0, 0, 0, 0)},
    };
    for (const auto &r : refused)
        EXPECT_EQ(r.result, 0) << r.what;
    ps2000_close_unit(h);
}

TEST(SimulatedSetup, AcceptsTheViewersSetUp) {
    clear_ntscope_settings();
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    const int16_t h = ps2000_open_unit();
    ASSERT_GT(h, 0);
    // Channels, trigger, run and poll follow in the viewer's order, and each call must report
    // success. Channel B is accepted here because it is switched off.
    EXPECT_EQ(ps2000_set_channel(h, PS2000_CHANNEL_A, 1, 1, PS2000_RANGE_5V), 1);
    EXPECT_EQ(ps2000_set_channel(h, PS2000_CHANNEL_B, 0, 1, PS2000_RANGE_5V), 1);
    EXPECT_EQ(ps2000_set_trigger(h, PS2000_TRIGGER_NONE, 0, 0, 0, 0), 1);
    EXPECT_EQ(ps2000_run_streaming_ns(h, 150, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
    received.clear();
    EXPECT_EQ(ps2000_get_streaming_last_values(h, collect), 1);
    EXPECT_GT(received.size(), 0u);
    EXPECT_EQ(ps2000_stop(h), 1);
    EXPECT_EQ(ps2000_close_unit(h), 1);
    clear_ntscope_settings();
}

} // namespace

namespace {

// Collects `count` values of one run at full pace.
std::vector<int16_t> run_once(int16_t handle, uint32_t interval, size_t count) {
    received.clear();
    EXPECT_EQ(ps2000_run_streaming_ns(handle, interval, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000), 1);
    // The cap on polls ends the loop for runs that fall short: a replay at its end, a silent
    // source or a refused interval. The caller then gets fewer than `count` values, or none, and
    // compares that.
    for (int polls = 0; received.size() < count && polls < 1000; ++polls)
        ps2000_get_streaming_last_values(handle, collect);
    ps2000_stop(handle);
    // Values cut off here were already delivered, and the unit knows nothing of the cut. A test
    // that expects the next run to continue exactly needs a `count` made of whole deliveries.
    if (received.size() > count)
        received.resize(count);
    return received;
}

// Writes a capture file of known values and makes it the source, so that a test can compare what a
// run delivers with a slice of the same values in memory. The unit is opened by the test, which
// may change settings first.
class SimulatedReplay : public ::testing::Test {
protected:
    void SetUp() override {
        clear_ntscope_settings();
        path = temporary("replay.wav");
        file.resize(1200000);
        // A ramp of 251 steps, from -32768 to 31232 in multiples of 256. As 251 does not divide
        // the block sizes used, a block from the wrong place differs: value 500000 is step 8, or
        // -30720, while value 0 is -32768.
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<int16_t>(static_cast<int>(i % 251) * 256 - 32768);
        capture_writer w;
        std::string error;
        ASSERT_TRUE(open_capture(path, 150, true, &w, &error)) << error;
        ASSERT_TRUE(write_capture(&w, file.data(), static_cast<uint32_t>(file.size()), &error));
        ASSERT_TRUE(close_capture(&w, &error)) << error;
        setenv("NTSCOPE_SIM_SOURCE", ("file:" + path).c_str(), 1);
        setenv("NTSCOPE_SIM_PACE", "fast", 1);
    }
    // Runs after a failed assertion too, so neither the file nor the settings reach the next test.
    void TearDown() override {
        std::remove(path.c_str());
        clear_ntscope_settings();
    }
    // Half open: the value at `to` is not included, so neighbouring slices join without overlap.
    std::vector<int16_t> slice(size_t from, size_t to) const {
        return std::vector<int16_t>(file.begin() + static_cast<long>(from),
                                    file.begin() + static_cast<long>(to));
    }

    std::string path;
    std::vector<int16_t> file;
};

TEST_F(SimulatedReplay, RunsFollowEachOtherWithoutGapAndWrapAtTheEnd) {
    // Front-end settings do not apply: the file is already what a scope reported.
    setenv("NTSCOPE_SIM_GAIN", "2", 1);
    setenv("NTSCOPE_SIM_NOISE_MV", "50", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    // The position in the file survives stop and run on the same handle. The third run takes the
    // 200000 values that are left and then 300000 from the start.
    EXPECT_EQ(run_once(handle, 150, 500000), slice(0, 500000));
    EXPECT_EQ(run_once(handle, 150, 500000), slice(500000, 1000000));
    EXPECT_EQ(run_once(handle, 150, 500000), slice(1000000, 1200000) + slice(0, 300000));
    ps2000_close_unit(handle);
}

TEST_F(SimulatedReplay, StopsAtTheEndWhenNotLooping) {
    setenv("NTSCOPE_SIM_LOOP", "no", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(run_once(handle, 150, 1000000), slice(0, 1000000));
    // Capturing begins after the first run, which stops 200000 values short of the end. The
    // message must come from the second run, and once only, although run_once goes on polling.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_once(handle, 150, 500000), slice(1000000, 1200000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: the end of " + path + " is reached after 1200000 samples\n");
    ps2000_close_unit(handle);
}

TEST_F(SimulatedReplay, AnotherIntervalDeliversNothingAndSaysWhy) {
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    testing::internal::CaptureStderr();
    // Starting the run still succeeds, as run_once checks; the mismatch shows as an empty result
    // and one message.
    EXPECT_TRUE(run_once(handle, 75, 1000).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: " + path +
                  " holds samples every 150 ns, but streaming was asked for every 75 ns: "
                  "nothing is delivered\n");
    ps2000_close_unit(handle);
}

TEST_F(SimulatedReplay, ABadFileFailsTheOpenNamingIt) {
    setenv("NTSCOPE_SIM_SOURCE", ("file:" + path + ".missing").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ps2000_open_unit(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: " + path + ".missing: No such file or directory\n");
}

TEST_F(SimulatedReplay, GoesSilentAfterTheGivenNumberOfValues) {
    setenv("NTSCOPE_SIM_SILENT_AFTER", "123456", 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    // 123456 is no round block size, so the delivery that crosses the limit has to be cut short.
    // Later polls bring nothing and run_once ends at its cap.
    EXPECT_EQ(run_once(handle, 150, 500000), slice(0, 123456));
    ps2000_close_unit(handle);
}

// This process's resident memory, in kilobytes.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // Both figures are in pages, hence the page size below: with pages of 4096 bytes, 1000 pages
    // are 4000 kB.
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A capture plays from the file a stretch at a time: 600 MB of one (sparse: silence) cost no
// more memory than a short one, where reading it whole took them all.
TEST(SimulatedLongReplay, StreamsFromTheFileInBoundedMemory) {
    clear_ntscope_settings();
    const std::string path = temporary("long-replay.wav");
    // 300000000 values of two bytes are the 600 MB, and 6666667 per second is the rate that
    // matches the 150 ns interval asked for below.
    ASSERT_TRUE(make_sparse_wav(path, false, 300000000, 6666667));
    setenv("NTSCOPE_SIM_SOURCE", ("file:" + path).c_str(), 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    const long before = resident_kb();
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(run_once(handle, 150, 500000), std::vector<int16_t>(500000, 0));
    // The 500000 values collected take about 1 MB, so 64 MB leaves ample room for buffers and
    // still lies far below the size of the file.
    EXPECT_LT(resident_kb() - before, 64 * 1024) << "kB more";
    ps2000_close_unit(handle);
    std::remove(path.c_str());
    clear_ntscope_settings();
}

std::string contents_of(const std::string &path) {
    // A file that cannot be opened gives an empty text, which then fails the comparison in the
    // test.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SimulatedReport, KeepsTheCountOfRunsServedFromOpenToClose) {
    const std::string path = temporary("report.txt");
    clear_ntscope_settings();
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_REPORT", path.c_str(), 1);
    const int16_t handle = ps2000_open_unit();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(contents_of(path), "runs 0\nsamples 0\nlost 0\n");
    for (int run = 0; run < 3; ++run)
        run_once(handle, 150, 100000);
    // Read while the unit is still open: the report is up to date once a run has stopped, not just
    // after the close. Three runs of 100000 values make the 300000.
    EXPECT_EQ(contents_of(path), "runs 3\nsamples 300000\nlost 0\n");
    ps2000_close_unit(handle);
    EXPECT_EQ(contents_of(path), "runs 3\nsamples 300000\nlost 0\n");

    // Under a file, nothing can be created.
    const std::string nowhere = path + "/report.txt";
    // The report written above still exists as a regular file, so using it as a directory fails on
    // any account, whatever its permissions.
    setenv("NTSCOPE_SIM_REPORT", nowhere.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ps2000_open_unit(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ps2000 simulator: NTSCOPE_SIM_REPORT='" + nowhere +
                  "' cannot be written (Not a directory): expected the path of a regular file "
                  "the simulator may create or replace\n");
    std::remove(path.c_str());
    clear_ntscope_settings();
}

} // namespace
