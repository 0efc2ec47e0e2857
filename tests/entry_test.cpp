// The viewer's start-up, loop and shutdown, in process on SDL's dummy video driver, against the
// recording driver double.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <regex>
#include <string>

#include "acquisition/capture.h"
#include "app/events.h"
#include "app/settings.h"
#include "app/status.h"
#include "base/timing.h"
#include "app/viewer.h"
#include "video/calibration.h"
#include "doubles/recording_ps2000.h"
#include "settings_environment.h"

namespace {

// Runs SDL_main with the given arguments; once the window exists, the first poll of the
// loop's capture queues a quit event.
int run_viewer(std::vector<std::string> arguments) {
    // The program name must go in before any pointer is taken, because inserting can move the
    // strings that argv points into.
    arguments.insert(arguments.begin(), "ntscope");
    std::vector<char *> argv;
    for (auto &a : arguments)
        argv.push_back(a.data());
    // The argument array ends in a null pointer as C programs expect, and the count passed to
    // SDL_main leaves that entry out.
    argv.push_back(nullptr);
    // This replaces any hook set earlier, and a later reset_driver would remove it, so tests reset
    // the driver before calling run_viewer.
    script.on_poll = [](int) {
        // SDL has no video surface until the window is opened. Polls of the calibration block come
        // before that and queue nothing; without this check a quit could be queued too early to
        // end the loop.
        if (SDL_GetVideoSurface()) {
            SDL_Event quit_event = {};
            quit_event.type = SDL_QUIT;
            SDL_PushEvent(&quit_event);
        }
    };
    return SDL_main(static_cast<int>(argv.size() - 1), argv.data());
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        reset_driver();
        // Set after reset_driver, which would put the default of 100000 values a poll back.
        script.then_deliver = 250000;
    }
};

// One command line with the thresholds and the streaming request it must lead to. The interval is
// streamed as a number and a unit: 150 goes out as 150 with unit 2, and 1000 as 1 with unit 3.
struct interval_case {
    std::vector<std::string> arguments;
    int32_t screen_width, long_high;
    long long streamed_interval, time_unit;
};

// GoogleTest prints a failing case through this operator; without it the case would appear as raw
// bytes.
std::ostream &operator<<(std::ostream &out, const interval_case &c) {
    out << "arguments";
    for (const auto &a : c.arguments)
        out << " '" << a << "'";
    return out;
}

class ViewerInterval : public Viewer, public ::testing::WithParamInterface<interval_case> {};

TEST_P(ViewerInterval, ThresholdsAndStreamingFollowTheArgument) {
    const interval_case &c = GetParam();
    ASSERT_EQ(run_viewer(c.arguments), 0);
    EXPECT_EQ(screen_width, c.screen_width);
    EXPECT_EQ(long_high, c.long_high);
    const auto runs = calls_of("ps2000_run_streaming_ns");
    ASSERT_EQ(runs.size(), 2u) << "the calibration block, then one pass of the loop";
    // Both captures must ask for the same thing. The leading 1 is the handle, which is the
    // double's default open result, and the interval and its unit follow it.
    for (const auto &run : runs)
        EXPECT_EQ(run.arguments,
                  (std::vector<long long>{1, c.streamed_interval, c.time_unit, 1000000, 0, 1,
                                          200000}));
}

// The expected thresholds equal 58000 and 15000 divided by the interval, rounded down: 150 gives
// 386 and 100, 1999 gives 29 and 7. They follow the argument and not the streamed value, since
// 1999 is streamed as 1 of unit 3. The remaining rows show the default of 150, a leading space and
// plus sign, trailing letters that are dropped, and further arguments that are ignored.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerInterval,
    ::testing::Values(interval_case{{}, 386, 100, 150, 2}, interval_case{{"1000"}, 58, 15, 1, 3},
                      interval_case{{"75"}, 773, 200, 75, 2},
                      interval_case{{"1500"}, 38, 10, 1, 3},
                      interval_case{{"999"}, 58, 15, 999, 2},
                      interval_case{{"1999"}, 29, 7, 1, 3},
                      interval_case{{"150abc"}, 386, 100, 150, 2},
                      interval_case{{" +150"}, 386, 100, 150, 2},
                      interval_case{{"75", "1000", "x"}, 773, 200, 75, 2}));

TEST_F(Viewer, StartsCapturesAndShutsDownInOrder) {
    ASSERT_EQ(run_viewer({}), 0);
    std::vector<std::string> sequence;
    // Polls are filtered out because their number depends on how many values each one delivers.
    // What remains is one start and stop for the calibration block and one for the loop, between
    // the set-up calls and the close.
    for (const auto &call : calls)
        if (call.operation != "ps2000_get_streaming_last_values")
            sequence.push_back(call.operation);
    EXPECT_EQ(sequence, (std::vector<std::string>{
                            "ps2000_open_unit", "ps2000_set_channel", "ps2000_set_channel",
                            "ps2000_set_trigger", "ps2000_run_streaming_ns", "ps2000_stop",
                            "ps2000_run_streaming_ns", "ps2000_stop", "ps2000_close_unit"}));
}

TEST_F(Viewer, RefusesIntervalsBeforeTouchingTheScope) {
    // The list covers zero, a negative, text without digits, an empty argument and two numbers too
    // large for 32 bits. 4294967296 is 2 to the 32nd and would become 0 if it were cut to 32 bits.
    for (const char *bad : {"0", "-5", "abc", "", "4294967296", "99999999999"}) {
        reset_driver();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_viewer({bad}), 3) << bad;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Invalid sample interval '") + bad +
                      "': expected a positive number of nanoseconds\n");
        EXPECT_TRUE(calls.empty()) << bad;
    }
}

TEST_F(Viewer, NoUnitOrFailedDriverEndsWithStatusFour) {
    const struct {
        int16_t open_result;
        const char *message;
    } cases[] = {{0, "Couldn't open the oscilloscope: no unit found\n"},
                 {-1, "Couldn't open the oscilloscope: the driver failed\n"}};
    for (const auto &c : cases) {
        // The reset restores the default open result and empties the record, so the result is
        // scripted after it and the count below belongs to this case alone.
        reset_driver();
        script.open_result = c.open_result;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_viewer({}), 4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // The open is the one call made: with no unit opened there is nothing to set up, stop or
        // close.
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL must not have been started";
    }
}

TEST_F(Viewer, WarnsThatTheDummyDriverShowsNoWindow) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_viewer({}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no window can be shown"), std::string::npos) << err;
    EXPECT_NE(err.find("'dummy'"), std::string::npos) << err;
}

TEST_F(Viewer, FailingSdlEndsWithStatusOne) {
    // Overrides the dummy driver chosen in SetUp, which runs again before the next test and puts
    // it back.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_viewer({}), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // Past the open, the one line saying which driver the viewer runs on.
    const std::string driver = "Driver: the ps2000 driver linked into the program\n";
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the driver line.
    EXPECT_EQ(err.rfind(driver, 0), 0u) << err;
    // The line is cut only if it is there. If it is missing, the check below still examines the
    // unaltered text.
    err.erase(0, err.rfind(driver, 0) == 0 ? driver.size() : 0);
    EXPECT_EQ(err.rfind("Couldn't initialize SDL: ", 0), 0u) << err;
}

// The command line's options: each gives its variable's setting and wins over it, --real-source
// picks the four settings for a real hook-up, an option beside it wins over its choice, and what
// follows the interval is ignored.
class ViewerOptions : public Viewer {
protected:
    void SetUp() override {
        Viewer::SetUp();
        // The settings are saved before they are cleared, so variables set in the developer's
        // shell neither influence a test nor get lost after it.
        kept = ntscope_settings();
        clear_ntscope_settings();
    }
    void TearDown() override {
        restore_ntscope_settings(kept);
        // The viewer's settings are global, so a later test in the same process would otherwise
        // inherit this one's choices.
        settings = viewer_settings{};
    }
    std::vector<std::pair<std::string, std::string>> kept;
};

// The environment is set first and the arguments are passed afterwards. The last four members are
// the settings expected once the viewer has ended.
struct option_case {
    const char *name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    lock_kind lock;
    fields_kind fields;
    picture_mode picture;
    chroma_mode chroma;
};

std::ostream &operator<<(std::ostream &out, const option_case &c) { return out << c.name; }

class ViewerOptionCases : public ViewerOptions,
                          public ::testing::WithParamInterface<option_case> {};

// One viewer run a case, each in a process of its own: the viewer's start-up is made once.
TEST_P(ViewerOptionCases, EachGivesItsSettingOverItsVariable) {
    const option_case &c = GetParam();
    // SetUp has already cleared the settings, so the variables listed in the case are the ones the
    // viewer finds.
    for (const auto &[variable, value] : c.environment)
        setenv(variable.c_str(), value.c_str(), 1);
    testing::internal::CaptureStderr();
    const int status = run_viewer(c.arguments);
    const std::string err = testing::internal::GetCapturedStderr();
    // A failed start would leave settings that mean nothing, so the test stops here and shows what
    // the viewer printed.
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(settings.lock, c.lock);
    EXPECT_EQ(settings.fields, c.fields);
    EXPECT_EQ(settings.picture, c.picture);
    EXPECT_EQ(settings.chroma, c.chroma);
    EXPECT_EQ(err.find("Colour needs"), std::string::npos) << "the trap is chosen, not told";
}

// With --real-source the chroma choice depends on the interval: colour at 75 and 100, trap at 101
// and at the default of 150. At 101 it even overrides a variable asking for colour. An invalid
// variable does no harm when its option is given, as with "loose" beside --lock exact. A bare
// double dash ends the options, so 75 is still read as the interval and the fields variable still
// counts.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerOptionCases,
    ::testing::Values(
        option_case{"None", {}, {}, lock_exact, fields_block, picture_mode::samples,
                    chroma_mode::keep},
        option_case{"Lock", {"--lock", "tolerant"}, {}, lock_tolerant, fields_block,
                    picture_mode::samples, chroma_mode::keep},
        option_case{"OverTheVariable", {"--picture=fit", "--chroma", "trap", "75"},
                    {{"NTSCOPE_PICTURE", "samples"}}, lock_exact, fields_block, picture_mode::fit,
                    chroma_mode::trap},
        option_case{"OverABadVariable", {"--lock", "exact"}, {{"NTSCOPE_LOCK", "loose"}},
                    lock_exact, fields_block, picture_mode::samples, chroma_mode::keep},
        option_case{"AfterTheIntervalIgnored", {"75", "--lock", "tolerant"}, {}, lock_exact,
                    fields_block, picture_mode::samples, chroma_mode::keep},
        option_case{"RealSourceAt150", {"--real-source"}, {}, lock_tolerant, fields_every,
                    picture_mode::fit, chroma_mode::trap},
        option_case{"RealSourceAt100", {"--real-source", "100"}, {}, lock_tolerant, fields_every,
                    picture_mode::fit, chroma_mode::colour},
        option_case{"RealSourceAt101OverTheVariable", {"--real-source", "101"},
                    {{"NTSCOPE_CHROMA", "colour"}}, lock_tolerant, fields_every,
                    picture_mode::fit, chroma_mode::trap},
        option_case{"OptionsBesideRealSourceWin",
                    {"--lock=exact", "--real-source", "--fields", "block", "75"},
                    {{"NTSCOPE_LOCK", "tolerant"}}, lock_exact, fields_block, picture_mode::fit,
                    chroma_mode::colour},
        option_case{"DoubleDashThenTheInterval", {"--", "75"}, {{"NTSCOPE_FIELDS", "every"}},
                    lock_exact, fields_every, picture_mode::samples, chroma_mode::keep}),
    [](const auto &info) { return std::string(info.param.name); });

// A known option with a bad value ends with status 5. An unknown option, a missing or unwanted
// value and a bad interval end with status 3. In the last case "-1" is taken as the interval and
// not as an option, hence the interval's own message.
TEST_F(ViewerOptions, RefusalsNameTheOptionAndTouchNoScope) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--lock", "loose"}, 5,
         "ntscope: --lock 'loose' is not valid: expected exact or tolerant (exact when unset)\n"},
        {{"--fields=all", "--real-source"}, 5,
         "ntscope: --fields 'all' is not valid: expected block or every (block when unset)\n"},
        {{"--frob", "75"}, 3, "ntscope: unknown option '--frob': 'ntscope --help' lists the options\n"},
        {{"--lock"}, 3, "ntscope: option '--lock' needs a value: 'ntscope --help' lists the options\n"},
        {{"--real-source=yes"}, 3,
         "ntscope: option '--real-source' takes no value: 'ntscope --help' lists the options\n"},
        {{"--lock", "tolerant", "-1"}, 3,
         "Invalid sample interval '-1': expected a positive number of nanoseconds\n"},
    };
    for (const auto &c : cases) {
        // Adds the case's first argument to any failure inside the loop, which would otherwise not
        // tell which command line was at fault.
        SCOPED_TRACE(c.arguments[0]);
        reset_driver();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_viewer(c.arguments), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_TRUE(calls.empty());
    }
}

// The event queue, with SDL started on the dummy driver.
class Events : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(800, 600, 32, 0), nullptr) << SDL_GetError();
        SDL_Event stale;
        // Starting SDL and opening the window can queue events of their own. They are removed so
        // that a test's drain_events meets just what the test pushed.
        while (SDL_PollEvent(&stale)) {
        }
    }
    void TearDown() override { SDL_Quit(); }

    // Counts of sample values, indexed by value + 32768 so that -32768 lands at 0. It starts all
    // zero, meaning that no value has occurred.
    int32_t histogram[histogram_size] = {};
    // The keys act on the lock the viewer runs with: the exact one unless a test says.
    std::unique_ptr<lock_state> lock = std::make_unique<lock_state>();

    // SDL copies the event into its queue, so the local one may go out of scope. A failed ASSERT
    // returns from this helper alone, and the calling test goes on with the failure recorded.
    static void push_key(SDLKey sym, Uint8 scancode) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void push_quit() {
        SDL_Event e = {};
        e.type = SDL_QUIT;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
};

TEST_F(Events, ArrowsStepTheAlignmentAndEveryKeyIsLogged) {
    // All presses queued in one pass are applied, in order, and each logs its scan code.
    const struct {
        // Three presses of Left and one of Right leave the counter at -2. The other keys must not
        // move it, though they are logged like the arrows.
        SDLKey sym;
        Uint8 scancode;
    } presses[] = {{SDLK_LEFT, 0}, {SDLK_LEFT, 0}, {SDLK_RIGHT, 0}, {SDLK_a, 38},
                   {SDLK_UP, 0},   {SDLK_DOWN, 0}, {SDLK_s, 73},    {SDLK_LEFT, 0}};
    std::string expected;
    for (const auto &p : presses) {
        push_key(p.sym, p.scancode);
        expected += "Key " + std::to_string(p.scancode) + " pressed\n";
    }
    bool done = false;
    int32_t align_counter = 0;
    testing::internal::CaptureStderr();
    drain_events(&done, &align_counter, histogram, lock.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_FALSE(done);
    EXPECT_EQ(align_counter, -2);
}

// With a single Left the counter must reach -1 instead of stopping at zero. F6 adds its line to
// the log and changes neither the counter nor anything else checked here.
TEST_F(Events, LeftAloneGoesNegativeAndF6DoesNotAct) {
    push_key(SDLK_LEFT, 0);
    push_key(SDLK_F6, 72);
    bool done = false;
    int32_t align_counter = 0;
    testing::internal::CaptureStderr();
    drain_events(&done, &align_counter, histogram, lock.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Key 0 pressed\nKey 72 pressed\n");
    EXPECT_EQ(align_counter, -1);
}

// The quit is queued first on purpose: handling must go on to the end of the queue, so done is set
// and the Right behind it still counts.
TEST_F(Events, KeysAfterAQuitAreStillLoggedAndApplied) {
    push_quit();
    push_key(SDLK_RIGHT, 0);
    push_key(SDLK_b, 56);
    bool done = false;
    int32_t align_counter = 0;
    testing::internal::CaptureStderr();
    drain_events(&done, &align_counter, histogram, lock.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Key 0 pressed\nKey 56 pressed\n");
    EXPECT_TRUE(done);
    EXPECT_EQ(align_counter, 1);
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 0) << "the queue is emptied";
}

TEST_F(Events, UpBrightensAndDownDarkensThroughTheValuesThatOccurred) {
    // The threshold and the black level are globals that the fixture does not reset, so the test
    // sets both before pressing a key.
    treshold = -100;
    // Black may step to values that occurred at or above the threshold. -200 did occur but lies
    // under -100, so it must not be reached.
    for (int16_t value : {-200, 10, 20, 30})
        histogram[value + 32768] = 1;
    level_black = 20;
    const struct {
        SDLKey sym;
        int32_t black_after;
    } presses[] = {{SDLK_UP, 10}, {SDLK_UP, 10}, {SDLK_DOWN, 20}, {SDLK_DOWN, 30}, {SDLK_DOWN, 30}};
    // From 20, Up goes to 10 and a second Up stays there, as the next lower value is below the
    // threshold. Down then goes to 20 and 30 and stays at 30, the highest value that occurred.
    // Each key is drained by itself so that the level can be checked after every step.
    for (const auto &p : presses) {
        push_key(p.sym, 0);
        bool done = false;
        int32_t align_counter = 0;
        testing::internal::CaptureStderr();
        drain_events(&done, &align_counter, histogram, lock.get());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(level_black, p.black_after);
    }
}

// In the tolerant lock Up and Down step the lock's own black, and leave the calibration's alone.
TEST_F(Events, InTheTolerantLockUpAndDownStepItsOwnBlack) {
    // Switches the fixture's lock from exact to tolerant, which is what sends the keys to the
    // lock's own step count.
    start_lock(lock.get(), lock_tolerant, 150, {300, 4000});
    level_black = 20;
    const struct {
        SDLKey sym;
        int32_t steps_after;
    } presses[] = {{SDLK_UP, -1}, {SDLK_UP, -2}, {SDLK_DOWN, -1}, {SDLK_DOWN, 0}, {SDLK_DOWN, 1}};
    for (const auto &p : presses) {
        push_key(p.sym, 0);
        bool done = false;
        int32_t align_counter = 0;
        testing::internal::CaptureStderr();
        drain_events(&done, &align_counter, histogram, lock.get());
        testing::internal::GetCapturedStderr();
        // Steps may go below and above zero and do not depend on the histogram, which is empty
        // here. Each one moves black by 256 in the lock's levels: two presses of Up give -2 steps
        // and -512, while level_black stays at 20.
        EXPECT_EQ(lock->tolerant.black_steps, p.steps_after);
        EXPECT_EQ(level_black, 20);
        EXPECT_EQ(lock_levels(*lock).black_moved, 256 * p.steps_after);
    }
}

TEST_F(Events, CounterWrapsAtTheEndsOfItsRangeKeepingParity) {
    push_key(SDLK_LEFT, 0);
    bool done = false;
    // One step down from the lowest value must arrive at the highest. INT32_MIN is even and
    // INT32_MAX is odd, so parity still flips as it does for any other step. Plain signed
    // subtraction would overflow here, which C++ leaves undefined.
    int32_t align_counter = INT32_MIN;
    testing::internal::CaptureStderr();
    drain_events(&done, &align_counter, histogram, lock.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(align_counter, INT32_MAX);
}

// The status line's "missed": the fields the clock says the signal sent and the window did not
// show, never fewer than none when fields come faster than the clock.
TEST(StatusLine, MissedCountsTheFieldsNotShownAndNeverGoesBelowNone) {
    // Ten seconds hold about 599 fields at 59.94 a second. With 100 shown, 499 are missed, or 500
    // if the clock passes another field while the line is made. With 700 shown the difference
    // would be negative and must read 0, as in the first case, where no time has passed.
    const struct {
        double seconds_ago;
        int64_t shown;
        long long fewest, most; // missed; the clock moves on a little while the line is made
    } cases[] = {{0, 1000, 0, 0}, {10, 700, 0, 0}, {10, 100, 499, 500}, {10, 599, 0, 1}};
    for (const auto &c : cases) {
        status_line s;
        start_status(&s);
        // Moving the start back imitates elapsed time without waiting for it. The cast is needed
        // because a duration in fractional seconds does not convert implicitly to the clock's
        // whole ticks.
        s.started -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(c.seconds_ago));
        s.shown = c.shown;
        testing::internal::CaptureStderr();
        status_end(&s, 0, -4000, {1000, 12000});
        const std::string line = testing::internal::GetCapturedStderr();
        std::smatch m;
        // The pattern accepts a minus sign so that a negative count is captured and fails the
        // comparison below with its value shown. The match is asserted first because the group is
        // read right after it.
        ASSERT_TRUE(std::regex_search(line, m, std::regex(" shown, (-?[0-9]+) missed, "))) << line;
        const long long missed = std::stoll(m[1]);
        EXPECT_GE(missed, c.fewest) << line;
        EXPECT_LE(missed, c.most) << line;
    }
}

} // namespace
