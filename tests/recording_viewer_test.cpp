// NTSCOPE_RECORD: the every-field viewer records every value of its streaming run while it
// shows it (here drawing off-screen, on SDL's dummy video driver), with the recorder's
// guarantees: refused where it cannot hold, never replacing a file unless told to, ended cleanly
// by a signal, and on a full disk complete with what fit while the viewer goes on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/capture_file.h"
#include "process.h"
#include "test_files.h"

namespace {

using settings = std::vector<std::pair<std::string, std::string>>;

// The calibration block, which the simulated scope at full pace serves in ten polls of 50,000
// values: the streaming run's values are those served after it.
constexpr long long calibration_values = 500000;

process_options viewer(const settings &changes) {
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                     {"NTSCOPE_FIELDS", "every"},
                     {"NTSCOPE_SIM_SOURCE", "testcard"},
                     {"NTSCOPE_SIM_PACE", "fast"}};
    for (const auto &c : changes) {
        bool replaced = false;
        for (auto &e : o.environment)
            if (e.first == c.first) {
                e.second = c.second;
                replaced = true;
            }
        if (!replaced)
            o.environment.push_back(c);
    }
    return o;
}

// Signalled after_ms, or once standard error says `awaited` when it is given (at most 20 s).
process_result run_then_signal(const settings &changes, int signal_number, int after_ms,
                               const std::string &awaited = "") {
    running_process p = start_process(viewer(changes));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!awaited.empty() && read_file(p.stderr_path).find(awaited) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    kill(p.pid, signal_number);
    return wait_process(p, 20);
}

std::string contents(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long long report_count(const std::string &report, const std::string &what) {
    std::smatch m;
    return std::regex_search(report, m, std::regex("(^|\n)" + what + " ([0-9]+)\n"))
               ? std::stoll(m[2])
               : -1;
}

// "Recorded S s (N samples, one every 150 ns) to FILE": N.
long long samples_said(const std::string &err, const std::string &file) {
    std::smatch m;
    return std::regex_search(err, m,
                             std::regex(R"(Recorded [0-9.]+ s \(([0-9]+) samples, one every 150 )"
                                        R"(ns\) to )" +
                                        file + "\n"))
               ? std::stoll(m[1])
               : -1;
}

struct refusal_case {
    const char *name;
    settings changes; // NTSCOPE_RECORD is FILE
    const char *ending;
    bool existing; // FILE exists beforehand, holding "older"
    const char *said;
};

std::ostream &operator<<(std::ostream &out, const refusal_case &c) { return out << c.name; }

class RecordingRefused : public ::testing::TestWithParam<refusal_case> {};

// Refused before the scope is touched, with status 5, the file left as it was.
TEST_P(RecordingRefused, EndsWithStatus5AndLeavesTheFile) {
    const refusal_case &c = GetParam();
    const std::string f = temporary(std::string(c.name) + c.ending);
    if (c.existing) {
        std::ofstream(f) << "older\n";
    }
    settings changes = c.changes;
    changes.push_back({"NTSCOPE_RECORD", f});
    const process_result r = run_process(viewer(changes), 20);
    EXPECT_TRUE(r.exited && r.status == 5) << r.err;
    std::string said = c.said;
    if (said.find("FILE") != std::string::npos)
        said.replace(said.find("FILE"), 4, f);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Treshold"), std::string::npos) << "the scope was opened";
    EXPECT_EQ(exists(f), c.existing);
    if (c.existing) {
        EXPECT_EQ(contents(f), "older\n");
    }
    std::remove(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RecordingRefused,
    ::testing::Values(
        refusal_case{"block_mode", {{"NTSCOPE_FIELDS", "block"}}, ".flac", false,
                     "ntscope: NTSCOPE_RECORD='FILE' needs NTSCOPE_FIELDS=every"},
        refusal_case{"mp3", {}, ".mp3", false,
                     "ntscope: NTSCOPE_RECORD='FILE' is not valid: expected a capture file's name "
                     "ending in .wav or .flac"},
        refusal_case{"existing", {}, ".flac", true,
                     "ntscope: NTSCOPE_RECORD: FILE: exists already: set NTSCOPE_RECORD_FORCE=yes "
                     "to replace it\n"},
        refusal_case{"bad_force", {{"NTSCOPE_RECORD_FORCE", "1"}}, ".wav", true,
                     "ntscope: NTSCOPE_RECORD_FORCE='1' is not valid: expected no or yes"}),
    [](const ::testing::TestParamInfo<refusal_case> &info) {
        return std::string(info.param.name);
    });

// A file that cannot be made (its folder is missing) ends the viewer with status 1, saying why,
// before the streaming run starts.
TEST(RecordingWhileWatching, AFileThatCannotBeMadeEndsTheViewer) {
    const std::string f = temporary("missing-folder") + "/tape.flac";
    const process_result r = run_process(viewer({{"NTSCOPE_RECORD", f}}), 20);
    EXPECT_TRUE(r.exited && r.status == 1) << r.err;
    EXPECT_NE(r.err.find("ntscope: " + f + ": No such file or directory\n"), std::string::npos)
        << r.err;
}

// Each signal ends the run and the recording cleanly: the file is whole, holds every value the
// streaming run delivered (the simulated scope's count, less the calibration block's), and its
// comment says that none was lost.
TEST(RecordingWhileWatching, ASignalEndsItWithEveryValueOfTheRun) {
    const struct {
        int number;
        const char *name;
    } signals[] = {{SIGINT, "Interrupt"}, {SIGTERM, "Terminated"}, {SIGHUP, "Hangup"}};
    for (const auto &s : signals)
        for (const char *ending : {".flac", ".wav"}) {
            const std::string f = temporary(std::string("signal") + ending),
                              report = temporary("signal-report");
            const process_result r =
                run_then_signal({{"NTSCOPE_RECORD", f}, {"NTSCOPE_SIM_REPORT", report},
                                 {"NTSCOPE_STATUS", "1"}},
                                s.number, 200, ", recorded ");
            ASSERT_TRUE(r.exited) << s.name << ": " << r.err;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(std::string(s.name) + " ended the recording: Recorded "),
                      std::string::npos)
                << r.err;
            // The status line said the recording's length as it went.
            EXPECT_TRUE(std::regex_search(
                r.err, std::regex(R"(, recorded [0-9]+\.[0-9] s \([0-9]+ values\) to )" + f)))
                << r.err;
            const long long served = report_count(contents(report), "samples");
            capture_reader reader;
            std::string error;
            ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
            EXPECT_EQ(reader.interval_ns, 150u);
            EXPECT_TRUE(reader.gaps.known && reader.gaps.count == 0) << "values lost said";
            EXPECT_EQ(reader.samples, served - calibration_values) << ending << " " << s.name;
            EXPECT_EQ(reader.samples, samples_said(r.err, f)) << r.err;
            EXPECT_GT(reader.samples, 1000000);
            close_capture_reader(&reader);
            std::remove(f.c_str());
            std::remove(report.c_str());
        }
}

// Told to, a recording replaces an existing file, at its end; and the old one stays whole when
// the recording is not worth it (a signal before a whole block).
TEST(RecordingWhileWatching, ReplacesAFileOnlyWhenForcedAndWhole) {
    const std::string f = temporary("forced.flac");
    { std::ofstream(f) << "older\n"; }
    const process_result early =
        run_then_signal({{"NTSCOPE_RECORD", f}, {"NTSCOPE_RECORD_FORCE", "yes"},
                         {"NTSCOPE_SIM_SILENT_AFTER", "600000"}},
                        SIGTERM, 500, "Warning: no window can be shown");
    ASSERT_TRUE(early.exited) << early.err;
    EXPECT_NE(early.err.find("fewer than the 500000 of the block the decoder needs: " + f +
                             " is left as it was"),
              std::string::npos)
        << early.err;
    EXPECT_EQ(contents(f), "older\n");

    const process_result r = run_then_signal(
        {{"NTSCOPE_RECORD", f}, {"NTSCOPE_RECORD_FORCE", "yes"}, {"NTSCOPE_STATUS", "1"}},
        SIGTERM, 200, ", recorded ");
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    capture_reader reader;
    std::string error;
    ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
    EXPECT_EQ(reader.samples, samples_said(r.err, f));
    close_capture_reader(&reader);
    std::remove(f.c_str());
}

// A full disk ends the recording with what fit, complete, and the viewer goes on.
TEST(RecordingWhileWatching, AFullDiskKeepsWhatFitAndTheViewerGoesOn) {
    for (const char *ending : {".wav", ".flac"}) {
        const std::string f = temporary(std::string("full") + ending);
        running_process p = start_process(viewer({{"NTSCOPE_RECORD", f},
                                                  {"NTSCOPE_STATUS", "1"},
                                                  {"LD_PRELOAD", NTSCOPE_FULL_DISK},
                                                  {"NTSCOPE_TEST_DISK_ROOM", "2000000"},
                                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}}));
        const std::string said = "ntscope: " + f + ": No space left on device: the recording "
                                                   "ended there, and " +
                                 f + " holds the ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (read_file(p.stderr_path).find(said) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The viewer goes on showing fields after it: status lines that count them.
        const std::string at_full = read_file(p.stderr_path);
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        kill(p.pid, SIGTERM);
        const process_result r = wait_process(p, 20);
        ASSERT_TRUE(r.exited && r.status == 0) << ending << ": " << r.err;
        ASSERT_NE(at_full.find(said), std::string::npos) << r.err;
        const std::string after = r.err.substr(at_full.size());
        EXPECT_TRUE(std::regex_search(after, std::regex(R"(Status: [1-9][0-9.]* fields/s shown)")))
            << after;
        // Said once, at the disk's end; the end of the run says nothing more of it.
        EXPECT_EQ(r.err.find("No space left", r.err.find(said) + said.size()), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("ended the recording"), std::string::npos) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m,
                                      std::regex(R"(holds the [0-9.]+ s \(([0-9]+) samples)")));
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_LE(st.st_size, 2000000) << ending;
        // A WAV's header states every sample written; a FLAC whose last frames and header did
        // not fit is a stream of unknown length, read to its last whole frame.
        std::vector<int16_t> held;
        uint32_t interval_ns = 0;
        std::string error;
        ASSERT_TRUE(read_capture(f, &held, &interval_ns, &error)) << error;
        EXPECT_EQ(interval_ns, 150u);
        EXPECT_GT(held.size(), 500000u) << ending;
        EXPECT_LE(static_cast<long long>(held.size()), std::stoll(m[1])) << ending;
        capture_reader reader;
        ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
        if (std::string(ending) == ".wav") {
            EXPECT_EQ(reader.samples, std::stoll(m[1]));
            EXPECT_EQ(static_cast<long long>(held.size()), std::stoll(m[1]));
            EXPECT_TRUE(reader.gaps.known) << "the comment was completed";
        }
        close_capture_reader(&reader);
        std::remove(f.c_str());
    }
}

// Values the scope lost while the viewer wrote (a disk that takes 40 ms for every write, at the
// wall clock's pace: the driver's buffer holds 30 ms) are said in the recording's comment, each
// gap at its place, as many as the viewer's status line counts lost.
TEST(RecordingWhileWatching, ValuesLostAreGapsAtTheirPlaces) {
    const std::string f = temporary("gaps.wav"), report = temporary("gaps-report");
    const process_result r =
        run_then_signal({{"NTSCOPE_RECORD", f},
                         {"NTSCOPE_STATUS", "1"},
                         {"NTSCOPE_SIM_PACE", "realtime"},
                         {"NTSCOPE_SIM_REPORT", report},
                         {"LD_PRELOAD", NTSCOPE_FULL_DISK},
                         {"NTSCOPE_TEST_SLOW_WRITES_MS", "40"},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                        SIGTERM, 500, "Status: ");
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    capture_reader reader;
    std::string error;
    ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
    close_capture_reader(&reader);
    ASSERT_TRUE(reader.gaps.known);
    ASSERT_GT(reader.gaps.count, 0) << r.err;
    // The last status line's count: every gap of the run is in the file.
    const std::regex status_lost("Status: [^\n]* ([0-9]+) samples lost");
    long long last = -1;
    for (std::sregex_iterator m(r.err.begin(), r.err.end(), status_lost), end; m != end; ++m)
        last = std::stoll((*m)[1]);
    ASSERT_GE(last, 0) << r.err;
    EXPECT_EQ(reader.gaps.lost, last) << r.err;
    int64_t listed = 0, previous = -1;
    for (const capture_gap &gap : reader.gaps.places) {
        EXPECT_GT(gap.at, previous);
        EXPECT_LE(gap.at, reader.samples);
        EXPECT_GT(gap.lost, 0);
        previous = gap.at;
        listed += gap.lost;
    }
    if (static_cast<int64_t>(reader.gaps.places.size()) == reader.gaps.count) {
        EXPECT_EQ(listed, reader.gaps.lost);
    }
    EXPECT_NE(r.err.find("Warning: the oscilloscope's buffer overflowed: values were lost, and " +
                         f + " has gaps: "),
              std::string::npos)
        << r.err;
    // What the scope served after its calibration block is in the file, but for the rest of
    // the calibration run's last poll.
    const long long served = report_count(contents(report), "samples");
    EXPECT_LE(reader.samples, served - calibration_values);
    EXPECT_GT(reader.samples, served - calibration_values - 200000);
    std::remove(f.c_str());
    std::remove(report.c_str());
}

} // namespace
