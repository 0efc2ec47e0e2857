// The real viewer in a real window on an Xvfb server, driven by real key presses.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <thread>

#include "files/png_file.h"
#include "process.h"
#include "signal_measure.h"
#include "simulated_scope.h"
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
    const ::Window w = find_lasting_window(d, 800, 600, 10000);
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

// The picture, as the window shows it: two pixels per sample, grey (R = G = B).
constexpr int window_width = 800, window_height = 600;
// Two woven fields of 254 rows each fill window rows 0..507; the rows below are never drawn.
constexpr int drawn_rows = 508;
// Well inside the test card's picture, clear of the blanking and the burst at its left.
constexpr int picture_top = 20, picture_bottom = 500, picture_left = 70, picture_right = 760;
// The farthest sideways move, in pixels, that the fit of two pictures tries: switching the
// alignment moves a line by twice the few samples its sliced sync pulse is off 28.
constexpr int widest_shift = 12;
// The viewer's block: 500,000 samples at its default 150 ns.
constexpr uint32_t block_samples = 500000, sample_interval_ns = 150;
// The odd alignment places a line from its sync pulse's start less this many samples.
constexpr double odd_alignment_samples = 28;
// A high run this long is an ordinary line's picture part (about 390 samples at 150 ns); the
// vertical interval's high runs are half lines at most (under 200).
constexpr int64_t ordinary_line_high = 300;

using screenshot = std::vector<uint32_t>;

int grey(uint32_t pixel) { return static_cast<int>(pixel & 0xff); }

bool is_grey(uint32_t pixel) {
    return (pixel >> 16 & 0xff) == (pixel & 0xff) && (pixel >> 8 & 0xff) == (pixel & 0xff);
}

// The mean grey of the picture area's rows of one field (parity 0 or 1), or of both (-1).
double mean_grey(const screenshot &s, int parity) {
    double sum = 0;
    int count = 0;
    for (int row = picture_top; row <= picture_bottom; ++row)
        if (parity < 0 || row % 2 == parity)
            for (int col = picture_left; col <= picture_right; ++col, ++count)
                sum += grey(s[row * window_width + col]);
    return sum / count;
}

// Each column's mean grey over the picture rows of one field (parity 0 or 1) or of both (-1),
// evened out over 9 columns. Each line's edges fall on one of two sample-phase positions, two
// pixels apart, in proportions that differ between the alignments; the evening out gives every
// edge the same shape in both, so the best fit moves it by its mean position.
std::vector<double> column_profile(const screenshot &s, int parity) {
    constexpr int reach = 4;
    std::vector<double> mean(window_width, 0.0), profile(window_width, 0.0);
    int rows = 0;
    for (int row = picture_top; row <= picture_bottom; ++row)
        if (parity < 0 || row % 2 == parity) {
            ++rows;
            for (int col = 0; col < window_width; ++col)
                mean[col] += grey(s[row * window_width + col]);
        }
    for (int col = reach; col < window_width - reach; ++col) {
        for (int k = -reach; k <= reach; ++k)
            profile[col] += mean[col + k];
        profile[col] /= rows * (2 * reach + 1);
    }
    return profile;
}

// The sideways move, in pixels to a twentieth, that lays `before` closest onto `after` (least
// squared difference over the picture's columns, between columns by linear interpolation).
double profile_shift(const std::vector<double> &before, const std::vector<double> &after) {
    constexpr int steps_per_pixel = 20;
    double best = 0, least = INFINITY;
    for (int step = -widest_shift * steps_per_pixel; step <= widest_shift * steps_per_pixel;
         ++step) {
        const double shift = static_cast<double>(step) / steps_per_pixel;
        double error = 0;
        for (int col = picture_left + widest_shift; col <= picture_right - widest_shift; ++col) {
            const double at = col + shift;
            const int left = static_cast<int>(std::floor(at));
            const double moved = after[left] + (at - left) * (after[left + 1] - after[left]);
            error += std::pow(moved - before[col], 2);
        }
        if (error < least) {
            least = error;
            best = shift;
        }
    }
    return best;
}

// Even and odd rows hold nearly the same lines of the card: when both fields were drawn with
// the same settings, they are as bright and as far sideways as each other.
bool fields_agree(const screenshot &s) {
    return std::fabs(mean_grey(s, 0) - mean_grey(s, 1)) < 2 &&
           std::fabs(profile_shift(column_profile(s, 0), column_profile(s, 1))) < 1;
}

// Grabs once both fields have had time to be redrawn since the last key press, and again while
// the fields disagree (one still drawn before the press, or not drawn yet).
bool grab_settled(Display *d, ::Window w, screenshot *s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int width = 0, height = 0;
        if (!grab_window(d, w, s, &width, &height) || width != window_width ||
            height != window_height)
            return false;
        if (fields_agree(*s) || std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void press_keys(Display *d, KeySym key, int times) {
    for (int i = 0; i < times; ++i) {
        press_key(d, key);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One block of the still card as the viewer captures it, from the simulator in this process
// at full pace; the settings every viewer started later inherits are left as they were.
std::vector<int16_t> capture_still_card_block() {
    return simulated_samples(sample_interval_ns, block_samples);
}

// The mean length of ordinary lines' sync pulses as sliced at the viewer's level: the low runs
// between two picture parts. NaN when there are none.
double mean_line_sync_samples(const std::vector<int16_t> &samples, int slicing_level) {
    const std::vector<signal_run> runs = slice_runs(samples, slicing_level);
    double sum = 0;
    int pulses = 0;
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        if (!runs[i].high && runs[i - 1].length > ordinary_line_high &&
            runs[i + 1].length > ordinary_line_high) {
            sum += static_cast<double>(runs[i].length);
            ++pulses;
        }
    return pulses ? sum / pulses : NAN;
}

// The viewer on the still card in its window; each test ends it with SIGTERM and reads its
// output.
class WindowPicture : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        if (HasFatalFailure())
            return;
        viewer_process = start_process(viewer({}));
        d = XOpenDisplay(display_name.c_str());
        ASSERT_NE(d, nullptr);
        w = find_lasting_window(d, window_width, window_height, 10000);
        ASSERT_NE(w, 0u) << "no window appeared; stderr:\n"
                          << read_file(viewer_process.stderr_path);
    }

    void TearDown() override {
        if (viewer_process.pid > 0)
            end_viewer();
        if (!d)
            return;
        // The server takes the ended viewer's window away in its own time; the next test must
        // not find it in place of its own viewer's.
        wait_for_no_window(d, window_width, window_height, 5000);
        XCloseDisplay(d);
    }

    process_result end_viewer() {
        kill(viewer_process.pid, SIGTERM);
        const process_result r = wait_process(viewer_process, 5);
        EXPECT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    running_process viewer_process;
    Display *d = nullptr;
    ::Window w = 0;
};

TEST_F(WindowPicture, WeavesBothFieldsIntoTheTopRowsAfterTheCalibrationTrace) {
    screenshot s;
    ASSERT_TRUE(grab_settled(d, w, &s));

    EXPECT_EQ(std::count_if(s.begin(), s.end(), [](uint32_t p) { return !is_grey(p); }), 0);
    const double even = mean_grey(s, 0), odd = mean_grey(s, 1);
    EXPECT_GT(even, 64);
    EXPECT_GT(odd, 64);
    EXPECT_NEAR(even, odd, 2);
    EXPECT_EQ(std::count(s.begin() + drawn_rows * window_width, s.end(), 0u),
              (window_height - drawn_rows) * window_width);

    const process_result r = end_viewer();
    const std::regex trace("(At -?[0-9]+, sum is still -?[0-9]+, decreasing by [0-9]+\n)+"
                           "Treshold set at -1791\n");
    EXPECT_TRUE(std::regex_search(r.out, trace, std::regex_constants::match_continuous)) << r.out;
}

TEST_F(WindowPicture, DownDarkensThePictureAndUpBrightensItBack) {
    // Each Down raises the black level to the next value the 8-bit converter delivered, 256
    // counts up, which takes some 5 grey levels off the picture's mean.
    constexpr int steps = 4;
    screenshot start, darker, back;
    ASSERT_TRUE(grab_settled(d, w, &start));
    press_keys(d, XK_Down, steps);
    ASSERT_TRUE(grab_settled(d, w, &darker));
    press_keys(d, XK_Up, steps);
    ASSERT_TRUE(grab_settled(d, w, &back));

    const double before = mean_grey(start, -1), dark = mean_grey(darker, -1),
                 after = mean_grey(back, -1);
    EXPECT_LT(dark, before - 10);
    EXPECT_NEAR(after, before, 2);
}

TEST_F(WindowPicture, RightMovesLinesByTheirSyncLengthAndLeftMovesThemBack) {
    screenshot start, right, left;
    ASSERT_TRUE(grab_settled(d, w, &start));
    press_keys(d, XK_Right, 1);
    ASSERT_TRUE(grab_settled(d, w, &right));
    press_keys(d, XK_Left, 1);
    ASSERT_TRUE(grab_settled(d, w, &left));
    const process_result r = end_viewer();

    std::smatch level;
    ASSERT_TRUE(std::regex_search(r.out, level, std::regex("Treshold set at (-?[0-9]+)\n")))
        << r.out;
    const std::vector<int16_t> block = capture_still_card_block();
    ASSERT_EQ(block.size(), block_samples);
    const double sync = mean_line_sync_samples(block, std::stoi(level[1]));
    ASSERT_FALSE(std::isnan(sync));

    const std::vector<double> at_start = column_profile(start, -1);
    EXPECT_NEAR(profile_shift(at_start, column_profile(right, -1)),
                2 * (sync - odd_alignment_samples), 1)
        << "mean sync pulse " << sync << " samples";
    EXPECT_NEAR(profile_shift(at_start, column_profile(left, -1)), 0, 1);
}

// The fitted picture at 75 ns: the active line from column 80, where the samples picture shows
// its left 57 %; Right and Left move it a pixel at a time. In colour the bars are coloured.
TEST_F(Window, FittedPictureInTheMiddleMovedAPixelAKeyAndInColour) {
    running_process p = start_process(
        viewer({"75"}, {{"NTSCOPE_PICTURE", "fit"}, {"NTSCOPE_SIM_SOURCE", "still"}}));
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    ::Window w = find_lasting_window(d, window_width, window_height, 10000);
    ASSERT_NE(w, 0u) << read_file(p.stderr_path);
    screenshot start, right, left;
    ASSERT_TRUE(grab_settled(d, w, &start));
    press_keys(d, XK_Right, 3);
    ASSERT_TRUE(grab_settled(d, w, &right));
    press_keys(d, XK_Left, 3);
    ASSERT_TRUE(grab_settled(d, w, &left));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(wait_process(p, 5).status, 0);
    wait_for_no_window(d, window_width, window_height, 5000);

    // The test card's white bar begins the active line: half its brightness at column 80.
    const int row = 60;
    const int blanking = grey(start[row * window_width + 70]), white = grey(start[row * window_width + 100]);
    int edge = 70;
    while (edge < 100 && 2 * grey(start[row * window_width + edge]) < blanking + white)
        ++edge;
    EXPECT_NEAR(edge, 80, 1);
    const std::vector<double> at_start = column_profile(start, -1);
    EXPECT_NEAR(profile_shift(at_start, column_profile(right, -1)), 3, 0.3);
    EXPECT_NEAR(profile_shift(at_start, column_profile(left, -1)), 0, 0.3);

    p = start_process(viewer({"75"}, {{"NTSCOPE_PICTURE", "fit"}, {"NTSCOPE_CHROMA", "colour"},
                                      {"NTSCOPE_SIM_SOURCE", "colourbars"}}));
    w = find_lasting_window(d, window_width, window_height, 10000);
    ASSERT_NE(w, 0u) << read_file(p.stderr_path);
    screenshot bars;
    ASSERT_TRUE(grab_settled(d, w, &bars));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(wait_process(p, 5).status, 0);
    wait_for_no_window(d, window_width, window_height, 5000);
    XCloseDisplay(d);
    // The second of seven bars, yellow: red and green, no blue. Its middle half over 20 rows,
    // whose mean moves little from run to run: red and green near 199, blue 10 to 12 (a single
    // pixel's blue goes from 5 to 15).
    double red = 0, green = 0, blue = 0;
    int pixels = 0;
    for (int row = 90; row < 110; ++row)
        for (int column = 80 + 137 - 22; column <= 80 + 137 + 22; ++column) {
            const uint32_t pixel = bars[row * window_width + column];
            red += pixel >> 16 & 0xff;
            green += pixel >> 8 & 0xff;
            blue += pixel & 0xff;
            ++pixels;
        }
    EXPECT_GT(red / pixels, 170);
    EXPECT_GT(green / pixels, 170);
    EXPECT_LT(blue / pixels, 35);
}

// The tolerant lock on an unterminated camera with noise and mains hum, which the exact lock
// loses: the card, woven from both fields; Down darkens it by converter steps that last while
// the lock measures the levels anew every block, and Up brightens it back.
TEST_F(Window, TolerantLockHoldsANoisyHummingUnterminatedSignalAndKeepsItsBlackSteps) {
    running_process p = start_process(viewer(
        {}, {{"NTSCOPE_LOCK", "tolerant"}, {"NTSCOPE_SIM_SOURCE", "still"},
             {"NTSCOPE_SIM_GAIN", "2"}, {"NTSCOPE_SIM_NOISE_MV", "15"},
             {"NTSCOPE_SIM_HUM_MV", "100"}}));
    Display *d = XOpenDisplay(display_name.c_str());
    ASSERT_NE(d, nullptr);
    ::Window w = find_lasting_window(d, window_width, window_height, 10000);
    ASSERT_NE(w, 0u) << read_file(p.stderr_path);
    constexpr int steps = 4;
    screenshot start, darker, still_darker, back;
    ASSERT_TRUE(grab_settled(d, w, &start));
    press_keys(d, XK_Down, steps);
    ASSERT_TRUE(grab_settled(d, w, &darker));
    // Some twenty blocks later, each measured anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(grab_settled(d, w, &still_darker));
    press_keys(d, XK_Up, steps);
    ASSERT_TRUE(grab_settled(d, w, &back));
    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    EXPECT_EQ(r.status, 0) << r.err;
    wait_for_no_window(d, window_width, window_height, 5000);
    XCloseDisplay(d);

    EXPECT_TRUE(fields_agree(start));
    const double even = mean_grey(start, 0), odd = mean_grey(start, 1);
    EXPECT_GT(even, 64);
    EXPECT_NEAR(even, odd, 2);
    // The hum moves the picture's brightness by a few greys from block to block; four steps
    // take some twenty off it.
    const double before = mean_grey(start, -1), dark = mean_grey(darker, -1);
    EXPECT_LT(dark, before - 10);
    EXPECT_NEAR(mean_grey(still_darker, -1), dark, 5);
    EXPECT_NEAR(mean_grey(back, -1), before, 5);
    EXPECT_EQ(r.err.find("No picture"), std::string::npos) << r.err;
}

} // namespace
