// The real viewer in a real window on an Xvfb server, driven by real key presses.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <regex>
#include <thread>

#include "process.h"
#include "x11_support.h"

namespace {

std::string display_name;
pid_t xvfb_pid = -1;

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_name = start_xvfb(&xvfb_pid); }
    static void TearDownTestSuite() { stop_xvfb(xvfb_pid); }
    void SetUp() override { ASSERT_FALSE(display_name.empty()) << "Xvfb did not start"; }

    static process_options viewer(std::vector<std::string> arguments,
                                  std::vector<std::pair<std::string, std::string>> settings = {}) {
        process_options o;
        o.arguments = {NTSCOPE_VIEWER};
        o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
        o.environment = {{"DISPLAY", display_name}, {"NTSCOPE_SIM_SOURCE", "still"}};
        o.environment.insert(o.environment.end(), settings.begin(), settings.end());
        o.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
        return o;
    }
};

int count_matches(const std::string &text, const std::regex &pattern) {
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                          std::sregex_iterator()));
}

TEST_F(Window, OpensLogsKeyPressesAndEndsCleanlyOnSigterm) {
    running_process p = start_process(viewer({}));
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    const ::Window w = find_window(d, 800, 600, 10000);
    ASSERT_NE(w, 0u) << "no 800x600 window appeared; stderr:\n" << read_file(p.stderr_path);

    for (KeySym key : {XK_Left, XK_Right, XK_Up, XK_Down, XK_a})
        press_key(d, key);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(grab_window(d, w, &pixels, &width, &height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    XCloseDisplay(d);

    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    // sdl12-compat reports scan code 0 for the arrow keys; every press is logged.
    EXPECT_EQ(count_matches(r.err, std::regex("Key 0 pressed\n")), 4) << r.err;
    EXPECT_EQ(count_matches(r.err, std::regex("Key [0-9]+ pressed\n")), 5) << r.err;
    EXPECT_EQ(r.err.find("no window can be shown"), std::string::npos) << r.err;
}

struct failure_case {
    const char *name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> settings;
    bool without_display;
    int status;
    const char *message;
    double within_s;
};

std::ostream &operator<<(std::ostream &out, const failure_case &c) { return out << c.name; }

class WindowFailure : public Window, public ::testing::WithParamInterface<failure_case> {};

TEST_P(WindowFailure, EndsWithItsStatusAndMessage) {
    const failure_case &c = GetParam();
    process_options o = viewer(c.arguments, c.settings);
    if (c.without_display) {
        o.environment.erase(o.environment.begin());
        o.unset.push_back("DISPLAY");
    }
    for (const auto &setting : c.settings)
        o.unset.erase(std::remove(o.unset.begin(), o.unset.end(), setting.first), o.unset.end());
    const process_result r = run_process(o, 10);
    ASSERT_TRUE(r.exited) << "still running or killed; stderr:\n" << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, c.within_s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFailure,
    ::testing::Values(
        failure_case{"NoUnit", {}, {{"NTSCOPE_SIM_SOURCE", "none"}}, false, 4,
                     "Couldn't open the oscilloscope: no unit found\n", 3},
        failure_case{"BrokenDriverSetting", {}, {{"NTSCOPE_SIM_PACE", "warp"}}, false, 4,
                     "Couldn't open the oscilloscope: the driver failed\n", 3},
        failure_case{"SilentUnit", {}, {{"NTSCOPE_SIM_SOURCE", "silent"}}, false, 4,
                     "The oscilloscope delivered no samples for 2 s\n", 3},
        failure_case{"BadInterval", {"-5"}, {}, false, 3,
                     "Invalid sample interval '-5': expected a positive number of nanoseconds\n",
                     3},
        failure_case{"X11WithoutDisplay", {}, {{"SDL_VIDEODRIVER", "x11"}}, true, 1,
                     "Couldn't initialize SDL: ", 5}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
