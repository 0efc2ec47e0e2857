// Signals a user's source may send that hold no NTSC picture, or a damaged one: the viewer in
// its window on an Xvfb server keeps running on each, showing whatever it finds, and ends
// cleanly when it is ended or its window is closed.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "process.h"
#include "x11_support.h"

namespace {

std::string display_name;
pid_t xvfb_pid = -1;

constexpr int window_width = 800, window_height = 600;
// Long enough for the viewer to meet its 2 s no-samples limit, if it were to.
constexpr double keeps_running_s = 2.2;
// The viewer checks for SIGTERM and for its window's closing between blocks: one block of 75 ms
// at 150 ns, its decoding and drawing, and room for a loaded machine.
constexpr double ends_within_s = 1.5;

struct bad_signal {
    const char *name;
    std::vector<std::pair<std::string, std::string>> settings;
};

std::ostream &operator<<(std::ostream &out, const bad_signal &s) { return out << s.name; }

const bad_signal bad_signals[] = {
    {"NoSignal", {{"NTSCOPE_SIM_SOURCE", "flat"}}},
    // Noise of 300 mV rms, the height of the sync pulses, with nothing under it.
    {"PureNoise", {{"NTSCOPE_SIM_SOURCE", "flat"}, {"NTSCOPE_SIM_NOISE_MV", "300"}}},
    // Ten times the signal: white at 7.1 V and the sync tips at −2.9 V, clipped at ±5 V.
    {"Clipped", {{"NTSCOPE_SIM_GAIN", "10"}}},
    {"InvertedPolarity", {{"NTSCOPE_SIM_GAIN", "-1"}}},
    {"Lines625", {{"NTSCOPE_SIM_SOURCE", "lines625"}}},
    {"NoVerticalSync", {{"NTSCOPE_SIM_SOURCE", "novertical"}}},
    // 150 mV rms on the 286 mV sync pulses: the slicer sees pulses everywhere.
    {"NoiseBreaksSync", {{"NTSCOPE_SIM_NOISE_MV", "150"}}},
};

enum class ending { sigterm, window_closed };

std::ostream &operator<<(std::ostream &out, ending e) {
    return out << (e == ending::sigterm ? "Sigterm" : "WindowClosed");
}

bool still_running(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

class BadSignal : public ::testing::TestWithParam<std::tuple<bad_signal, ending>> {
protected:
    static void SetUpTestSuite() { display_name = start_xvfb(&xvfb_pid); }
    static void TearDownTestSuite() { stop_xvfb(xvfb_pid); }
    void SetUp() override { ASSERT_FALSE(display_name.empty()) << "Xvfb did not start"; }
    void TearDown() override {
        if (!d)
            return;
        // The next test must not find this viewer's window in place of its own.
        wait_for_no_window(d, window_width, window_height, 5000);
        XCloseDisplay(d);
    }
    Display *d = nullptr;
};

TEST_P(BadSignal, KeepsRunningAndEndsCleanly) {
    const auto &[signal, end] = GetParam();
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    o.environment = {{"DISPLAY", display_name}, {"NTSCOPE_SIM_SOURCE", "testcard"},
                     {"NTSCOPE_SIM_GAIN", "1"}, {"NTSCOPE_SIM_NOISE_MV", "2"}};
    o.environment.insert(o.environment.end(), signal.settings.begin(), signal.settings.end());
    running_process p = start_process(o);

    d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    const ::Window w = find_lasting_window(d, window_width, window_height, 10000);
    ASSERT_NE(w, 0u) << "no window appeared; stderr:\n" << read_file(p.stderr_path);
    std::this_thread::sleep_for(std::chrono::duration<double>(keeps_running_s));
    const bool running = still_running(p.pid);
    const bool window_shown = find_window(d, window_width, window_height, 0) == w;

    const auto asked = std::chrono::steady_clock::now();
    if (end == ending::sigterm)
        kill(p.pid, SIGTERM);
    else
        ask_window_to_close(d, w);
    const process_result r = wait_process(p, 5);
    const double took_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();

    ASSERT_TRUE(running) << "ended by itself with status " << r.status << ", signal "
                         << r.signal << "; stderr:\n"
                         << r.err;
    EXPECT_TRUE(window_shown);
    ASSERT_TRUE(r.exited) << "did not end; stderr:\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(took_s, ends_within_s);
}

INSTANTIATE_TEST_SUITE_P(Signals, BadSignal,
                         ::testing::Combine(::testing::ValuesIn(bad_signals),
                                            ::testing::Values(ending::sigterm,
                                                              ending::window_closed)),
                         [](const auto &info) {
                             std::ostringstream name;
                             name << std::get<0>(info.param) << "_" << std::get<1>(info.param);
                             return name.str();
                         });

} // namespace
