// The viewer at the field rate (NTSCOPE_FIELDS=every) in a real window on an Xvfb server: it
// keeps showing new fields of the moving test card and its status line agrees with what the
// simulated scope served.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/png_file.h"
#include "process.h"
#include "test_files.h"
#include "x11_support.h"

namespace {

std::string display_name;
pid_t xvfb_pid = -1;

// The strip where the test card's box runs, near the bottom of the 508 rows the fields fill.
constexpr int strip_top = 440, strip_bottom = 508;

class EveryFieldWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_name = start_xvfb(&xvfb_pid); }
    static void TearDownTestSuite() { stop_xvfb(xvfb_pid); }
    void SetUp() override { ASSERT_FALSE(display_name.empty()) << "Xvfb did not start"; }

    static process_options viewer(std::vector<std::pair<std::string, std::string>> settings) {
        process_options o;
        o.arguments = {NTSCOPE_VIEWER};
        o.environment = {{"DISPLAY", display_name}, {"NTSCOPE_FIELDS", "every"}};
        o.environment.insert(o.environment.end(), settings.begin(), settings.end());
        o.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
        return o;
    }
};

// A count from the simulated scope's report: "lost N".
long long report_count(const std::string &report, const std::string &what) {
    std::smatch m;
    const std::regex line("(^|\n)" + what + " ([0-9]+)\n");
    return std::regex_search(report, m, line) ? std::stoll(m[2]) : -1;
}

// The status lines on standard error, in order.
std::vector<std::smatch> status_lines(const std::string &err) {
    static const std::regex status(
        R"(Status: ([0-9]+\.[0-9]) fields/s shown, ([0-9]+) missed, ([0-9]+) samples lost, )"
        R"(black (-?[0-9]+), white (-?[0-9]+), treshold (-?[0-9]+)\n)");
    std::vector<std::smatch> lines;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), status);
         it != std::sregex_iterator(); ++it)
        lines.push_back(*it);
    return lines;
}

std::string read_whole(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The last status line counts what the simulated scope lost to the end: the same values, to
// within the microseconds between its clock and the viewer's.
void expect_lost_as_reported(const std::smatch &last_line, const std::string &report) {
    const long long lost = report_count(report, "lost");
    ASSERT_GE(lost, 0) << report;
    EXPECT_NEAR(static_cast<double>(std::stoll(last_line[3])), static_cast<double>(lost),
                100.0 + 0.001 * lost);
}

TEST_F(EveryFieldWindow, ShowsFieldAfterFieldAndSaysSoEverySecond) {
    const std::string report = temporary("report");
    running_process p = start_process(viewer({{"NTSCOPE_SIM_SOURCE", "testcard"},
                                              {"NTSCOPE_STATUS", "1"},
                                              {"NTSCOPE_SIM_REPORT", report}}));
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    const ::Window w = find_lasting_window(d, 800, 600, 10000);
    ASSERT_NE(w, 0u) << "no 800x600 window appeared; stderr:\n" << read_file(p.stderr_path);

    // The box moves with every field: looked at for a while, the strip keeps changing, on the
    // even rows and on the odd ones.
    std::vector<uint32_t> last, now;
    int width = 0, height = 0;
    ASSERT_TRUE(grab_window(d, w, &last, &width, &height));
    int even_changes = 0, odd_changes = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(grab_window(d, w, &now, &width, &height));
        bool even = false, odd = false;
        for (int row = strip_top; row < strip_bottom; ++row)
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(row) * width + x;
                if (now[i] != last[i])
                    (row % 2 ? odd : even) = true;
            }
        even_changes += even;
        odd_changes += odd;
        last.swap(now);
    }
    XCloseDisplay(d);
    EXPECT_GT(even_changes, 20);
    EXPECT_GT(odd_changes, 20);

    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;

    const std::vector<std::smatch> lines = status_lines(r.err);
    // Once a second, and once more at the end.
    ASSERT_GE(lines.size(), 4u) << r.err;
    EXPECT_GT(std::stod(lines[1][1]), 10.0) << r.err;
    const std::string served = read_whole(report);
    expect_lost_as_reported(lines.back(), served);
    // One streaming run after the calibration's.
    EXPECT_EQ(report_count(served, "runs"), 2) << served;
    std::remove(report.c_str());
}

// The block mode's status: it shows a field a block, and misses the others.
TEST_F(EveryFieldWindow, BlockModeSaysWhatItMisses) {
    const std::string report = temporary("block-report");
    running_process p = start_process(viewer({{"NTSCOPE_FIELDS", "block"},
                                              {"NTSCOPE_SIM_SOURCE", "testcard"},
                                              {"NTSCOPE_STATUS", "1"},
                                              {"NTSCOPE_SIM_REPORT", report}}));
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(find_lasting_window(d, 800, 600, 10000), 0u) << read_file(p.stderr_path);
    XCloseDisplay(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    const std::vector<std::smatch> lines = status_lines(r.err);
    ASSERT_GE(lines.size(), 3u) << r.err;
    // At most one field in each 75 ms block: far fewer than the signal's 59.94.
    EXPECT_LT(std::stod(lines[1][1]), 20.0) << r.err;
    EXPECT_GT(std::stoll(lines.back()[2]), 60) << r.err;
    expect_lost_as_reported(lines.back(), read_whole(report));
    std::remove(report.c_str());
}

// The summary as an every-field run with the status line ends.
struct fields_summary {
    long long completed = -1, shown = -1, undrawn = -1, lost = -1;
};

fields_summary summary_of(const std::string &err) {
    static const std::regex line(R"(Fields: ([0-9]+) completed, ([0-9]+) shown, ([0-9]+) left )"
                                 R"(undrawn while the window fell behind; ([0-9]+) samples lost )"
                                 R"(by the driver\n)");
    std::smatch m;
    fields_summary s;
    if (std::regex_search(err, m, line))
        s = {std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4])};
    return s;
}

// An X server that stops answering for 0.4 s holds the window's update up as long: the capture
// thread goes on polling meanwhile, and the fields that came are left undrawn, their values not
// lost. (The driver's buffer spans 30 ms at 150 ns: a viewer that polled only between updates
// would lose some 2.4 million values.)
TEST_F(EveryFieldWindow, StalledWindowLeavesFieldsUndrawnAndLosesNoValues) {
    const std::string report = temporary("stalled-report");
    running_process p = start_process(viewer({{"NTSCOPE_SIM_SOURCE", "testcard"},
                                              {"NTSCOPE_STATUS", "1"},
                                              {"NTSCOPE_SIM_REPORT", report}}));
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(find_lasting_window(d, 800, 600, 10000), 0u) << read_file(p.stderr_path);
    XCloseDisplay(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    kill(xvfb_pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(xvfb_pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    const fields_summary summary = summary_of(r.err);
    ASSERT_GE(summary.completed, 0) << r.err;
    EXPECT_EQ(summary.completed, summary.shown + summary.undrawn) << r.err;
    // 0.4 s are 24 fields: most of them complete while the window waits.
    EXPECT_GE(summary.undrawn, 10) << r.err;
    EXPECT_GE(summary.shown, 60) << r.err;
    EXPECT_LT(summary.lost, 1000000) << r.err;
    const std::vector<std::smatch> lines = status_lines(r.err);
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(std::stoll(lines.back()[3]), summary.lost) << r.err;
    expect_lost_as_reported(lines.back(), read_whole(report));
    std::remove(report.c_str());
}

// The window is a copy to the X server, not SDL's OpenGL: without a GPU that is llvmpipe, whose
// threads (fifteen and more) would run beside the viewer's own two.
TEST_F(EveryFieldWindow, WindowIsPresentedWithoutSoftwareGL) {
    for (const char *fields : {"block", "every"}) {
        SCOPED_TRACE(fields);
        running_process p = start_process(
            viewer({{"NTSCOPE_FIELDS", fields}, {"NTSCOPE_SIM_SOURCE", "testcard"}}));
        Display *d = XOpenDisplay(display_name.c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(find_lasting_window(d, 800, 600, 10000), 0u) << read_file(p.stderr_path);
        XCloseDisplay(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int threads = 0;
        if (DIR *tasks = opendir(("/proc/" + std::to_string(p.pid) + "/task").c_str())) {
            while (const dirent *e = readdir(tasks))
                threads += e->d_name[0] != '.';
            closedir(tasks);
        }
        kill(p.pid, SIGTERM);
        const process_result r = wait_process(p, 5);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_GE(threads, 1);
        EXPECT_LE(threads, 3);
    }
}

} // namespace
