// ntscope-record and ntscope-decode as a user runs them, on the simulated scope.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "files/capture_file.h"
#include "files/png_file.h"
#include "base/setting_names.h"
#include "base/viewer_options.h"
#include "process.h"
#include "test_files.h"

namespace {

// getline drops each newline, so the text "a\nb\n" gives two lines, not a third empty one, while
// an empty line in the middle is kept. A last line without a newline still counts.
std::vector<std::string> lines_of_text(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the recorder on the simulated scope's still source at the fast pace. Tests that need other
// conditions pass them as settings instead of building their own process_options.
process_result record(std::vector<std::string> arguments,
                      std::vector<std::pair<std::string, std::string>> settings = {}) {
    process_options o;
    o.arguments = {NTSCOPE_RECORD};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    o.environment = {{"NTSCOPE_SIM_SOURCE", "still"}, {"NTSCOPE_SIM_PACE", "fast"}};
    // The caller's settings go in after the defaults, so a name can stand in the list twice: the
    // flat capture gives NTSCOPE_SIM_SOURCE again. That test depends on the later entry being the
    // one that counts, so the order of these two steps must stay.
    o.environment.insert(o.environment.end(), settings.begin(), settings.end());
    return run_process(o, 30);
}

// SDL's dummy video driver lets the viewer run where there is no display, so these tests need no X
// server.
process_result viewer(std::vector<std::string> arguments) {
    process_options o;
    o.arguments = {NTSCOPE_VIEWER};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    o.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"NTSCOPE_SIM_SOURCE", "still"}};
    return run_process(o, 30);
}

// Only a capture is read here, so no simulator setting is given, unlike in the two helpers above.
process_result decode(std::vector<std::string> arguments) {
    process_options o;
    o.arguments = {NTSCOPE_DECODE};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    return run_process(o, 60);
}

// One recording of 1.2 s of the still card, shared by the decoding tests.
class Tools : public ::testing::Test {
protected:
    // googletest calls this once, before the first test of the suite, so the tests must only read
    // the two captures and never change or remove them. The card is recorded separately for each
    // format, yet DecodingPrintsEachBlockAndWritesThePicture expects equal pictures from both: the
    // simulated source has to repeat itself exactly from one run to the next.
    static void SetUpTestSuite() {
        wav = temporary("card.wav");
        flac = temporary("card.flac");
        for (const std::string &path : {wav, flac}) {
            const process_result r = record({"--force", path, "150", "1.2"});
            ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        }
    }
    static void TearDownTestSuite() {
        std::remove(wav.c_str());
        std::remove(flac.c_str());
    }
    // Static because SetUpTestSuite and TearDownTestSuite are static and run without a fixture
    // object; each test gets a fresh Tools but shares these two paths.
    static std::string wav, flac;
};
std::string Tools::wav, Tools::flac;

// The printed count and the file are checked separately: 0.3 s / 75 ns = 4000000 samples must
// stand in the message and also come back from read_capture, together with the interval. There is
// no --force, so the path must be free when this starts.
TEST_F(Tools, RecordingStatesWhatItRecorded) {
    const std::string path = temporary("short.wav");
    const process_result r = record({path, "75", "0.3"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Recorded 0.300 s (4000000 samples, one every 75 ns) to " + path + "\n");
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    std::string error;
    ASSERT_TRUE(read_capture(path, &samples, &interval, &error)) << error;
    EXPECT_EQ(samples.size(), 4000000u);
    EXPECT_EQ(interval, 75u);
    std::remove(path.c_str());
}

TEST_F(Tools, RecordingNeverOverwritesWithoutForce) {
    const std::string path = temporary("taken.wav");
    { std::ofstream(path) << "earlier work"; }
    // The stream above lives in a block of its own, so the file is closed and its text is on disk
    // before the recorder looks at it.
    const process_result r = record({path});
    EXPECT_TRUE(r.exited && r.status == 1) << r.err;
    EXPECT_EQ(r.err, "ntscope-record: " + path + ": exists already: give --force to replace it\n");
    std::ifstream kept(path);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "earlier work");
    std::remove(path.c_str());
}

// The simulator goes silent after 1000000 samples, which at 150 ns are 0.150 s of the 2 s asked
// for. The status 4 tells this apart from refused arguments, which end with 1, and reading the
// file back shows that its header was completed for the shorter length.
TEST_F(Tools, AScopeThatStopsMidwayLeavesAValidFileAndSaysHowMuch) {
    const std::string path = temporary("cut.flac");
    const process_result r = record({path, "150", "2"}, {{"NTSCOPE_SIM_SILENT_AFTER", "1000000"}});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("The oscilloscope delivered no samples for 2 s: " + path +
                         " holds the 0.150 s (1000000 samples, one every 150 ns) recorded of the 2 "
                         "s asked for\n"),
              std::string::npos)
        << r.err;
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    std::string error;
    ASSERT_TRUE(read_capture(path, &samples, &interval, &error)) << error;
    EXPECT_EQ(samples.size(), 1000000u);
    std::remove(path.c_str());
}

TEST_F(Tools, RecordingRefusesBadArguments) {
    const std::string path = temporary("never.wav");
    // Text that does not parse as a whole is quoted in the message as it was typed, so '2x' is
    // refused rather than read as 2. The 1e-7 does parse, which is why its message shows the
    // number printed back, as 1e-07.
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{}, "usage: ntscope-record"},
        {{path, "abc"}, "Invalid sample interval 'abc'"},
        {{path, "150", "0"}, "Invalid duration '0'"},
        {{path, "150", "2x"}, "Invalid duration '2x'"},
        // 100 ns: less than the one sample of 150 ns, which llround once made of it.
        {{path, "150", "1e-7"}, "Invalid duration 1e-07 s: shorter than one sample"},
        {{temporary("never.mp3")}, "name a .wav or a .flac file"},
    };
    for (const auto &c : cases) {
        const process_result r = record(c.arguments);
        EXPECT_TRUE(r.exited && r.status == 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(path));
    }
}

// Gives an empty string when the file cannot be opened or is empty, so comparing with known text
// also fails when the file has gone.
std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Every program answers --help and --version on standard output with status 0, touching no
// scope and no file, and the tools refuse an unknown option with their usage.
TEST(CommandLine, HelpVersionAndUnknownOptionsOnAllThreePrograms) {
    using runner = process_result (*)(std::vector<std::string>);
    // The runner is a plain function pointer, which carries no default arguments. Since record
    // takes a second parameter, it needs the small lambda below to fit the type; viewer and decode
    // fit as they are.
    const struct {
        const char *name;
        runner run;
        const char *usage;
        const char *statuses; // what the help says of the exit statuses, where it does
    } programs[] = {
        {"ntscope", viewer, "usage: ntscope [OPTION]... [interval_ns]\n", "\nExit status:\n"},
        {"ntscope-record", [](std::vector<std::string> a) { return record(a); },
         "usage: ntscope-record [OPTION]... OUT.wav|OUT.flac [interval_ns [seconds]]\n", ""},
        {"ntscope-decode", decode, "usage: ntscope-decode [OPTION]... CAPTURE [OUT.png]\n",
         "\nExit status: 0 decoded; 1 refused or failed, no output left; 2 decoded, but\n"
         "CAPTURE is damaged: the stretches no good FLAC frame holds are left out and said;\n"
         "3 decoded to the end, but no field was found in it (even if damaged too);\n"
         "128 + N: ended by signal N (Ctrl-C, SIGTERM, SIGHUP), no output left.\n"},
    };
    for (const auto &p : programs) {
        for (const char *help : {"--help", "-h"}) {
            const process_result r = p.run({help});
            EXPECT_TRUE(r.exited && r.status == 0) << p.name << " " << help << ": " << r.err;
            // Searching backwards from position 0 can only match at position 0, so this asks
            // whether the output starts with the usage line, not whether it appears somewhere.
            EXPECT_EQ(r.out.rfind(p.usage, 0), 0u) << p.name << ": " << r.out;
            EXPECT_NE(r.out.find(p.statuses), std::string::npos) << p.name << ": " << r.out;
            EXPECT_EQ(r.err, "") << p.name;
        }
        const process_result v = p.run({"--version"});
        EXPECT_TRUE(v.exited && v.status == 0) << p.name << ": " << v.err;
        EXPECT_EQ(v.out, std::string(p.name) + " (ntscope) " NTSCOPE_VERSION "\n");
    }
    // The viewer is left out: only the two tools are held to this refusal. The unknown option
    // comes before a file name, and the file must not exist afterwards, so the refusal has to come
    // before any output is opened.
    for (const auto &p : {programs[1], programs[2]}) {
        const process_result r = p.run({"--frob", temporary("never.wav")});
        EXPECT_TRUE(r.exited && r.status == 1) << p.name;
        EXPECT_EQ(r.err.rfind(std::string(p.name) + ": unknown option '--frob'\n" + p.usage, 0),
                  0u)
            << r.err;
        EXPECT_FALSE(exists(temporary("never.wav")));
    }
}

#if defined(NTSCOPE_UNMARKED_DRIVER)
// The programs say which driver they run on: the simulated scope they ship with, or a library
// put first on the library search path, taken for the vendor's, with the file it came from.
TEST(Driver, TheOneInUseIsSaidWithItsFile) {
    // The programs print the path with symbolic links resolved, so the expected paths are resolved
    // in the same way; otherwise a linked build folder would make the texts differ.
    const std::string simulator = std::filesystem::canonical(NTSCOPE_SIMULATOR).string();
    const std::string said_simulator = "Driver: the simulated oscilloscope (" + simulator +
                                       "); for a real scope, put the vendor's libps2000.so "
                                       "first on LD_LIBRARY_PATH\n";
    const std::string unmarked = std::filesystem::canonical(NTSCOPE_UNMARKED_DRIVER).string();
    // Everything before the last slash: the folder that goes on LD_LIBRARY_PATH so that the loader
    // finds this library before the simulator.
    const std::string folder = unmarked.substr(0, unmarked.rfind('/'));
    const std::string said_vendor = "Driver: the vendor's ps2000 library, " + unmarked + "\n";
    const std::string capture = temporary("driver.wav");
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        std::string library_path, said;
        int status;
    } cases[] = {
        {"viewer", {NTSCOPE_VIEWER}, "", said_simulator, 4},
        {"recorder", {NTSCOPE_RECORD, "--force", capture, "150", "0.05"}, "", said_simulator, 0},
        {"viewer", {NTSCOPE_VIEWER}, folder, said_vendor, 4},
        {"recorder", {NTSCOPE_RECORD, "--force", capture, "150", "0.05"}, folder, said_vendor, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.library_path);
        process_options o;
        o.arguments = c.arguments;
        // The caller's own library path must not choose the driver. It is removed here and given
        // back only in the cases that name a folder, so the first two cases run with the variable
        // unset.
        o.unset = {"LD_LIBRARY_PATH", "DISPLAY", "WAYLAND_DISPLAY"};
        // The silence after 1000000 samples is what ends the viewer, with status 4, as nobody is
        // there to close it. The recorder asks for only 0.05 s, 333333 samples at 150 ns, so it
        // finishes before the silence and ends with 0.
        o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                         {"NTSCOPE_SIM_SOURCE", "still"},
                         {"NTSCOPE_SIM_PACE", "fast"},
                         {"NTSCOPE_SIM_SILENT_AFTER", "1000000"}};
        if (!c.library_path.empty())
            o.environment.push_back({"LD_LIBRARY_PATH", c.library_path});
        const process_result r = run_process(o, 30);
        EXPECT_TRUE(r.exited && r.status == c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The first and the last occurrence are at the same place only if there is just one. The
        // check above has already found the text, so both searches cannot simply have come back
        // empty.
        EXPECT_EQ(r.err.find("Driver: "), r.err.rfind("Driver: ")) << "said once: " << r.err;
    }
    std::remove(capture.c_str());
}
#endif

// The viewer's help names every option with its variable, every setting of the one list, the
// keys and each exit status the viewer ends with.
TEST(CommandLine, TheViewersHelpListsEveryOptionSettingKeyAndStatus) {
    const process_result r = viewer({"--help"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // Matches a help line such as "  --name VALUE   NTSCOPE_NAME " and captures the option and its
    // variable. The pattern starts with the newline before the line and ends at a space, so it
    // leaves the next line's newline unused and neighbouring options are all found. It is a named
    // object because the iterator keeps a pointer to it.
    const std::regex option_line("\n  --([a-z-]+) [A-Z]+ +(NTSCOPE_[A-Z_]+) ");
    std::set<std::pair<std::string, std::string>> listed;
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), option_line), end; m != end; ++m)
        listed.insert({(*m)[1], (*m)[2]});
    std::set<std::pair<std::string, std::string>> rows;
    for (const viewer_option_row &row : viewer_option_rows)
        rows.insert({row.option, row.variable});
    // Comparing sets works in both directions: an option of the table that the help lacks fails,
    // and so does one in the help that the table lacks. The order of the lines does not matter.
    EXPECT_EQ(listed, rows) << r.out;
    EXPECT_NE(r.out.find(std::string("\n  --") + real_source_option + " "), std::string::npos);
    // Each name must have a space or newline before it and a space, semicolon or newline after it,
    // so a setting whose name only begins a longer one does not pass on the strength of the longer
    // one.
    for (const char *name : setting_names)
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("[ \n]") + name + "[ ;\n]")))
            << name;
    for (const char *key : {"Up / Down", "Left / Right"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    // Only the text from the heading on is searched, so a number elsewhere in the help cannot
    // stand in for a status. Without the heading substr throws, which also fails the test.
    const std::string statuses = r.out.substr(r.out.find("\nExit status:\n"));
    for (int status : {exit_window_closed, exit_startup_failed, exit_video_failed,
                       exit_bad_interval, exit_no_oscilloscope, exit_bad_setting})
        EXPECT_NE(statuses.find("\n  " + std::to_string(status) + "  "), std::string::npos)
            << status;
    // The help has to fit a terminal 80 columns wide; size counts bytes, which equals columns as
    // long as the text is ASCII.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// The usage and the version that cannot reach standard output (a full disk, a closed
// descriptor) are not taken for success.
TEST(CommandLine, HelpAndVersionToAFullOrClosedOutputFailSayingWhy) {
    const struct {
        const char *name, *path;
    } programs[] = {{"ntscope", NTSCOPE_VIEWER},
                    {"ntscope-record", NTSCOPE_RECORD},
                    {"ntscope-decode", NTSCOPE_DECODE}};
    // /dev/full accepts being opened but fails each write with ENOSPC, and ">&-" starts the
    // program with descriptor 1 closed, so writing gives EBADF. Output that is buffered may only
    // meet the error when it is flushed, so a program has to check that too.
    const struct {
        const char *redirection, *reason;
    } outputs[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    for (const auto &p : programs)
        for (const char *option : {"--help", "--version"})
            for (const auto &o : outputs) {
                // The shell is there for its redirections. With exec the program takes the shell's
                // place, so the status and the standard error that come back are the program's
                // own.
                process_options run;
                run.arguments = {"/bin/sh", "-c",
                                 std::string("exec ") + p.path + " " + option + " " +
                                     o.redirection};
                const process_result r = run_process(run, 30);
                EXPECT_TRUE(r.exited && r.status == 1)
                    << p.name << " " << option << " " << o.redirection << ": " << r.err;
                EXPECT_EQ(r.err, std::string(p.name) + ": standard output: " + o.reason + "\n");
            }
}

// --force replaces a longer capture by exactly the new one, and the decoder, like the recorder,
// replaces a picture only when given it.
TEST_F(Tools, ForceReplacesWholeFilesAndOnlyWhenGiven) {
    // The first recording holds 2000000 samples and the second 333333, so anything left over from
    // the longer file would show in the count. The first is made without --force and needs a free
    // path, which the remove at the end leaves for the next run. ".FLAC" checks that the ending is
    // accepted in capitals too.
    for (const char *ending : {".wav", ".flac", ".FLAC"}) {
        const std::string path = temporary(std::string("replaced") + ending);
        ASSERT_EQ(record({path, "150", "0.3"}).status, 0);
        // Here --force follows the file and the numbers, where elsewhere it comes first: options
        // are accepted in either place.
        const process_result r = record({path, "150", "0.05", "--force"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        std::vector<int16_t> samples;
        uint32_t interval = 0;
        std::string error;
        ASSERT_TRUE(read_capture(path, &samples, &interval, &error)) << error;
        EXPECT_EQ(samples.size(), 333333u) << ending;
        std::remove(path.c_str());
    }

    const std::string png = temporary("kept.png");
    { std::ofstream(png) << "earlier picture"; }
    const process_result refused = decode({wav, png});
    EXPECT_TRUE(refused.exited && refused.status == 1);
    EXPECT_EQ(refused.err,
              "ntscope-decode: " + png + ": exists already: give --force to replace it\n");
    EXPECT_EQ(refused.out, "") << "nothing is decoded";
    EXPECT_EQ(first_line(png), "earlier picture");

    const process_result replaced = decode({"--force", wav, png});
    ASSERT_TRUE(replaced.exited && replaced.status == 0) << replaced.err;
    // An 8-bit greyscale PNG: the colour type in its header (IHDR) is 0.
    const std::string bytes = read_file(png);
    // A PNG starts with 8 signature bytes and the 4-byte length of its first chunk, so the chunk's
    // type is at 12, the width at 16, the height at 20, the bit depth at 24 and the colour type at
    // 25. The size check keeps these reads inside the string.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<int>(bytes[24]), 8) << "bits per sample";
    EXPECT_EQ(static_cast<int>(bytes[25]), 0) << "colour type";
    std::vector<uint32_t> picture;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(read_png(png, &picture, &w, &h, &error)) << error;
    std::remove(png.c_str());
}

TEST_F(Tools, DecodingPrintsEachBlockAndWritesThePicture) {
    const std::string png = temporary("card.png"), frames = temporary("frames");
    const process_result r = decode({"--frames", frames, wav, png});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // 1.2 s at 150 ns is 16 blocks: the calibration block and 15 that each hold a field.
    EXPECT_NE(r.out.find("Treshold set at -1791\nBlock 0: calibration\n"), std::string::npos)
        << r.out;
    // A block without a field does not match, as only parity 0 or 1 is accepted, so the count of
    // matches is the count of fields found.
    const std::regex field_line("Block ([0-9]+): parity [01]\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), field_line),
                            std::sregex_iterator()),
              15)
        << r.out;
    EXPECT_NE(r.out.find("15 fields from 15 blocks: the picture is in " + png), std::string::npos);

    std::vector<uint32_t> picture, last_field;
    int w = 0, h = 0, fw = 0, fh = 0;
    std::string error;
    ASSERT_TRUE(read_png(png, &picture, &w, &h, &error)) << error;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The field files are numbered from 1, so number 15 is the last, and it must equal the
    // finished picture pixel for pixel. There must be no number 16.
    ASSERT_TRUE(read_png(frames + "/field-0015.png", &last_field, &fw, &fh, &error)) << error;
    EXPECT_EQ(last_field, picture);
    EXPECT_FALSE(exists(frames + "/field-0016.png"));
    remove_folder(frames);

    // FLAC holds the same samples, so the same picture.
    const std::string from_flac = temporary("card-flac.png");
    ASSERT_EQ(decode({flac, from_flac}).status, 0);
    std::vector<uint32_t> flac_picture;
    ASSERT_TRUE(read_png(from_flac, &flac_picture, &w, &h, &error)) << error;
    EXPECT_EQ(flac_picture, picture);

    // The other alignment moves the lines.
    const std::string aligned = temporary("card-odd.png");
    // The option is given after the file names and joined to its value by "=", so this run also
    // covers that way of writing it.
    ASSERT_EQ(decode({wav, aligned, "--align=1"}).status, 0);
    std::vector<uint32_t> odd_picture;
    ASSERT_TRUE(read_png(aligned, &odd_picture, &w, &h, &error)) << error;
    EXPECT_NE(odd_picture, picture);
    for (const std::string &p : {png, from_flac, aligned})
        std::remove(p.c_str());
}

// The median of the pixels' grey over rows and columns of a woven picture.
int median_grey(const std::vector<uint32_t> &picture, int width, int row_from, int row_to,
                int column_from, int column_to) {
    // The end row and end column are not included, and the area must hold at least one pixel. The
    // low byte is taken as the grey. For the 180 rows by 40 columns used below there are 7200
    // values, and index 3600 picks the upper of the two middle ones. Unlike a mean, the median is
    // not pulled by a few stray pixels at an edge.
    std::vector<int> greys;
    for (int row = row_from; row < row_to; ++row)
        for (int column = column_from; column < column_to; ++column)
            greys.push_back(static_cast<int>(picture[static_cast<size_t>(row * width + column)] & 0xFF));
    // nth_element only guarantees that the middle element is the one a full sort would put there,
    // which is all the next line reads.
    std::nth_element(greys.begin(), greys.begin() + greys.size() / 2, greys.end());
    return greys[greys.size() / 2];
}

// A noiseless capture of the card's eight grey bars: the fitted and the trapped pictures, drawn
// through the filters with the standard's levels, show each bar in a grey that is one straight,
// increasing function of the grey the decoder's own picture gives its level, the black bar black.
TEST_F(Tools, TheFilteredPicturesShowTheBarsInStraightOrderFromBlack) {
    const std::string clean = temporary("noiseless.wav");
    ASSERT_EQ(record({"--force", clean, "150", "0.3"}, {{"NTSCOPE_SIM_NOISE_MV", "0"}}).status, 0);
    const std::string plain_png = temporary("noiseless.png");
    ASSERT_EQ(decode({"--force", clean, plain_png}).status, 0);
    std::vector<uint32_t> plain;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_png(plain_png, &plain, &w, &h, &error)) << error;
    ASSERT_EQ(w, 800);
    // The bars fill the woven rows 24 to 220. The decoder's picture starts the active line
    // 4.7 µs after the sync's end, two pixels a sample; the fitted one at column 80, 640 wide.
    const int rows_from = 30, rows_to = 210;
    // At two pixels for each 150 ns sample these come to a left edge of about 62.7 and a width of
    // about 702, so a bar is about 87.8 pixels wide. The first bar's centre then falls on column
    // 106 and the last one's on 720.
    const double plain_left = 2 * (9400.0 - 4700) / 150, plain_width = 2 * 52655.6 / 150;
    const struct {
        const char *picture, *chroma;
    } pictures[] = {{"fit", "keep"}, {"fit", "trap"}, {"samples", "trap"}};
    for (const auto &p : pictures) {
        SCOPED_TRACE(std::string(p.picture) + ", " + p.chroma);
        const std::string png = temporary("noiseless-filtered.png");
        ASSERT_EQ(decode({"--force", "--picture", p.picture, "--chroma", p.chroma, clean, png})
                      .status,
                  0);
        std::vector<uint32_t> filtered;
        ASSERT_TRUE(read_png(png, &filtered, &w, &h, &error)) << error;
        const bool fitted = std::string(p.picture) == "fit";
        std::vector<double> plain_greys, greys;
        for (int bar = 0; bar < 8; ++bar) {
            const int plain_centre = static_cast<int>(plain_left + (bar + 0.5) * plain_width / 8);
            // In the fitted picture a bar is 640 / 8 = 80 pixels wide, with centres from 120 to
            // 680. The "samples" picture uses the same columns as the plain one. The 20 pixels
            // taken on either side of a centre stay well inside a bar in both layouts and so avoid
            // the edges between bars.
            const int centre = fitted ? static_cast<int>(80 + (bar + 0.5) * 640 / 8) : plain_centre;
            greys.push_back(median_grey(filtered, w, rows_from, rows_to, centre - 20, centre + 20));
            plain_greys.push_back(
                median_grey(plain, w, rows_from, rows_to, plain_centre - 20, plain_centre + 20));
        }
        // The bars go from white to black: each darker than the one before in both pictures,
        // and the last (7.5 IRE) black.
        for (int bar = 1; bar < 8; ++bar) {
            // This has to hold for the line fitted further down as well: different plain greys
            // keep the divisor of the slope from being zero.
            ASSERT_LT(plain_greys[bar], plain_greys[bar - 1]) << "bar " << bar;
            // Two bright bars may both be clipped at 255 in the filtered picture and so be equal;
            // a strict decrease is asked for only once the brighter one is below that.
            if (greys[bar - 1] < 255) {
                EXPECT_LT(greys[bar], greys[bar - 1]) << "bar " << bar;
            }
        }
        EXPECT_LE(greys[7], 1);
        // The straight line through the bars that neither picture clips.
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        // Greys at or within two steps of 0 or 255 may have been cut off there and would bend the
        // line, so a bar counts only if it lies from 3 to 252 in both pictures.
        const auto unclipped = [&](size_t k) {
            return greys[k] > 2 && greys[k] < 253 && plain_greys[k] > 2 && plain_greys[k] < 253;
        };
        for (size_t k = 0; k < greys.size(); ++k)
            if (unclipped(k)) {
                n += 1;
                sx += plain_greys[k];
                sy += greys[k];
                sxx += plain_greys[k] * plain_greys[k];
                sxy += plain_greys[k] * greys[k];
            }
        // Any two points lie on a line, so with too few bars the check below would prove little.
        ASSERT_GE(n, 4);
        // The ordinary least-squares line, from the sums gathered above: the slope first, then its
        // value at plain grey 0. Each bar used must then lie within 1.5 grey steps of it.
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double at_zero = (sy - slope * sx) / n;
        EXPECT_GT(slope, 0);
        for (size_t k = 0; k < greys.size(); ++k)
            if (unclipped(k)) {
                EXPECT_NEAR(greys[k], at_zero + slope * plain_greys[k], 1.5) << "bar " << k;
            }
        std::remove(png.c_str());
    }
    std::remove(plain_png.c_str());
    std::remove(clean.c_str());
}

// 0.4 s at 150 ns is 2666666 samples, or five whole blocks of 500000. The first is used for
// calibration, which leaves the 4 blocks in both messages.
TEST_F(Tools, DecodingWithTheTolerantLockHoldsANoisyCapture) {
    // 15 mV of noise: the exact lock finds no field, the tolerant one a field in every block.
    const std::string noisy = temporary("noisy.wav"), png = temporary("noisy.png");
    ASSERT_EQ(record({"--force", noisy, "150", "0.4"}, {{"NTSCOPE_SIM_NOISE_MV", "15"}}).status, 0);
    const process_result exact = decode({"--force", noisy, png});
    ASSERT_TRUE(exact.exited && exact.status == 3) << "no field found: " << exact.err;
    EXPECT_NE(exact.out.find("0 fields from 4 blocks"), std::string::npos) << exact.out;
    // The exact lock that finds nothing says that the tolerant one would.
    EXPECT_NE(exact.err.find("The tolerant lock finds fields in it: run with --lock tolerant"),
              std::string::npos)
        << exact.err;
    const process_result tolerant = decode({"--force", "--lock", "tolerant", noisy, png});
    ASSERT_TRUE(tolerant.exited && tolerant.status == 0) << tolerant.err;
    EXPECT_NE(tolerant.out.find("4 fields from 4 blocks"), std::string::npos) << tolerant.out;
    // The advice to try the tolerant lock must not appear when it is already the one in use.
    EXPECT_EQ(tolerant.err.find("The tolerant lock finds"), std::string::npos) << tolerant.err;
    std::remove(noisy.c_str());
    std::remove(png.c_str());
}

TEST_F(Tools, DecodingWithTheExactLockSaysWhenTheTolerantOneFindsNothingEither) {
    const std::string flat = temporary("flat.wav"), png = temporary("flat.png");
    // Replaces the helper's still source with the flat one, so that neither lock has a field to
    // find.
    ASSERT_EQ(record({"--force", flat, "150", "0.4"}, {{"NTSCOPE_SIM_SOURCE", "flat"}}).status, 0);
    const process_result exact = decode({"--force", flat, png});
    ASSERT_TRUE(exact.exited && exact.status == 3) << "no field found: " << exact.err;
    EXPECT_NE(exact.err.find("The tolerant lock finds no field in it either"), std::string::npos)
        << exact.err;
    EXPECT_EQ(exact.err.find("run with --lock tolerant"), std::string::npos) << exact.err;
    // Every field of it, as one stream: none, and the same status of its own.
    const process_result stream = decode({"--force", "--every-field", flat, png});
    ASSERT_TRUE(stream.exited && stream.status == 3) << "no field found: " << stream.err;
    // No number of blocks follows in the expected text, because with --every-field the capture is
    // decoded as one stream and not block by block.
    EXPECT_NE(stream.out.find("0 fields from "), std::string::npos) << stream.out;
    EXPECT_NE(stream.err.find("No field was found at 150 ns (as the capture states)"),
              std::string::npos)
        << stream.err;
    std::remove(flat.c_str());
    std::remove(png.c_str());
}

// A run with standard error on a pseudo-terminal (and standard output too, or in a file), and
// what the terminal received.
struct terminal_run {
    // These starting values are what a caller gets if the pseudo-terminal cannot be set up, so its
    // check of exited fails instead of taking an empty run for a good one.
    bool exited = false;
    int status = -1;
    std::string received; // as the terminal got it, "\r\n" for each newline
};

// The first argument must be a path, as execv does not search PATH. With output_too false,
// standard output goes to output_path, which is created or emptied.
terminal_run run_on_terminal(const std::vector<std::string> &arguments, bool output_too,
                             const std::string &output_path) {
    terminal_run run;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        return run;
    // ptsname returns a pointer to static storage, so the name is copied at once. Doing it before
    // the fork also leaves less work for the child.
    const std::string side = ptsname(terminal);
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, so on Linux the terminal opened next becomes
        // the child's own and the one the tests were started from stays out of it.
        setsid();
        const int t = open(side.c_str(), O_RDWR);
        const int out = output_too ? t : open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(t, 2);
        dup2(out, 1);
        dup2(in, 0);
        std::vector<char *> argv;
        for (const auto &a : arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the list by this null pointer. The others point into the caller's
        // strings, which stay alive in the child until the program replaces it.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit, unlike exit, does not flush the buffers copied from
        // the parent by fork, so the test's own output is not written twice.
        _exit(127);
    }
    char buffer[4096];
    // The output is read before waiting for the child: a terminal holds only a limited amount, and
    // a child blocked on a full one would never end. When the child's last descriptor closes, read
    // gives 0 or, on Linux, fails with EIO, and either ends the loop.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        run.received.append(buffer, static_cast<size_t>(n));
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exited = WIFEXITED(status);
    // This has a meaning only if the child ended normally, so callers check exited first.
    run.status = WEXITSTATUS(status);
    return run;
}

// The lines a terminal shows for what it received: a carriage return goes back to the line's
// start, ESC [ K erases to its end, and what is written past the start overwrites.
std::vector<std::string> shown_lines(const std::string &received) {
    // For example, "Decoding x", then "\r", ESC [ K and "Block 1\r\n" come out as the single line
    // "Block 1". Without the erase, a short line written over a longer one would keep the longer
    // one's tail, which is how a progress text not cleared shows up in the tests.
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    for (size_t k = 0; k < received.size(); ++k) {
        const char c = received[k];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            // The whole line is kept, not just the part up to the column: the "\r" that a terminal
            // puts before each newline has already set the column to 0.
            lines.push_back(line);
            line.clear();
            column = 0;
        } else if (received.compare(k, 3, "\033[K") == 0) {
            // The column is never past the end of the line, so this only ever shortens it. Two
            // more characters are then skipped, and the loop's own step skips the third.
            line.resize(column);
            k += 2;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    // Text after the last newline still stands on the screen, so it counts as a line unless it was
    // erased to nothing.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_starting(const std::vector<std::string> &lines,
                                        const std::string &start) {
    std::vector<std::string> found;
    for (const std::string &line : lines)
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
    return found;
}

// On a terminal each long decode shows its progress, erased before any other line so that the
// lines read as they do off the terminal, and ends with a summary line; off a terminal there is
// no progress at all.
TEST_F(Tools, DecodingShowsItsProgressOnATerminalOnlyAndErasesItBeforeEachLine) {
    const std::string png = temporary("progress.png"), out = temporary("progress.txt");
    // The progress texts are parts of regular expressions, hence the escaped dot in "1\\.2 s". The
    // line_start texts are compared as plain text.
    const struct {
        const char *name;
        std::vector<std::string> options;
        const char *line_start; // of the lines standard output gets as the decode goes
        const char *progress;   // what the progress says, after the capture's name
    } modes[] = {
        {"blocks", {}, "Block ", ": block [0-9]+ of 15, [0-9]+ fields"},
        {"every field", {"--every-field"}, "Field ", ": [0-9.]+ s of 1\\.2 s, [0-9]+ fields"},
        {"every field to a video", {"--every-field", "--video", "-"}, "",
         ": [0-9.]+ s of 1\\.2 s, [0-9]+ fields, [0-9]+ frames"},
    };
    for (const auto &m : modes) {
        std::vector<std::string> arguments = {NTSCOPE_DECODE, "--force"};
        arguments.insert(arguments.end(), m.options.begin(), m.options.end());
        arguments.insert(arguments.end(), {wav, png});
        process_options plain;
        plain.arguments = arguments;
        // This run has no terminal and sets the standard for the lines the two terminal runs must
        // show.
        const process_result off = run_process(plain, 60);
        ASSERT_TRUE(off.exited && off.status == 0) << m.name << ": " << off.err;
        EXPECT_EQ(off.err.find('\r'), std::string::npos) << m.name;
        // The shortened word covers both "Decoding", the progress, and "Decoded", the summary:
        // neither may appear off the terminal.
        EXPECT_EQ(off.err.find("Decod"), std::string::npos) << m.name << ": " << off.err;
        // The video, when there is one, goes to standard output: not the terminal then.
        const bool video = m.options.size() > 1;
        const std::vector<std::string> expected =
            video ? std::vector<std::string>{} : lines_starting(lines_of_text(off.out), m.line_start);
        // A guard against comparing nothing with nothing: the modes without a video must have
        // printed at least one line, and the list is empty only for the video.
        EXPECT_NE(expected.empty(), !video) << m.name << ": " << off.out;
        for (bool output_too : {true, false}) {
            if (video && output_too)
                continue;
            SCOPED_TRACE(std::string(m.name) + (output_too ? ", both on the terminal" : ""));
            const terminal_run on = run_on_terminal(arguments, output_too, out);
            ASSERT_TRUE(on.exited && on.status == 0) << on.received;
            EXPECT_TRUE(std::regex_search(on.received,
                                          std::regex("\rDecoding " + wav + m.progress + "\033\\[K")))
                << on.received;
            const std::vector<std::string> shown = shown_lines(on.received);
            for (const std::string &line : shown)
                EXPECT_EQ(line.find("Decoding "), std::string::npos) << "left on a line: " << line;
            // regex_match needs the whole shown line to fit, so anything left of the progress
            // before or after the summary would fail it. The first digit of the field count rules
            // out zero.
            const std::regex summary("Decoded " + wav +
                                     ": 1\\.2 s of signal, [1-9][0-9]* fields(, [0-9]+ frames)?, "
                                     "in [0-9.]+ s \\([0-9]+ times real time\\)");
            EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                    [&](const std::string &line) {
                                        return std::regex_match(line, summary);
                                    }),
                      1)
                << on.received;
            // With both streams on the terminal, standard output's lines are picked out of what it
            // shows and must equal those of the plain run. Otherwise they are read from the file,
            // where no progress may have got among them.
            if (output_too) {
                EXPECT_EQ(lines_starting(shown, m.line_start), expected);
            } else if (!video) {
                EXPECT_EQ(lines_starting(lines_of_text(read_file(out)), m.line_start), expected);
            }
        }
    }
    std::remove(png.c_str());
    std::remove(out.c_str());
}

TEST_F(Tools, DecodingRefusesBadInputAndWritesNothing) {
    const std::string text = temporary("notes.wav"), short_capture = temporary("short.wav");
    { std::ofstream(text) << "not a capture\n"; }
    // 0.05 s at 150 ns makes 333333 samples, the number the third message states, a valid capture
    // but shorter than a block.
    ASSERT_EQ(record({"--force", short_capture, "150", "0.05"}).status, 0);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{temporary("missing.wav")}, temporary("missing.wav") + ": No such file or directory"},
        {{text}, text + ": is not a sound file"},
        {{short_capture}, short_capture +
                              ": holds 333333 samples, fewer than the 500000 of one calibration "
                              "block"},
        {{"--align", "x", wav}, "--align takes a whole number, not 'x'"},
        {{"--frames", text, wav}, text + ": is not a folder"},
        {{"--frames", "", wav}, "--frames takes the name of a folder, not ''"},
        {{}, "usage: ntscope-decode"},
    };
    for (const auto &c : cases) {
        // The usage case must run with no arguments at all, so it gets no output name either; each
        // of the others has the picture's name added as its last argument.
        const std::string png = c.arguments.empty() ? std::string()
                                                    : temporary("out.png");
        std::vector<std::string> arguments = c.arguments;
        if (!arguments.empty())
            arguments.push_back(png);
        const process_result r = decode(arguments);
        EXPECT_TRUE(r.exited && r.status == 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!png.empty()) {
            EXPECT_FALSE(exists(png)) << "nothing is written";
        }
    }
    std::remove(text.c_str());
    // RecordingStatesWhatItRecorded uses the same name and records without --force, so a file left
    // here would make it refuse.
    std::remove(short_capture.c_str());
}

} // namespace
