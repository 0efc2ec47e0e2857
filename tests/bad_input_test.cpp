// What a user can get wrong at the programs' edges: the viewer's command line, the simulated
// scope's settings and capture files, in the viewer's replay and in ntscope-decode. Each is
// refused with a clear message and its exit status, and nothing is written, or runs on. The
// viewer shows nothing here (SDL's dummy video driver), so no display is needed.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/capture_file.h"
#include "sound_files.h"
#include "process.h"
#include "test_files.h"

namespace {

using settings = std::vector<std::pair<std::string, std::string>>;

// The viewer's own last line when the open fails, compared byte for byte. It keeps its newline so
// that it can close an expected text; the table of several bad settings, which adds newlines
// itself, uses it without.
const std::string no_driver = "Couldn't open the oscilloscope: the driver failed\n";

// The viewer on the still test card unless the settings say otherwise, drawing off-screen.
process_options viewer(std::vector<std::string> arguments, const settings &changes = {}) {
    // Further settings are appended after the defaults, so a test that sets NTSCOPE_SIM_SOURCE
    // leaves two pairs of that name in the list and counts on the later one winning over "still".
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    // Without these a desktop session's display cannot be picked up, so the run is the same on a
    // developer's machine as on one with no display.
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"NTSCOPE_SIM_SOURCE", "still"}};
    o.environment.insert(o.environment.end(), changes.begin(), changes.end());
    return o;
}

// True while the process has not ended; leaves it to be waited for.
bool still_running(const running_process &p) {
    // With WNOHANG, waitid also returns 0 when the child has not ended, and si_pid is then what
    // tells the two apart: 0 while it runs, the child's pid once it has ended. The structure is
    // zeroed first so that no stale pid can be read. A failing waitid counts as not running.
    siginfo_t info = {};
    // WNOWAIT leaves an ended child uncollected. Without it this look would take the exit status
    // that wait_process must still report.
    return waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// The viewer says, once SDL is up (and with it SDL's handling of SIGTERM), that it draws
// off-screen. It must then keep running for run_s, and end with status 0 on SIGTERM.
void expect_runs_until_sigterm(const process_options &o, double run_s,
                               std::string *err = nullptr) {
    // Waits for the off-screen warning, lets the viewer run on, ends it, and only then judges. A
    // SIGTERM sent before SDL handles the signal would kill the process outright instead of
    // letting it end with status 0.
    running_process p = start_process(o);
    // The wait for the warning has three ways out: the text appears, the process ends, or 10 s
    // pass. None is judged here; the checks below report what went wrong, with the whole of
    // standard error.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(p.stderr_path).find("no window can be shown") == std::string::npos &&
           still_running(p) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // run_s counts from the warning, not from the start of the process, so a slow start does not
    // shorten the run.
    std::this_thread::sleep_for(std::chrono::duration<double>(run_s));
    // Must be read before the signal is sent. Afterwards, a viewer that had ended by itself could
    // no longer be told from one that ended because it was asked to.
    const bool running = still_running(p);
    // The process may have ended already. As it has not been waited for, its pid is still its own,
    // and the signal cannot reach another process.
    kill(p.pid, SIGTERM);
    const process_result r = wait_process(p, 5);
    // Handed over before the assertions, which return from this function on failure, so the caller
    // has the text to look at either way.
    if (err)
        *err = r.err;
    // A failed ASSERT leaves only this helper. The calling test goes on, which lets the loops
    // below try their remaining combinations.
    ASSERT_TRUE(running) << "ended by itself with status " << r.status << ", signal " << r.signal
                         << "; stderr:\n"
                         << r.err;
    ASSERT_TRUE(r.exited) << "did not end on SIGTERM; stderr:\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: no window can be shown"), std::string::npos) << r.err;
    // Matched letter for letter, so this spelling has to stay the same as the one the viewer
    // prints. It is also the sign that the viewer got to work, since the refused runs must leave
    // standard output empty.
    EXPECT_NE(r.out.find("Treshold set at "), std::string::npos) << r.out;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so the rest become
// underscores: "at75ns.flac" gives "at75ns_flac". Two names that differ only in such characters
// would collide.
std::string test_name(const char *name) {
    std::string s = name;
    // The cast matters for bytes above 127: where char is signed they are negative, and isalnum is
    // undefined for those.
    for (char &c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

// The command line: the interval is read as C's atoi reads it, and further arguments are ignored.
struct command_line_case {
    // Goes to GoogleTest as it is, without test_name, so it may hold only letters, digits and
    // underscores and must be unique in the table.
    const char *name;
    // A refused case needs at least one argument, because the expected message quotes the first.
    std::vector<std::string> arguments;
    bool accepted;
    // Left empty, it is a check of its own: the viewer must then give no warning about the
    // interval at all.
    const char *warning = ""; // the line an accepted interval's ignored characters get
};

// GoogleTest prints a parameter with this operator. Without one it would show the structure's raw
// bytes.
std::ostream &operator<<(std::ostream &out, const command_line_case &c) { return out << c.name; }

class ViewerCommandLine : public ::testing::TestWithParam<command_line_case> {};

// Accepted cases are run and stopped, then searched for their warning; refused ones must end by
// themselves, with the complaint as the only thing on standard error.
TEST_P(ViewerCommandLine, RefusesWithStatus3OrRuns) {
    const command_line_case &c = GetParam();
    if (c.accepted) {
        std::string err;
        expect_runs_until_sigterm(viewer(c.arguments), 0.5, &err);
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        else
            EXPECT_EQ(err.find("Warning: sample interval"), std::string::npos) << err;
        return;
    }
    const process_result r = run_process(viewer(c.arguments), 10);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 3);
    // Compared whole, not searched: a further line, such as the one naming the driver, would fail
    // the test. This shows that the interval is refused before the scope is opened.
    EXPECT_EQ(r.err, "Invalid sample interval '" + c.arguments[0] +
                         "': expected a positive number of nanoseconds\n");
    EXPECT_EQ(r.out, "") << "nothing is captured";
}

// 2147483648 is 2^31, one more than a signed 32-bit integer holds, and 4294967296 is 2^32, whose
// low 32 bits are 0. 99999999999 cut to 32 bits would be 1215752191, a plausible positive
// interval, so it is refused only if the range is checked before the number is narrowed. In the
// last case "x" is no valid lock, yet the viewer runs: what follows the interval is not read as an
// option.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerCommandLine,
    ::testing::Values(command_line_case{"Empty", {""}, false},
                      command_line_case{"Zero", {"0"}, false},
                      command_line_case{"Negative", {"-1"}, false},
                      command_line_case{"Letters", {"abc"}, false},
                      command_line_case{"LeadingBlank", {" 150"}, true},
                      command_line_case{"TrailingLetters", {"150abc"}, true,
                                        "Warning: sample interval '150abc' read as 150 ns: what "
                                        "follows its number ('abc') is ignored\n"},
                      command_line_case{"Exponent", {"1e3"}, true,
                                        "Warning: sample interval '1e3' read as 1 ns: what "
                                        "follows its number ('e3') is ignored\n"},
                      command_line_case{"PlusSign", {"+150"}, true},
                      // Past the largest signed 32-bit value, though not past 32 bits.
                      command_line_case{"Past2147483647", {"2147483648"}, false},
                      command_line_case{"Past32Bits", {"4294967296"}, false},
                      command_line_case{"FarPast32Bits", {"99999999999"}, false},
                      command_line_case{"ExtraArguments", {"150", "7", "x"}, true},
                      command_line_case{"OptionsAfterTheInterval", {"75", "--lock", "x"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// An option gives its variable's setting over the variable's own value, and a variable that
// looks like a misspelt setting is said, the viewer running on.
TEST(ViewerOptionsAndSettings, OptionsWinAndMisspeltSettingsAreSaid) {
    std::string err;
    // "loose" and "yes" would each end the viewer with status 5 if they were read as settings, so
    // its running on shows that the options replaced them. The run lasts 1.5 s to give the status
    // line time to appear.
    expect_runs_until_sigterm(viewer({"--lock", "tolerant", "--status", "1", "75"},
                                     {{"NTSCOPE_LOCK", "loose"}, {"NTSCOPE_STATUS", "yes"},
                                      {"NTSCOPE_FIELD", "every"}, {"NTSCOPE_SIM_SORCE", "flat"}}),
                              1.5, &err);
    EXPECT_NE(err.find("Warning: NTSCOPE_FIELD is not a setting: NTSCOPE_FIELDS?\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Warning: NTSCOPE_SIM_SORCE is not a setting: NTSCOPE_SIM_SOURCE?\n"),
              std::string::npos)
        << err;
    // A variable that an option overrides must not even be complained about.
    EXPECT_EQ(err.find("is not valid"), std::string::npos) << err;
    EXPECT_NE(err.find("fields/s"), std::string::npos) << "the status line runs: " << err;
}

// The simulated scope's settings: a bad one fails the open, after the simulator's line naming
// the variable, its value and what is accepted.
struct setting_case {
    const char *variable;
    // A string and not a pointer, since some values are built at run time, up to 100000 characters
    // long. An empty one means the variable is set to nothing, which differs from its being unset.
    std::string value;
    // Holds the whole complaint, "is not valid: expected" included, because an unwritable report
    // file is refused in other words.
    std::string complaint; // what follows "VARIABLE='VALUE' "
};

std::ostream &operator<<(std::ostream &out, const setting_case &c) {
    // Keeps the test listing and the failure messages readable: the 3000-character pace is shown
    // as NTSCOPE_SIM_PACE=<3000 characters>.
    if (c.value.size() > 40)
        return out << c.variable << "=<" << c.value.size() << " characters>";
    return out << c.variable << "='" << c.value << "'";
}

class ViewerSettings : public ::testing::TestWithParam<setting_case> {};

// A value past 80 bytes is echoed cut, with its length.
std::string echoed(const std::string &value) {
    // A value of exactly 80 bytes is still given whole. The value of 3000 letters becomes its
    // first 80, then "...' (3000 bytes)", with the closing quote after the dots.
    if (value.size() <= 80)
        return "'" + value + "'";
    return "'" + value.substr(0, 80) + "...' (" + std::to_string(value.size()) + " bytes)";
}

TEST_P(ViewerSettings, ABadOneEndsWithStatus4AfterTheSimulatorNamesIt) {
    const setting_case &c = GetParam();
    const process_result r = run_process(viewer({}, {{c.variable, c.value}}), 10);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 4);
    // The whole of standard error is these two lines. The line naming the driver must be absent,
    // as it comes only after an open that succeeded.
    EXPECT_EQ(r.err, "ps2000 simulator: " + std::string(c.variable) + "=" + echoed(c.value) +
                         " " + c.complaint + "\n" + no_driver);
    EXPECT_EQ(r.out, "");
}

// Long enough to be cut in the simulator's complaint, while the viewer's own complaint must repeat
// it in full.
const std::string long_value(3000, 'x');
// This and the texts below are compared word for word with what the simulator prints, so a new
// source or a changed range there must be entered here too. "file:" without a path gets the same
// answer as an unknown word.
const std::string sources = "is not valid: expected testcard, still, none, silent, flat, "
                            "lines625, novertical, colourbars or file:PATH";
const std::string paces = "is not valid: expected realtime or fast";
// The cases try both the range and the form: -10.5 is just outside, 1e400 is more than a double
// can hold, and 0x1p3 is 8, which would be in range, so only its hexadecimal form can refuse it.
const std::string gains = "is not valid: expected a number from -10 to 10 (1.0 is a 75 ohm "
                          "terminated input, 2.0 an unterminated one, below 0 the polarity is "
                          "inverted)";
// -10001 is one past the limit. "5mV" is refused for its trailing letters, unlike the command
// line's interval, where these only bring a warning.
const std::string offsets = "is not valid: expected a number of millivolts from -10000 to 10000";
// "inf" is a number to C's strtod, so it takes the upper limit, or a check of its own, to refuse
// it.
const std::string noises = "is not valid: expected an rms number of millivolts from 0 to 10000";
// The limit is 2^64 - 1 and the table tries one more than that. "-1" needs care as well: C's
// strtoull would turn it into the limit itself without an error.
const std::string seeds = "is not valid: expected a whole number from 0 to 18446744073709551615";
const std::string loops = "is not valid: expected yes or no";
// The table's 9223372036854775808 is 2^63, one more than a signed 64-bit count holds. The text
// does not state that limit.
const std::string silences = "is not valid: expected a whole number of samples";
const std::string reports =
    "is not valid: expected the path of a file to keep the count of streaming runs in";
// The words in brackets are the system's own for a missing folder. The case therefore relies on
// /nonexistent-folder not existing, and shows that the path is tried at the open and not when the
// first count is written.
const std::string unwritable_report =
    "cannot be written (No such file or directory): expected the path of a regular file the "
    "simulator may create or replace";

// Empty, malformed, negative and absurd, for each variable.
INSTANTIATE_TEST_SUITE_P(
    Values, ViewerSettings,
    ::testing::Values(
        setting_case{"NTSCOPE_SIM_SOURCE", "", sources},
        setting_case{"NTSCOPE_SIM_SOURCE", "camera", sources},
        setting_case{"NTSCOPE_SIM_SOURCE", "-1", sources},
        setting_case{"NTSCOPE_SIM_SOURCE", "file:", sources},
        setting_case{"NTSCOPE_SIM_PACE", "", paces},
        setting_case{"NTSCOPE_SIM_PACE", "warp", paces},
        setting_case{"NTSCOPE_SIM_PACE", "-1", paces},
        setting_case{"NTSCOPE_SIM_PACE", long_value, paces},
        setting_case{"NTSCOPE_SIM_GAIN", "", gains},
        setting_case{"NTSCOPE_SIM_GAIN", "loud", gains},
        setting_case{"NTSCOPE_SIM_GAIN", "-10.5", gains},
        setting_case{"NTSCOPE_SIM_GAIN", "1e400", gains},
        setting_case{"NTSCOPE_SIM_OFFSET_MV", "", offsets},
        setting_case{"NTSCOPE_SIM_OFFSET_MV", "5mV", offsets},
        setting_case{"NTSCOPE_SIM_OFFSET_MV", "-10001", offsets},
        setting_case{"NTSCOPE_SIM_OFFSET_MV", "1e12", offsets},
        setting_case{"NTSCOPE_SIM_NOISE_MV", "", noises},
        setting_case{"NTSCOPE_SIM_NOISE_MV", "much", noises},
        setting_case{"NTSCOPE_SIM_NOISE_MV", "-2", noises},
        setting_case{"NTSCOPE_SIM_NOISE_MV", "inf", noises},
        setting_case{"NTSCOPE_SIM_SEED", "", seeds},
        setting_case{"NTSCOPE_SIM_SEED", "seven", seeds},
        setting_case{"NTSCOPE_SIM_SEED", "-1", seeds},
        setting_case{"NTSCOPE_SIM_SEED", "18446744073709551616", seeds},
        setting_case{"NTSCOPE_SIM_LOOP", "", loops},
        setting_case{"NTSCOPE_SIM_LOOP", "maybe", loops},
        setting_case{"NTSCOPE_SIM_LOOP", "-1", loops},
        setting_case{"NTSCOPE_SIM_LOOP", long_value, loops},
        setting_case{"NTSCOPE_SIM_SILENT_AFTER", "", silences},
        setting_case{"NTSCOPE_SIM_SILENT_AFTER", "soon", silences},
        setting_case{"NTSCOPE_SIM_SILENT_AFTER", "-1", silences},
        setting_case{"NTSCOPE_SIM_SILENT_AFTER", "9223372036854775808", silences},
        setting_case{"NTSCOPE_SIM_REPORT", "", reports},
        setting_case{"NTSCOPE_SIM_REPORT", "/nonexistent-folder/report.txt", unwritable_report},
        // A hexadecimal number is no decimal one, and 100 kB are not echoed whole.
        setting_case{"NTSCOPE_SIM_GAIN", "0x1p3", gains},
        setting_case{"NTSCOPE_SIM_OFFSET_MV", std::string(100000, '1'), offsets}),
    [](const auto &info) {
        // One variable has several cases, so the index makes the name unique, as in
        // NTSCOPE_SIM_SOURCE_0. It is the place in the table: a case put in the middle renames
        // those after it, which matters to anyone filtering tests by name.
        return test_name(info.param.variable) + "_" + std::to_string(info.index);
    });

// The viewer's own settings: a bad one ends it with status 5 before it touches the scope, after
// a line naming the variable, its value and what is accepted.
struct own_setting_case {
    const char *variable;
    std::string value;
    // Only what follows "expected ", since the viewer's own complaints all share the words before
    // it; the simulator's cases carry the full text.
    std::string accepted;
};

std::ostream &operator<<(std::ostream &out, const own_setting_case &c) {
    return out << c.variable << "='" << c.value << "'";
}

class ViewerOwnSettings : public ::testing::TestWithParam<own_setting_case> {};

TEST_P(ViewerOwnSettings, ABadOneEndsWithStatus5NamingIt) {
    const own_setting_case &c = GetParam();
    const process_result r = run_process(viewer({}, {{c.variable, c.value}}), 10);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 5);
    // The value is echoed in full here, even at 3000 characters. No line about the driver may
    // follow, because the viewer ends before it tries to open the scope.
    EXPECT_EQ(r.err, "ntscope: " + std::string(c.variable) + "='" + c.value +
                         "' is not valid: expected " + c.accepted + "\n");
    EXPECT_EQ(r.out, "");
}

// The words must match exactly: the table has "Exact" and "tolerant " with a blank refused. "When
// unset" does not cover an empty value, which is refused too.
const std::string locks = "exact or tolerant (exact when unset)";
const std::string pictures = "samples or fit (samples when unset)";
const std::string chromas = "keep, trap or colour (keep when unset)";
const std::string fields = "block or every (block when unset)";
// Unlike the simulator's loop setting, this one does not take "yes".
const std::string status_choices = "0, 1 or window (0 when unset)";

INSTANTIATE_TEST_SUITE_P(
    Values, ViewerOwnSettings,
    ::testing::Values(own_setting_case{"NTSCOPE_LOCK", "", locks},
                      own_setting_case{"NTSCOPE_LOCK", "Exact", locks},
                      own_setting_case{"NTSCOPE_LOCK", "tolerant ", locks},
                      own_setting_case{"NTSCOPE_LOCK", "-1", locks},
                      own_setting_case{"NTSCOPE_LOCK", long_value, locks},
                      own_setting_case{"NTSCOPE_PICTURE", "", pictures},
                      own_setting_case{"NTSCOPE_PICTURE", "Fit", pictures},
                      own_setting_case{"NTSCOPE_PICTURE", "fitted", pictures},
                      own_setting_case{"NTSCOPE_CHROMA", "color", chromas},
                      own_setting_case{"NTSCOPE_CHROMA", "trap ", chromas},
                      own_setting_case{"NTSCOPE_CHROMA", long_value, chromas},
                      own_setting_case{"NTSCOPE_FIELDS", "all", fields},
                      own_setting_case{"NTSCOPE_FIELDS", "Every", fields},
                      own_setting_case{"NTSCOPE_FIELDS", "", fields},
                      own_setting_case{"NTSCOPE_STATUS", "yes", status_choices},
                      own_setting_case{"NTSCOPE_STATUS", "2", status_choices}),
    [](const auto &info) {
        return test_name(info.param.variable) + "_" + std::to_string(info.index);
    });

// Several bad settings at once: each is named, in the order the variables are read, so that one
// run says everything to mend.
struct several_bad_case {
    const char *name;
    settings values;
    // Given without newlines, which the test adds, and in the order they must appear.
    std::vector<std::string> lines; // what stands on standard error, line by line
    int status;
};

std::ostream &operator<<(std::ostream &out, const several_bad_case &c) { return out << c.name; }

class SeveralBadSettings : public ::testing::TestWithParam<several_bad_case> {};

TEST_P(SeveralBadSettings, AreAllNamed) {
    const several_bad_case &c = GetParam();
    const process_result r = run_process(viewer({}, c.values), 10);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, c.status);
    // Joined into one text and compared whole, so a missing line, an extra one or a different
    // order fails alike.
    std::string expected;
    for (const std::string &line : c.lines)
        expected += line + "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
}

// Builds the line that ViewerOwnSettings expects, less its newline.
std::string own(const char *variable, const char *value, const std::string &accepted) {
    return "ntscope: " + std::string(variable) + "='" + value + "' is not valid: expected " +
           accepted;
}

// Quotes the value uncut, so it suits only values of up to 80 bytes; longer ones would need
// echoed.
std::string simulator(const char *variable, const char *value, const std::string &complaint) {
    return "ps2000 simulator: " + std::string(variable) + "='" + value + "' " + complaint;
}

const std::string no_driver_line = no_driver.substr(0, no_driver.size() - 1);

// A valid setting among bad ones, such as the tolerant lock, must not be named. In the last case
// the report variable is empty and not a letter like the rest, since a letter would be an
// acceptable path. Its nine complaints are followed by a single line from the viewer: the
// simulator reads all its settings before it fails the open. Each case keeps to one program's
// settings, hence status 5 or 4.
INSTANTIATE_TEST_SUITE_P(
    Values, SeveralBadSettings,
    ::testing::Values(
        several_bad_case{"TheViewersFirstAndLast",
                         {{"NTSCOPE_LOCK", "loose"}, {"NTSCOPE_STATUS", "yes"}},
                         {own("NTSCOPE_LOCK", "loose", locks),
                          own("NTSCOPE_STATUS", "yes", status_choices)},
                         5},
        several_bad_case{"TheViewersMiddleTwo",
                         {{"NTSCOPE_PICTURE", "fitted"}, {"NTSCOPE_CHROMA", "fit"},
                          {"NTSCOPE_LOCK", "tolerant"}},
                         {own("NTSCOPE_PICTURE", "fitted", pictures),
                          own("NTSCOPE_CHROMA", "fit", chromas)},
                         5},
        several_bad_case{"AllTheViewers",
                         {{"NTSCOPE_LOCK", "a"}, {"NTSCOPE_PICTURE", "b"},
                          {"NTSCOPE_CHROMA", "c"}, {"NTSCOPE_FIELDS", "d"},
                          {"NTSCOPE_STATUS", "e"}},
                         {own("NTSCOPE_LOCK", "a", locks), own("NTSCOPE_PICTURE", "b", pictures),
                          own("NTSCOPE_CHROMA", "c", chromas), own("NTSCOPE_FIELDS", "d", fields),
                          own("NTSCOPE_STATUS", "e", status_choices)},
                         5},
        several_bad_case{"TheSimulatorsFirstAndLast",
                         {{"NTSCOPE_SIM_SOURCE", "camera"}, {"NTSCOPE_SIM_REPORT", ""}},
                         {simulator("NTSCOPE_SIM_SOURCE", "camera", sources),
                          simulator("NTSCOPE_SIM_REPORT", "", reports), no_driver_line},
                         4},
        several_bad_case{"AllTheSimulators",
                         {{"NTSCOPE_SIM_SOURCE", "a"}, {"NTSCOPE_SIM_PACE", "b"},
                          {"NTSCOPE_SIM_GAIN", "c"}, {"NTSCOPE_SIM_OFFSET_MV", "d"},
                          {"NTSCOPE_SIM_NOISE_MV", "e"}, {"NTSCOPE_SIM_SEED", "f"},
                          {"NTSCOPE_SIM_LOOP", "g"}, {"NTSCOPE_SIM_SILENT_AFTER", "h"},
                          {"NTSCOPE_SIM_REPORT", ""}},
                         {simulator("NTSCOPE_SIM_SOURCE", "a", sources),
                          simulator("NTSCOPE_SIM_PACE", "b", paces),
                          simulator("NTSCOPE_SIM_GAIN", "c", gains),
                          simulator("NTSCOPE_SIM_OFFSET_MV", "d", offsets),
                          simulator("NTSCOPE_SIM_NOISE_MV", "e", noises),
                          simulator("NTSCOPE_SIM_SEED", "f", seeds),
                          simulator("NTSCOPE_SIM_LOOP", "g", loops),
                          simulator("NTSCOPE_SIM_SILENT_AFTER", "h", silences),
                          simulator("NTSCOPE_SIM_REPORT", "", reports), no_driver_line},
                         4}),
    [](const auto &info) { return std::string(info.param.name); });

// The field-rate mode shows the other pictures too, in either lock.
TEST(ViewerOwnSettingsCombined, EveryFieldInAnotherPictureRuns) {
    for (const char *lock : {"exact", "tolerant"}) {
        // Adds the lock to any failure message from the helper, which otherwise could not tell the
        // rounds of the loop apart.
        SCOPED_TRACE(lock);
        // Samples 75 ns apart come at 13.3 MHz, more than twice NTSC's colour subcarrier of 3.58
        // MHz. At 150 ns they would come at 6.7 MHz, which is less than twice.
        expect_runs_until_sigterm(viewer({"75"}, {{"NTSCOPE_FIELDS", "every"},
                                                  {"NTSCOPE_PICTURE", "fit"},
                                                  {"NTSCOPE_CHROMA", "colour"},
                                                  {"NTSCOPE_LOCK", lock},
                                                  {"NTSCOPE_SIM_SOURCE", "colourbars"}}),
                                  1);
    }
}

TEST(ViewerOwnSettingsAccepted, EitherLockRuns) {
    for (const char *lock : {"exact", "tolerant"}) {
        SCOPED_TRACE(lock);
        expect_runs_until_sigterm(viewer({}, {{"NTSCOPE_LOCK", lock}}), 0.5);
    }
}

TEST(ViewerOwnSettingsAccepted, EveryPictureRuns) {
    for (const char *picture : {"samples", "fit"})
        for (const char *chroma : {"keep", "trap", "colour"}) {
            SCOPED_TRACE(std::string(picture) + " " + chroma);
            // Six runs, each of the two pictures with each of the three chroma settings, on a
            // source that has colour to keep, trap or show.
            expect_runs_until_sigterm(
                viewer({"75"}, {{"NTSCOPE_PICTURE", picture}, {"NTSCOPE_CHROMA", chroma},
                                {"NTSCOPE_SIM_SOURCE", "colourbars"}}),
                0.5);
        }
}

TEST(ViewerOwnSettingsAccepted, EitherFieldModeRunsInEitherLockWithItsStatus) {
    for (const char *fields_mode : {"block", "every"})
        for (const char *lock : {"exact", "tolerant"}) {
            SCOPED_TRACE(std::string(fields_mode) + " " + lock);
            // Each of the four combinations runs for 1.5 s, as in the options test, where that is
            // enough for the status line to be printed. Only the running and the ending are
            // checked here, not the line's text.
            expect_runs_until_sigterm(viewer({}, {{"NTSCOPE_FIELDS", fields_mode},
                                                  {"NTSCOPE_LOCK", lock},
                                                  {"NTSCOPE_STATUS", "1"}}),
                                      1.5);
        }
}

// Negative values that are valid: an offset below 0 V, an inverted input.
TEST(ViewerSettingsAccepted, NegativeOffsetAndGainRun) {
    for (const settings &s : {settings{{"NTSCOPE_SIM_OFFSET_MV", "-500"}},
                              settings{{"NTSCOPE_SIM_GAIN", "-1"}}}) {
        // Names the setting by the first pair alone, so each entry of the list holds just one.
        SCOPED_TRACE(s[0].first + "=" + s[0].second);
        expect_runs_until_sigterm(viewer({}, s), 0.5);
    }
}

// A valid capture of `count` samples of a rising and falling pattern.
void write_capture_of(const std::string &path, uint32_t interval_ns, size_t count) {
    std::vector<int16_t> samples(count);
    // A sawtooth of 256 samples: it climbs from -32768 in steps of 256 to 255 * 256 - 32768 =
    // 32512, then drops back. The sum is done in int, as 65280 would not fit 16 bits before the
    // subtraction.
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(static_cast<int>(i % 256) * 256 - 32768);
    capture_writer w;
    std::string error;
    ASSERT_TRUE(open_capture(path, interval_ns, true, &w, &error)) << error;
    ASSERT_TRUE(write_capture(&w, samples.data(), static_cast<uint32_t>(count), &error)) << error;
    // Closing can fail too, so it is checked like the writing; the tests need a finished file.
    ASSERT_TRUE(close_capture(&w, &error)) << error;
}

enum class replay {
    refused,          // the simulator names the file and the viewer ends with status 4
    plays_on,         // the viewer runs until it is ended
    // The open succeeds, since the file itself is sound, and the mismatch of intervals shows only
    // once streaming is asked for.
    delivers_nothing, // the viewer ends with its no-samples message, status 4
};

struct capture_case {
    const char *name; // also the file's name
    // A plain function pointer, so the table's lambdas may capture nothing and get the path as
    // their argument.
    void (*make)(const std::string &path);
    bool unless_root; // root reads every file
    replay in_viewer;
    // Says that the decoder ends with status 0 and writes its image, not that there is video in
    // the file: the one such case holds only the sawtooth.
    bool decoded;       // ntscope-decode makes a picture of it
    // For a refusal it need only be how the message begins, so it can stop before wording that
    // comes from a library. For delivers_nothing it must be the whole rest of the line. Where the
    // viewer plays the file, only the decoder's test uses it.
    const char *reason; // what the program that refuses the file says, after its name
};

std::ostream &operator<<(std::ostream &out, const capture_case &c) { return out << c.name; }

class CaptureFiles : public ::testing::TestWithParam<capture_case> {
protected:
    void SetUp() override {
        // Skipping here also skips the test's body, but TearDown still runs; path is then empty,
        // which is how TearDown knows that nothing was made.
        if (GetParam().unless_root && geteuid() == 0)
            GTEST_SKIP() << "root reads every file";
        // Set before the file is made, so that TearDown can remove whatever a failed attempt
        // leaves behind. Both tests of a case go through here, each with a file of its own making.
        path = temporary(GetParam().name);
        GetParam().make(path);
    }
    void TearDown() override {
        if (path.empty())
            return;
        chmod(path.c_str(), 0644);
        // The path may be a file, a folder or nothing at all, so both removals are tried and their
        // failures ignored.
        std::remove(path.c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

// The size is compared first because the subtraction below is unsigned: with a text shorter than
// the end it would wrap round, and compare would throw.
bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_P(CaptureFiles, ViewerReplayRefusesPlaysOrEndsWithNoSamples) {
    const capture_case &c = GetParam();
    const process_options o = viewer({}, {{"NTSCOPE_SIM_SOURCE", "file:" + path}});
    if (c.in_viewer == replay::plays_on) {
        // Past the 2 s after which a scope that delivers nothing ends the viewer.
        expect_runs_until_sigterm(o, 2.5);
        return;
    }
    const process_result r = run_process(o, 10);
    ASSERT_TRUE(r.exited) << r.err;
    // Shared by both remaining outcomes, a refused file and one that delivers nothing; only the
    // messages tell them apart.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    if (c.in_viewer == replay::refused) {
        // One line from the simulator, one from the viewer.
        EXPECT_EQ(r.err.rfind("ps2000 simulator: " + path + ": " + c.reason, 0), 0u) << r.err;
        // The newline in front makes sure the viewer's message is a line of its own. With the
        // count of two newlines, nothing can stand between the two lines.
        EXPECT_TRUE(ends_with(r.err, "\n" + no_driver)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    } else {
        // Past the open, the viewer's one line saying which driver it runs on.
        const std::string driver = "Driver: the simulated oscilloscope (";
        // The first line's text after the bracket is left unchecked, and what follows that line is
        // compared exactly. Should there be no newline, the whole text is compared, and the
        // failure shows it.
        const size_t driver_end = r.err.find('\n');
        EXPECT_EQ(r.err.rfind(driver, 0), 0u) << r.err;
        EXPECT_EQ(r.err.substr(driver_end == std::string::npos ? 0 : driver_end + 1),
                  "ps2000 simulator: " + path + " " + c.reason + "\n" +
                      "The oscilloscope delivered no samples for 2 s\n");
        // Leaves 1.5 s beyond the viewer's 2 s for starting and ending.
        EXPECT_LT(r.seconds, 3.5) << "it gives up after 2 s";
    }
}

TEST_P(CaptureFiles, DecoderRefusesWritingNothingOrDecodes) {
    const capture_case &c = GetParam();
    // Both outputs are named after the capture, so different cases cannot find each other's:
    // short.wav goes with short.wav.png and short.wav-frames.
    const std::string png = path + ".png", frames = path + "-frames";
    process_options o;
    o.arguments = {NTSCOPE_DECODE, "--frames", frames, path, png};
    const process_result r = run_process(o, 30);
    ASSERT_TRUE(r.exited) << r.err;
    if (c.decoded) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(exists(png));
        std::remove(png.c_str());
        rmdir(frames.c_str());
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ntscope-decode: " + path + ": " + c.reason, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // The folder for the frames is checked as well as the image: a refusal has to come before
    // either output is created.
    EXPECT_FALSE(exists(png));
    EXPECT_FALSE(exists(frames));
}

// Most files are given 600000 samples, more than the 500000 of a calibration block, so that their
// length cannot be what the decoder refuses. Each then has one thing wrong.
INSTANTIATE_TEST_SUITE_P(
    Files, CaptureFiles,
    ::testing::Values(
        capture_case{"missing.wav", [](const std::string &) {}, false, replay::refused, false,
                     "No such file or directory"},
        capture_case{"folder.wav", [](const std::string &p) { mkdir(p.c_str(), 0755); }, false,
                     replay::refused, false, "is a folder, not a capture file"},
        capture_case{"locked.wav",
                     [](const std::string &p) {
                         // A valid capture first, so that the missing permission is the only
                         // reason left to refuse it.
                         write_capture_of(p, 150, 600000);
                         chmod(p.c_str(), 0);
                     },
                     true, replay::refused, false, "Permission denied"},
        capture_case{"text.wav",
                     [](const std::string &p) {
                         // The name ends in .wav all the same, so the refusal has to come from the
                         // contents.
                         std::FILE *f = std::fopen(p.c_str(), "w");
                         std::fputs("not a sound at all\n", f);
                         std::fclose(f);
                     },
                     false, replay::refused, false, "is not a sound file ("},
        capture_case{"stereo.wav",
                     [](const std::string &p) {
                         ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 600000));
                     },
                     false, replay::refused, false, "has 2 channels: a capture has one, channel A"},
        capture_case{"8bit.wav",
                     [](const std::string &p) {
                         // libsndfile would convert these samples to 16 bits when read, as it
                         // would the floats below, so the refusal depends on looking at the file's
                         // format and not on a failing read.
                         ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 600000));
                     },
                     false, replay::refused, false,
                     "holds 8-bit integer samples: a capture holds 16-bit integer samples"},
        capture_case{"float.wav",
                     [](const std::string &p) {
                         ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 600000));
                     },
                     false, replay::refused, false,
                     "holds 32-bit float samples: a capture holds 16-bit integer samples"},
        capture_case{"header.wav",
                     [](const std::string &p) {
                         write_capture_of(p, 150, 600000);
                         // A WAV starts with 12 bytes of RIFF header, and a chunk's own name and
                         // size take 8 more. Cut at byte 20, the file still states a first chunk
                         // of 24 bytes but has none of them, which gives the numbers in the
                         // message.
                         truncate(p.c_str(), 20);
                     },
                     false, replay::refused, false,
                     "is a damaged WAV: its 'JUNK' chunk at byte 12 states 24 bytes, past the end "
                     "of the file at byte 20"},
        capture_case{"empty.wav",
                     [](const std::string &p) {
                         // The format is right and only the samples are missing, so this reaches
                         // the check for an empty capture instead of the one for a damaged file.
                         ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0));
                     },
                     false, replay::refused, false, "holds no samples"},
        // The viewer plays a short file in a loop; the decoder needs a calibration block.
        capture_case{"short.wav",
                     [](const std::string &p) { write_capture_of(p, 150, 100000); }, false,
                     replay::plays_on, false,
                     "holds 100000 samples, fewer than the 500000 of one calibration block"},
        // The viewer asks for 150 ns; the decoder reads the file's own interval.
        capture_case{"at75ns.flac",
                     [](const std::string &p) { write_capture_of(p, 75, 600000); }, false,
                     replay::delivers_nothing, true,
                     "holds samples every 75 ns, but streaming was asked for every 150 ns: "
                     "nothing is delivered"}),
    [](const auto &info) { return test_name(info.param.name); });

} // namespace
