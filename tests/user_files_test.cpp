// What a careless or hostile user does around the programs' files, one row each: what the row
// sets up, what it runs, and what must hold afterwards. Outputs are only ever regular files,
// recordings survive the ways they end, long and odd captures are read whole, and every refusal
// says what was wrong.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/capture_file.h"
#include "files/png_file.h"
#include "process.h"
#include "sound_files.h"
#include "test_files.h"

namespace {

using settings = std::vector<std::pair<std::string, std::string>>;

// One of the programs, on the still test card at full pace unless the settings say otherwise.
process_options program(const char *path, std::vector<std::string> arguments,
                        const settings &changes = {}) {
    // `arguments` becomes the child's whole argv, with the program's own path at index 0. The rows
    // that go through a shell therefore pass the shell as `path` and the program under test among
    // the arguments.
    process_options o;
    o.arguments = {path};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                     {"NTSCOPE_SIM_SOURCE", "still"},
                     {"NTSCOPE_SIM_PACE", "fast"}};
    // Settings are matched by exact name. {"NTSCOPE_SIM_PACE", "realtime"} overwrites the "fast"
    // set above, while a name that is not there yet, such as LD_PRELOAD, is added at the end. This
    // keeps one entry for each default name, so the child's result cannot depend on which of two
    // equal names it looks up first.
    for (const auto &change : changes) {
        bool replaced = false;
        for (auto &setting : o.environment)
            if (setting.first == change.first) {
                setting.second = change.second;
                replaced = true;
            }
        if (!replaced)
            o.environment.push_back(change);
    }
    return o;
}

process_result record(std::vector<std::string> arguments, const settings &changes = {}) {
    // The 30 s here, like the 60 s in `decode`, is the time limit for the whole run. Rows test
    // `exited` before they trust `status`, because a status means something only when the program
    // ended by itself.
    return run_process(program(NTSCOPE_RECORD, arguments, changes), 30);
}

process_result decode(std::vector<std::string> arguments, const settings &changes = {}) {
    return run_process(program(NTSCOPE_DECODE, arguments, changes), 60);
}

process_result view(std::vector<std::string> arguments, const settings &changes, double timeout_s) {
    return run_process(program(NTSCOPE_VIEWER, arguments, changes), timeout_s);
}

// `lstat` looks at the name itself, so a symbolic link gives S_IFLNK and not the kind of its
// target. A name that cannot be looked up gives 0, which is no file kind. The rows use that 0 to
// say that a file was not made.
mode_t kind_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

bool is_root() { return geteuid() == 0; }

// A character device like /dev/null (1, 3) or /dev/full (1, 7), made where the test says.
void make_device(const std::string &path, unsigned minor) {
    // ASSERT_EQ can only stand in a function returning void: on failure it marks the test failed
    // and returns from here. The kernel takes the umask off 0666, so the rows check the kind of
    // the node and never its permissions.
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << path;
}

void remove_all(const std::vector<std::string> &paths) {
    // Both calls are tried on every name and their errors are ignored, so a list may hold files,
    // links, empty folders and names that never came to be. `rmdir` only takes an empty folder, so
    // a folder must come after everything in it. `unlink` removes a link and leaves its target,
    // which has to be listed too.
    for (const std::string &p : paths) {
        unlink(p.c_str());
        rmdir(p.c_str());
    }
}

std::string contents(const std::string &path) { return read_file(path); }

// Counts the samples that can be read, not the number the header states. The two differ for a
// recording that was killed, where the header gives -1 and the samples are there all the same. On
// failure this returns -1 and the reason is in `error`.
int64_t samples_in(const std::string &path, std::string *error) {
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    if (!read_capture(path, &samples, &interval, error))
        return -1;
    return static_cast<int64_t>(samples.size());
}

// 1.2 s of the still card, recorded once for the rows that decode a capture.
const std::string &card() {
    // The lambda runs at the first call and its path is kept for the rest of the process, so a run
    // without any decoding row never records the card. 1.2 s at 150 ns is 8,000,000 samples, the
    // figure that later rows expect. The rows share this file, so one that needs a damaged or cut
    // capture must work on a copy.
    static const std::string path = [] {
        const std::string p = temporary("card.flac");
        // --force lets the recording replace a card left at the same path by an earlier run. The
        // check below is an EXPECT because the lambda returns a string, and an ASSERT needs a void
        // function.
        const process_result r = record({"--force", p, "150", "1.2"});
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
        return p;
    }();
    return path;
}

// Starts a recording until a signal, waits until it has written something, and sends it.
process_result interrupted_recording(const std::string &path, int signal_number,
                                     double after_s) {
    // No duration is passed, so only the signal ends the recording. Real-time pace keeps it
    // running at about 6.67 million samples a second, where the default full pace would pile up
    // far more data before the signal comes.
    running_process p = start_process(
        program(NTSCOPE_RECORD, {path}, {{"NTSCOPE_SIM_PACE", "realtime"}}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat st = {};
    // The path must be new for this wait to mean anything, since it watches the file grow to
    // 100000 bytes. After 10 s the signal is sent anyway, and the caller's checks on the result
    // then show that nothing was recorded.
    while ((stat(path.c_str(), &st) != 0 || st.st_size < 100000) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::duration<double>(after_s));
    kill(p.pid, signal_number);
    return wait_process(p, 10);
}

// Starts a recording until a signal, waits until it says what it records to (its capture open,
// its scope about to stream), and sends the signal `after_s` later.
process_result recording_signalled_after_start(std::vector<std::string> arguments,
                                               const settings &changes, int signal_number,
                                               double after_s) {
    running_process p = start_process(program(NTSCOPE_RECORD, arguments, changes));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The message is awaited instead of the file's size because the callers record with --force
    // over an older file: the path exists from the start and says nothing about the new recording.
    // The child's standard error goes to a file, so it can be read while the child runs.
    while (read_file(p.stderr_path).find("Recording ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::duration<double>(after_s));
    kill(p.pid, signal_number);
    return wait_process(p, 10);
}

// "Recorded 1.234 s (N samples, ...)": N.
int64_t samples_said(const std::string &out) {
    std::smatch m;
    // For "Recorded 1.200 s (8000000 samples" the one group holds 8000000. The opening bracket is
    // escaped for the regex and once more for the C++ string. A report without such a sentence
    // gives -1, which a real count never is.
    if (!std::regex_search(out, m, std::regex("Recorded [0-9.]+ s \\(([0-9]+) samples")))
        return -1;
    return std::stoll(m[1]);
}

// A message with the file's name in the place of %s.
std::string said_with(const char *format, const std::string &path) {
    // This is a plain text replacement and not printf, so a percent sign in the path does no harm.
    // A format without %s comes back as it is, which lets one table hold both messages that name
    // the file and messages like "No space left on device".
    std::string text = format;
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder. Pollers can
    // therefore ask about a folder the program has not made yet. `readdir` promises no order, so
    // the names are sorted below to make whole lists comparable.
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The field pictures in a folder and the folders in it, wherever a decode writes them.
int field_pictures_under(const std::string &folder) {
    int count = 0;
    // Each folder found is searched in turn. `kind_of` does not follow links, so a link to a
    // folder is not entered and cannot lead the search round in a circle. Any other name counts
    // when it starts with "field-", whatever its ending, so a picture still under a longer
    // temporary name counts too.
    for (const std::string &name : names_in(folder)) {
        const std::string path = folder + "/" + name;
        if (kind_of(path) == S_IFDIR)
            count += field_pictures_under(path);
        else
            count += name.rfind("field-", 0) == 0;
    }
    return count;
}

// A decode on a disk whose every write waits, signalled once it has written two field
// pictures: what it says, and how it ends.
process_result decode_signalled(std::vector<std::string> arguments, const std::string &folder,
                                int signal_number) {
    // The slow writes stretch the decode so that the signal lands while it is still writing.
    // AddressSanitizer expects its runtime to be loaded first and stops the program when another
    // library is preloaded before it. verify_asan_link_order=0 turns that check off, and the other
    // rows that set LD_PRELOAD need it for the same reason.
    running_process p = start_process(program(
        NTSCOPE_DECODE, arguments,
        {{"LD_PRELOAD", NTSCOPE_FULL_DISK}, {"NTSCOPE_TEST_SLOW_WRITES_MS", "5"},
         {"ASAN_OPTIONS", "verify_asan_link_order=0"}}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two pictures show that the decode is in the middle of its output, so there is something for
    // it to clean up. The whole folder is searched, not just the --frames folder, so the wait does
    // not depend on where the pictures are first put.
    while (field_pictures_under(folder) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(p.pid, signal_number);
    return wait_process(p, 20);
}

// One row of the table. `name` becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores only. `row` returns void because ASSERT_* and GTEST_SKIP end a
// function with a bare return.
struct reproducer {
    const char *name;
    std::function<void()> row;
};

// GoogleTest prints a parameter with this operator when a row fails. Without it the message would
// show the bytes of the struct instead of the row's name.
std::ostream &operator<<(std::ostream &out, const reproducer &r) { return out << r.name; }

class UserFiles : public ::testing::TestWithParam<reproducer> {};

// A failed ASSERT or a skip inside `row` only returns from that lambda. Nothing follows the call
// here, so that also ends the test, and GoogleTest has already noted the outcome.
TEST_P(UserFiles, BehavesSoundly) { GetParam().row(); }

const reproducer reproducers[] = {
    // Outputs never destroy what is not theirs.
    {"ReportPathThatIsACharacterDeviceIsLeftAlone",
     [] {
         if (!is_root())
             GTEST_SKIP() << "only root makes devices";
         const std::string n = temporary("report-device");
         // Minor 3 is the null device, which would swallow a report without any error. Only the
         // refusal and the kind of the node afterwards tell whether the viewer kept its hands off.
         make_device(n, 3);
         const process_result r = view({}, {{"NTSCOPE_SIM_REPORT", n}}, 10);
         EXPECT_TRUE(r.exited && r.status == 4) << r.err;
         EXPECT_NE(r.err.find("is a character device: only a regular file is replaced"),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(kind_of(n), S_IFCHR);
         remove_all({n});
     }},
    {"ReportPathThatIsAFifoIsLeftAlone",
     [] {
         const std::string n = temporary("report-fifo");
         // Opening a FIFO for writing normally waits until somebody opens the other end, and
         // nobody does here. A viewer that opened the path before looking at its kind would hang
         // until the 10 s limit and fail the `exited` check.
         ASSERT_EQ(mkfifo(n.c_str(), 0644), 0);
         const process_result r = view({}, {{"NTSCOPE_SIM_REPORT", n}}, 10);
         EXPECT_TRUE(r.exited && r.status == 4) << r.err;
         EXPECT_NE(r.err.find("is a FIFO"), std::string::npos) << r.err;
         EXPECT_EQ(kind_of(n), S_IFIFO);
         remove_all({n});
     }},
    {"ReportThroughALinkKeepsTheLink",
     [] {
         const std::string target = temporary("report-target"), link = temporary("report-link");
         { std::ofstream(target) << "old\n"; }
         ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
         running_process p = start_process(
             program(NTSCOPE_VIEWER, {}, {{"NTSCOPE_SIM_REPORT", link}}));
         // The viewer runs until it is told to stop, so the row gives it 1.5 s and then ends it
         // with SIGTERM. The report is looked at only after `wait_process`, when nothing can still
         // be writing to it.
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         kill(p.pid, SIGTERM);
         wait_process(p, 10);
         EXPECT_EQ(kind_of(link), S_IFLNK);
         // `rfind(text, 0)` can only match at the start, so 0 means that the target begins with
         // "runs ". The "old" line is therefore gone from the target, while the check above shows
         // that the link is still a link.
         EXPECT_EQ(contents(target).rfind("runs ", 0), 0u) << contents(target);
         remove_all({link, target});
     }},
    {"PictureOverAFifoIsRefusedAndTheFifoLeft",
     [] {
         const std::string fifo = temporary("picture-fifo.png");
         ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
         const process_result r = decode({"--force", card(), fifo});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         // All of standard error is compared, not a part of it, so a second message or a stray
         // warning fails this row as well.
         EXPECT_EQ(r.err, "ntscope-decode: " + fifo +
                              ": is a FIFO: only a regular file is replaced, and this is left as "
                              "it is\n");
         EXPECT_EQ(kind_of(fifo), S_IFIFO);
         remove_all({fifo});
     }},
    {"PlantedPartialLinkIsNotWrittenThrough",
     [] {
         const std::string out = temporary("planted.png"), victim = temporary("victim");
         { std::ofstream(victim) << "precious\n"; }
         // A link waits at the picture's name plus ".partial". A decoder that simply opened that
         // name to write would follow the link and empty the victim. The picture's own name is
         // free, so no --force is needed and the decode must still succeed.
         ASSERT_EQ(symlink(victim.c_str(), (out + ".partial").c_str()), 0);
         const process_result r = decode({card(), out});
         EXPECT_TRUE(r.exited && r.status == 0) << r.err;
         EXPECT_EQ(contents(victim), "precious\n");
         EXPECT_EQ(kind_of(out), S_IFREG);
         remove_all({out, out + ".partial", victim});
     }},
    {"ANewPictureIsMadeWhereTheDiskHasNoHardLinks",
     [] {
         const std::string out = temporary("no-links.png"), older = temporary("older.png");
         // With hard links switched off, the decoder still has to keep both promises: a free name
         // gets its picture, and a name already taken is refused with status 1. The second half is
         // why `older` is filled with known text and read back.
         settings no_links = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                              {"NTSCOPE_TEST_NO_HARD_LINKS", "1"},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
         const process_result r = decode({card(), out}, no_links);
         EXPECT_TRUE(r.exited && r.status == 0) << r.err;
         EXPECT_EQ(kind_of(out), S_IFREG);
         // Still never replaced without --force.
         { std::ofstream(older) << "older\n"; }
         const process_result again = decode({card(), older}, no_links);
         EXPECT_TRUE(again.exited && again.status == 1) << again.err;
         EXPECT_EQ(contents(older), "older\n");
         remove_all({out, older});
     }},
    {"AnOutputThatIsTheInputOrAnotherOutputIsRefusedBeforeAnyWork",
     [] {
         const std::string folder = temporary("same-files");
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         const std::string capture = folder + "/good.flac", link = folder + "/link.png",
                           hard = folder + "/hard.png", video = folder + "/same.mkv",
                           frames = folder + "/fr", jpg = folder + "/card.jpg";
         // The card is copied into the folder because these cases point the outputs at the capture
         // itself. If a check failed, the shared card would be destroyed for the rows after this
         // one.
         const std::string original = contents(card());
         { std::ofstream(capture, std::ios::binary) << original; }
         ASSERT_EQ(symlink("good.flac", link.c_str()), 0);
         // The leading :: is needed because the local string `link` hides the function of that
         // name. A hard link has its own path but shares the inode, so comparing names or
         // resolving symbolic links cannot show that it is the input.
         ASSERT_EQ(::link(capture.c_str(), hard.c_str()), 0);
         // The cases reach the same file in different ways: the same path, a symbolic link, a hard
         // link, and a path with "/./" in it. `same.mkv` does not exist yet, so that collision has
         // to be found from the name and its folder. `said` may be only part of the message.
         const struct {
             std::vector<std::string> arguments;
             std::string said;
         } cases[] = {
             {{"--force", capture, capture},
              capture + ": is " + capture + ", the file being read: the picture never replaces "
                                            "its input; give it another name"},
             {{"--force", capture, link}, link + ": is " + capture + ", the file being read"},
             {{"--force", capture, hard}, hard + ": is " + capture + ", the file being read"},
             {{"--force", "--video", capture, capture, video},
              capture + ": is " + capture + ", the file being read: the video never replaces"},
             {{"--force", "--video", video, capture, video},
              video + ": is named for both the picture and the video (" + video +
                  "): give each its own file"},
             {{"--video", video, capture, folder + "/./same.mkv"},
              "is named for both the picture and the video"},
             {{"--frames", frames, capture, frames + "/field-0003.png"},
              frames + "/field-0003.png: is one of the field pictures --frames writes to " +
                  frames + ": give the picture another name"},
             {{capture, jpg}, jpg + ": is written as a PNG picture, so its name must end in .png"},
         };
         for (const auto &c : cases) {
             const process_result r = decode(c.arguments);
             EXPECT_TRUE(r.exited && r.status == 1) << c.said << "\n" << r.err;
             EXPECT_EQ(r.err.rfind("ntscope-decode: ", 0), 0u) << r.err;
             EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
             EXPECT_EQ(r.out, "") << "refused before any work";
             // The bytes are compared inside EXPECT_TRUE so that a failure prints the case's
             // message. EXPECT_EQ would print both captures in full.
             EXPECT_TRUE(contents(capture) == original) << c.said;
             EXPECT_EQ(kind_of(link), S_IFLNK);
             // The names that were free before the run must still be free, since the refusal has
             // to come before the decoder makes any file or folder.
             for (const std::string &never : {video, frames, jpg})
                 EXPECT_EQ(kind_of(never), 0u) << never;
         }
         remove_all({capture, link, hard, video, frames, jpg, folder});
     }},
    {"APictureOnAFullDiskSaysTheSystemsReason",
     [] {
         const std::string folder = temporary("full-picture");
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         const std::string png = folder + "/card.png";
         // A room of 100 is too small for the picture, so writing fails partway. The row uses a
         // folder of its own so that it can ask whether anything at all is left, without knowing
         // how the temporary file is named.
         const process_result r = decode({card(), png}, {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                                                         {"NTSCOPE_TEST_DISK_ROOM", "100"},
                                                         {"ASAN_OPTIONS",
                                                          "verify_asan_link_order=0"}});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         // The first line; a sanitizer's leak report may follow it.
         EXPECT_EQ(r.err.rfind("ntscope-decode: " + png + ": No space left on device\n", 0), 0u)
             << r.err;
         // Nothing of it is left, not even its temporary file.
         int entries = 0;
         if (DIR *d = opendir(folder.c_str())) {
             while (const dirent *e = readdir(d))
                 entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
             closedir(d);
         }
         EXPECT_EQ(entries, 0);
         remove_all({png, folder});
     }},
    {"NamesOf255BytesAreWrittenAndReplaced",
     [] {
         // The longest name a folder takes: a temporary name beside it must not be longer.
         const std::string folder = temporary("long-names");
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         // 251 letters and ".png" make 255 bytes, and so do 250 letters and ".flac". Putting
         // ".partial" behind either would make a name of 263 bytes, which the file system refuses.
         const std::string png = folder + "/" + std::string(251, 'p') + ".png",
                           flac = folder + "/" + std::string(250, 'f') + ".flac";
         // The first pass writes to a free name and the second replaces that file with --force, so
         // making and replacing are both tried at the full length. The order matters: without
         // --force, a second run would be refused.
         for (const bool force : {false, true}) {
             std::vector<std::string> arguments = {card(), png};
             if (force)
                 arguments.insert(arguments.begin(), "--force");
             const process_result r = decode(arguments);
             EXPECT_TRUE(r.exited && r.status == 0) << r.err;
             EXPECT_EQ(kind_of(png), S_IFREG);
         }
         ASSERT_EQ(record({flac, "150", "0.1"}).status, 0);
         const process_result replaced = record({"--force", flac, "150", "0.1"});
         EXPECT_TRUE(replaced.exited && replaced.status == 0) << replaced.err;
         std::string error;
         // 0.1 s at 150 ns is 666,666.67 samples, and the recorder takes the nearest whole number,
         // 666,667.
         EXPECT_EQ(samples_in(flac, &error), 666667) << error;
         remove_all({png, flac, folder});
     }},
    {"RecordingForcedOverADeviceRefusesAndKeepsIt",
     [] {
         if (!is_root())
             GTEST_SKIP() << "only root makes devices";
         const std::string f = temporary("device.wav");
         // Minor 7 is the full device, where every write fails for lack of space. A recorder that
         // opened it would complain about space, so the text checked below shows that the refusal
         // came from the kind of the file.
         make_device(f, 7);
         const process_result r = record({"--force", f, "150", "0.01"});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         EXPECT_NE(r.err.find(f + ": is a character device: only a regular file is replaced"),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(kind_of(f), S_IFCHR);
         remove_all({f});
     }},
    {"RecordingForcedOverAFifoRefusesWithoutWaiting",
     [] {
         const std::string f = temporary("fifo.wav");
         ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
         const process_result r = record({"--force", f, "150", "0.01"});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         // The recording asks for only 0.01 s, so a run of seconds would mean that it waited for a
         // reader at the other end of the FIFO.
         EXPECT_LT(r.seconds, 5);
         EXPECT_NE(r.err.find(f + ": is a FIFO"), std::string::npos) << r.err;
         EXPECT_EQ(kind_of(f), S_IFIFO);
         remove_all({f});
     }},

    // No recording lost or cut.
    {"CtrlCEndsAFlacRecordingComplete",
     [] {
         const std::string f = temporary("ctrl-c.flac");
         const process_result r = interrupted_recording(f, SIGINT, 0.3);
         ASSERT_TRUE(r.exited) << r.err;
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_NE(r.out.find("Interrupt ended the recording: Recorded "), std::string::npos)
             << r.out;
         std::string error;
         const int64_t held = samples_in(f, &error);
         EXPECT_EQ(held, samples_said(r.out)) << error;
         // `samples_in` and `samples_said` both give -1 when they find nothing, so being equal is
         // not enough. This makes sure that samples were really recorded and read back.
         EXPECT_GT(held, 0);
         capture_reader reader;
         ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
         // The reader takes this number from the header, where `samples_in` counted what can be
         // read. Together they show that the recorder went back and filled in the length after the
         // signal, instead of leaving it unknown.
         EXPECT_EQ(reader.samples, held) << "the header states them";
         close_capture_reader(&reader);
         remove_all({f});
     }},
    {"CtrlCBeforeAnySampleMakesNoCaptureAndFails",
     [] {
         // The scope delivers nothing, as while a slow open is under way.
         const std::string f = temporary("ctrl-c-early.flac"), old = temporary("ctrl-c-old.wav");
         const settings silent = {{"NTSCOPE_SIM_PACE", "realtime"},
                                  {"NTSCOPE_SIM_SILENT_AFTER", "0"}};
         running_process p = start_process(program(NTSCOPE_RECORD, {f}, silent));
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         // The file appears before any sample is in it, so its name shows that the recorder is up.
         // Nothing is ever delivered, so waiting for a size, as `interrupted_recording` does,
         // would only run into the deadline.
         while (kind_of(f) == 0 && std::chrono::steady_clock::now() < deadline)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
         kill(p.pid, SIGINT);
         const process_result r = wait_process(p, 10);
         ASSERT_TRUE(r.exited) << r.err;
         EXPECT_EQ(r.status, 1) << r.out;
         EXPECT_EQ(r.out, "");
         const std::string said =
             "\nntscope-record: Interrupt before any sample was recorded: " + f + " was not made\n";
         // Checks that standard error ends with `said`. With 100 characters of output and a
         // message of 80, both sides are 20. `min` stops the unsigned subtraction from wrapping
         // when the output is the shorter one: the left side is then 0, `rfind` gives npos, and
         // the check fails as it should.
         EXPECT_EQ(r.err.size() - std::min(r.err.size(), said.size()), r.err.rfind(said)) << r.err;
         EXPECT_EQ(kind_of(f), 0u);
         // A file it was to replace stays whole.
         { std::ofstream(old) << "older\n"; }
         running_process q = start_process(program(NTSCOPE_RECORD, {"--force", old}, silent));
         // The older file is already at the path, so there is no new name to wait for, and a fixed
         // second is given for the recorder to start.
         std::this_thread::sleep_for(std::chrono::milliseconds(1000));
         kill(q.pid, SIGTERM);
         const process_result again = wait_process(q, 10);
         ASSERT_TRUE(again.exited) << again.err;
         EXPECT_EQ(again.status, 1);
         EXPECT_NE(again.err.find(old + " is left as it was"), std::string::npos) << again.err;
         EXPECT_EQ(contents(old), "older\n");
         remove_all({f, old});
     }},
    {"NothingRecordedMakesNoCaptureAndReplacesNone",
     [] {
         // A scope that delivers nothing, a full disk: no file is made, and none replaced.
         const settings full = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                                {"NTSCOPE_TEST_DISK_ROOM", "0"},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
         // A scope that gives nothing ends the recorder with status 4, and a disk without room
         // ends it with status 1. The disk's message is the same for a new and a forced recording,
         // and `said_with` leaves it alone because it holds no %s.
         const struct {
             settings changes;
             int status;
             const char *said, *said_forced;
         } cases[] = {{{{"NTSCOPE_SIM_SOURCE", "silent"}},
                       4,
                       "nothing was recorded, and %s was not made",
                       "nothing was recorded, and %s is left as it was"},
                      {full, 1, "No space left on device", "No space left on device"}};
         // Each cause is tried with both file kinds, and each of those first on a free name and
         // then over an older file. A free name must still be free afterwards, and the older file
         // must hold its old text.
         for (const auto &c : cases)
             for (const char *ending : {".wav", ".flac"}) {
                 const std::string f = temporary(std::string("nothing") + ending),
                                   old = temporary(std::string("nothing-old") + ending);
                 const process_result r = record({f, "150", "1"}, c.changes);
                 EXPECT_TRUE(r.exited && r.status == c.status) << ending << ": " << r.err;
                 EXPECT_NE(r.err.find(said_with(c.said, f)), std::string::npos) << r.err;
                 EXPECT_EQ(kind_of(f), 0u) << ending << ": " << r.err;
                 { std::ofstream(old) << "older\n"; }
                 const process_result forced = record({"--force", old, "150", "1"}, c.changes);
                 EXPECT_TRUE(forced.exited && forced.status == c.status) << forced.err;
                 EXPECT_NE(forced.err.find(said_with(c.said_forced, old)), std::string::npos)
                     << forced.err;
                 EXPECT_EQ(contents(old), "older\n") << ending;
                 remove_all({f, old});
             }
     }},
    {"AForcedRecordingReplacesOnlyWithAWholeBlock",
     [] {
         // The scope delivers 19 samples, then nothing: Ctrl-C then keeps the old capture.
         const std::string old = temporary("long-kept.flac");
         { std::ofstream(old) << "older\n"; }
         // The samples come at full pace, so all 19 are there long before the signal 0.3 s later,
         // and the recorder is then waiting in silence. 19 is far below the 500,000 of one block,
         // so the recording is not worth the older file.
         const process_result r = recording_signalled_after_start(
             {"--force", old}, {{"NTSCOPE_SIM_SILENT_AFTER", "19"}}, SIGINT, 0.3);
         ASSERT_TRUE(r.exited) << r.err;
         EXPECT_EQ(r.status, 1) << r.err;
         EXPECT_NE(r.err.find("ntscope-record: Interrupt ended the recording after 19 samples, "
                              "fewer than the 500000 of the block the decoder needs: " +
                              old + " is left as it was"),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(contents(old), "older\n");
         // A scope that stops: the incomplete recording replaces nothing either.
         const process_result stalled =
             record({"--force", old, "150", "2"}, {{"NTSCOPE_SIM_SILENT_AFTER", "600000"}});
         EXPECT_TRUE(stalled.exited && stalled.status == 4) << stalled.err;
         EXPECT_EQ(contents(old), "older\n");
         // A block or more, ended by the user: the new capture takes the old one's place.
         const process_result whole = recording_signalled_after_start(
             {"--force", old}, {{"NTSCOPE_SIM_SILENT_AFTER", "600000"}}, SIGINT, 0.3);
         ASSERT_TRUE(whole.exited) << whole.err;
         EXPECT_EQ(whole.status, 0) << whole.err;
         std::string error;
         EXPECT_EQ(samples_in(old, &error), 600000) << error;
         remove_all({old});
     }},
    {"SigtermEndsAWavRecordingComplete",
     [] {
         const std::string f = temporary("sigterm.wav");
         const process_result r = interrupted_recording(f, SIGTERM, 0.3);
         ASSERT_TRUE(r.exited) << r.err;
         EXPECT_EQ(r.status, 0) << r.err;
         std::string error;
         capture_reader reader;
         ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
         // A WAV states its length ahead of the samples, before the recorder can know it. Matching
         // the reported count shows that the length was filled in after SIGTERM.
         EXPECT_EQ(reader.samples, samples_said(r.out)) << r.out;
         close_capture_reader(&reader);
         remove_all({f});
     }},
    {"SighupEndsARecordingComplete",
     [] {
         const std::string f = temporary("sighup.flac");
         const process_result r = interrupted_recording(f, SIGHUP, 0.1);
         ASSERT_TRUE(r.exited) << r.err;
         EXPECT_EQ(r.status, 0) << r.err;
         std::string error;
         EXPECT_EQ(samples_in(f, &error), samples_said(r.out)) << error;
         remove_all({f});
     }},
    {"ARecordingsReportToAClosedPipeIsSaidAndItsCaptureKept",
     [] {
         // Standard output is a pipe whose reader has gone before the report is written.
         const std::string f = temporary("closed-pipe.flac");
         // With `bash -c`, the first word after the script is $0, here the recorder, and the next
         // is $1, the capture. `head -c 0` leaves without reading. pipefail makes the pipeline
         // return the recorder's failure, where otherwise head's success would hide it.
         process_options o = program(
             "/bin/bash", {"-c", "set -o pipefail; \"$0\" \"$1\" 150 0.2 | head -c 0",
                           NTSCOPE_RECORD, f});
         const process_result r = run_process(o, 30);
         EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status << "\n" << r.err;
         EXPECT_NE(r.err.find("ntscope-record: standard output: Broken pipe"), std::string::npos)
             << r.err;
         std::string error;
         // 0.2 s at 150 ns is 1,333,333.33 samples, so 1,333,333. The whole recording is there,
         // although the report about it could not be delivered and the status is 1.
         EXPECT_EQ(samples_in(f, &error), 1333333) << error;
         remove_all({f});
     }},
    {"AFullDiskEndsTheRecordingWithWhatFit",
     [] {
         for (const char *ending : {".wav", ".flac"}) {
             const std::string f = temporary(std::string("full") + ending);
             settings disk = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                              {"NTSCOPE_TEST_DISK_ROOM", "300000"},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
             // The test card's FLAC is about a ninth of its WAV.
             const process_result r = record({f, "150", "2"}, disk);
             ASSERT_TRUE(r.exited) << r.err;
             EXPECT_EQ(r.status, 1) << ending;
             EXPECT_NE(r.err.find("ntscope-record: " + f + ": No space left on device"),
                       std::string::npos)
                 << r.err;
             std::string error;
             // A disk error ends the recording, but the file must still be closed as a capture
             // that can be read. `samples_in` gives -1 for one that cannot, which fails the lower
             // bound below.
             const int64_t held = samples_in(f, &error);
             EXPECT_GT(held, 100000) << ending << ": " << error;
             EXPECT_LT(held, 13333334) << ending;
             remove_all({f});
         }
     }},
    {"AFlacThatMayNotFitIsWarnedOfOnceAndAFullDiskSaidOnce",
     [] {
         // A billion seconds: more than any disk holds even at FLAC's best, so the warning
         // comes; the preloaded full disk then ends the recording at once.
         const std::string f = temporary("warned.flac");
         settings disk = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                          {"NTSCOPE_TEST_DISK_ROOM", "300000"},
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
         const process_result r = record({f, "150", "1e9"}, disk);
         ASSERT_TRUE(r.exited) << r.err;
         EXPECT_EQ(r.status, 1) << r.err;
         // Counts how often a text occurs by searching on from one past the last find. `find`
         // alone could not tell one message from the same message repeated for every block that
         // failed to be written.
         const auto count = [&](const std::string &text) {
             size_t n = 0;
             for (size_t at = r.err.find(text); at != std::string::npos;
                  at = r.err.find(text, at + 1))
                 ++n;
             return n;
         };
         // 1e9 s at 150 ns is about 6.7e15 samples, or 13 petabytes at two bytes each. The figure
         // after "up to" is left out of the check, so the row does not depend on how it is worked
         // out.
         EXPECT_EQ(count("Warning: 1e+09 s at 150 ns may need up to "), 1u) << r.err;
         EXPECT_EQ(count("No space left on device"), 1u) << r.err;
         remove_all({f});
     }},
    {"AKilledRecordingIsDecodedToItsLastWholeSample",
     [] {
         const std::string f = temporary("killed.flac"), png = temporary("killed.png");
         // SIGKILL cannot be caught, so the recorder gets no chance to finish its header or flush
         // what it holds. The result is not looked at, since being killed is the intended end. The
         // extra second lets some millions of samples go by before it.
         interrupted_recording(f, SIGKILL, 1.0);
         std::string error;
         capture_reader reader;
         ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
         EXPECT_EQ(reader.samples, -1) << "a stream of unknown length";
         close_capture_reader(&reader);
         // The header states no length, but reading frame by frame finds over a million samples.
         // That is at least two blocks, so the decode below has the calibration block and more to
         // work on.
         EXPECT_GT(samples_in(f, &error), 1000000) << error;
         const process_result r = decode({f, png});
         EXPECT_TRUE(r.exited && r.status == 0) << r.err;
         // Live, a slow build may miss samples between polls: some blocks then hold no field.
         EXPECT_TRUE(std::regex_search(r.out, std::regex("\n[1-9][0-9]* fields from [1-9]")))
             << r.out;
         remove_all({f, png});
     }},

    // Long recordings.
    {"ADurationThatCannotFitIsRefusedWithTheFigures",
     [] {
         const std::string f = temporary("huge.wav");
         const process_result r = record({f, "1", "3600"});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         // 3600 s at 1 ns is 3.6e12 samples, and at two bytes each that is 7200 GB. The space left
         // on the disk differs between machines, so the check stops before that figure.
         EXPECT_NE(r.err.find(f + ": 3600 s at 1 ns need 7200.00 GB, and its disk has "),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(kind_of(f), 0u) << "nothing is made";
     }},
    {"ASixHourFlacRecordingIsAccepted",
     [] {
         // A VHS tape's six hours: recorded until the disk is full or, here, the scope stops.
         const std::string f = temporary("six-hours.flac");
         // Six hours at 150 ns are 144,000,000,000 samples, more than the 68,719,476,735 that the
         // header's 36-bit count can state. The recording must start all the same. The simulated
         // scope stops after 1,000,000 samples, which is the 0.150 s named in the message.
         const process_result r =
             record({f, "150", "21600"}, {{"NTSCOPE_SIM_SILENT_AFTER", "1000000"}});
         EXPECT_TRUE(r.exited && r.status == 4) << r.err;
         EXPECT_NE(r.err.find("holds the 0.150 s (1000000 samples, one every 150 ns) recorded "
                              "of the 21600 s asked for"),
                   std::string::npos)
             << r.err;
         std::string error;
         EXPECT_EQ(samples_in(f, &error), 1000000) << error;
         // A WAV that cannot fit is still refused with the figures.
         const std::string wav = temporary("six-hours.wav");
         const process_result refused = record({wav, "1", "21600"});
         EXPECT_TRUE(refused.exited && refused.status == 1) << refused.err;
         EXPECT_NE(refused.err.find(wav + ": 21600 s at 1 ns need 43200.00 GB, and its disk has "),
                   std::string::npos)
             << refused.err;
         EXPECT_EQ(kind_of(wav), 0u);
         remove_all({f});
     }},
    {"AReplayLongerThanMemoryStreamsFromTheFile",
     [] {
#if defined(__SANITIZE_ADDRESS__)
         GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
         // 150 million samples, 300 MB, stated at 150 ns; the viewer may use 200 MB.
         const std::string f = temporary("long.wav");
         ASSERT_TRUE(make_sparse_wav(f, false, 150000000, 6666667));
         // `exec` replaces the shell with the viewer under the same process number, so the SIGTERM
         // below reaches the viewer. The limit is given in units of 1024 bytes, so 200000 is about
         // 205 MB of address space, too little to hold or map the 300 MB file whole.
         process_options o = program("/bin/sh", {"-c", std::string("ulimit -v 200000; exec ") +
                                                            NTSCOPE_VIEWER},
                                     {{"NTSCOPE_SIM_SOURCE", "file:" + f}});
         running_process p = start_process(o);
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         kill(p.pid, SIGTERM);
         const process_result r = wait_process(p, 10);
         // A failed allocation that nobody catches ends a C++ program with SIGABRT, so this is
         // what loading the whole capture would look like. The next check shows that the viewer
         // also got as far as using the samples.
         EXPECT_NE(r.signal, SIGABRT) << r.err;
         EXPECT_NE(r.out.find("Treshold set at"), std::string::npos) << r.err;
         remove_all({f});
     }},

    // Intervals come back.
    {"An70000NsRecordingReplaysAt70000Ns",
     [] {
         const std::string f = temporary("slow.wav");
         // 1,000,000 samples: the calibration block and one more.
         ASSERT_EQ(record({f, "70000", "70"}).status, 0);
         // One block at this interval is 500,000 times 70,000 ns, or 35 s of signal. The default
         // full pace delivers it at once, so 1.5 s is enough for the viewer to calibrate.
         running_process p = start_process(program(NTSCOPE_VIEWER, {"70000"},
                                                   {{"NTSCOPE_SIM_SOURCE", "file:" + f}}));
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         kill(p.pid, SIGTERM);
         const process_result r = wait_process(p, 10);
         EXPECT_EQ(r.err.find("holds samples every"), std::string::npos) << r.err;
         EXPECT_NE(r.out.find("Treshold set at"), std::string::npos) << r.err;
         remove_all({f});
     }},
    {"AFlacThatLostItsCommentSaysItsIntervalIsAGuess",
     [] {
         // The card's samples re-encoded as another tool would: its rate in kilohertz, no
         // comment.
         std::vector<int16_t> samples;
         uint32_t interval = 0;
         std::string error;
         ASSERT_TRUE(read_capture(card(), &samples, &interval, &error)) << error;
         const std::string f = temporary("stripped.flac"), png = temporary("stripped.png");
         SF_INFO info = {};
         // 6667 stands for kilohertz, but a reader can only take it as hertz: 1e9 / 6667 is
         // 149,992.5, which gives the 149993 ns in the messages below. The true interval is 150
         // ns, a thousand times shorter.
         info.samplerate = 6667;
         info.channels = 1;
         info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
         SNDFILE *out = sf_open(f.c_str(), SFM_WRITE, &info);
         ASSERT_NE(out, nullptr);
         sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
         sf_close(out);

         const process_result guessed = decode({f, png});
         // Status 3 means that the capture was read but no field was found in it. It is kept apart
         // from status 1, which these rows see for refusals and failures.
         EXPECT_TRUE(guessed.exited && guessed.status == 3) << "no field found: " << guessed.err;
         EXPECT_NE(guessed.err.find("149993 ns is assumed; give --interval N"), std::string::npos)
             << guessed.err;
         EXPECT_NE(guessed.err.find("No field was found at 149993 ns (guessed from the "
                                    "capture's rate)"),
                   std::string::npos)
             << guessed.err;
         const process_result given = decode({"--force", "--interval", "150", f, png});
         EXPECT_TRUE(given.exited && given.status == 0) << given.err;
         // 8,000,000 samples are 16 blocks of 500,000. The first one is used for calibration,
         // which leaves 15, and each of them gives a field once the interval is right.
         EXPECT_NE(given.out.find("15 fields from 15 blocks"), std::string::npos) << given.out;
         EXPECT_EQ(given.err.find("Warning"), std::string::npos) << given.err;
         EXPECT_EQ(given.err.find("No field"), std::string::npos) << given.err;
         remove_all({f, png});
     }},

    // Captures that are FIFOs.
    {"ADecoderGivenAFifoRefusesWithoutWaiting",
     [] {
         const std::string fifo = temporary("capture-fifo.wav"), png = temporary("fifo.png");
         ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
         // Opening a FIFO for reading normally waits for a writer, and there is none, so the
         // decoder has to look at the kind of the file first. The exact message below also rules
         // out that it was taken for an empty or broken capture.
         const process_result r = decode({fifo, png});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         EXPECT_EQ(r.err, "ntscope-decode: " + fifo + ": is a FIFO, not a capture file\n");
         EXPECT_EQ(kind_of(png), 0u);
         remove_all({fifo});
     }},
    {"AReplayOfAFifoRefusesWithoutWaiting",
     [] {
         const std::string fifo = temporary("replay-fifo.wav");
         ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
         const process_result r = view({}, {{"NTSCOPE_SIM_SOURCE", "file:" + fifo}}, 10);
         EXPECT_TRUE(r.exited && r.status == 4) << r.err;
         // The first line comes from the simulated driver with its reason, the second from the
         // viewer, which only knows that opening failed. Both must be there, or the user would not
         // learn which file was wrong.
         EXPECT_EQ(r.err, "ps2000 simulator: " + fifo +
                              ": is a FIFO, not a capture file\nCouldn't open the oscilloscope: "
                              "the driver failed\n");
         remove_all({fifo});
     }},

    {"AWavWhoseChunkRunsPastItsEndIsRefusedAtOnce",
     [] {
         // Its LIST chunk states 110 bytes in a file of 36: libsndfile's sf_open looped on it.
         const std::string f = std::string(NTSCOPE_TEST_DATA) + "/list-past-the-end.wav",
                           png = temporary("list-past-the-end.png");
         // The chunk starts at byte 12 and its id and size take 8 bytes, so its contents start at
         // 20 and would run to 130 in a file of 36. This file belongs to the test data, so the row
         // never removes it.
         const std::string said = f + ": is a damaged WAV: its 'LIST' chunk at byte 12 states "
                                      "110 bytes, past the end of the file at byte 36\n";
         const process_result decoded = decode({f, png});
         EXPECT_TRUE(decoded.exited && decoded.status == 1) << decoded.err;
         EXPECT_EQ(decoded.err, "ntscope-decode: " + said);
         EXPECT_EQ(kind_of(png), 0u);
         const process_result replayed = view({}, {{"NTSCOPE_SIM_SOURCE", "file:" + f}}, 10);
         EXPECT_TRUE(replayed.exited && replayed.status == 4) << replayed.err;
         EXPECT_EQ(replayed.err, "ps2000 simulator: " + said +
                                     "Couldn't open the oscilloscope: the driver failed\n");
     }},
    // Messages that say what is wrong.
    {"AnIntervalPastTwoSecondsIsRecorded",
     [] {
         const std::string f = temporary("slowest.wav");
         const process_result r = record({f, "2147483647", "5"});
         EXPECT_TRUE(r.exited && r.status == 0) << r.err;
         capture_reader reader;
         std::string error;
         ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
         // The interval read back is 2147483000: the last three digits do not survive the trip
         // through the file.
         EXPECT_EQ(reader.interval_ns, 2147483000u);
         // A sample takes about 2.147 s, so 5 s have room for 2.33 of them, and 2 are recorded.
         EXPECT_EQ(reader.samples, 2);
         close_capture_reader(&reader);
         remove_all({f});
     }},
    {"ADurationShorterThanOneSampleIsRefused",
     [] {
         const std::string f = temporary("instant.wav");
         // 1e-9 s is 1 ns, far less than the 150 ns of one sample. Without the refusal the request
         // would come down to zero samples.
         const process_result r = record({f, "150", "1e-9"});
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         EXPECT_EQ(r.err, "ntscope-record: Invalid duration 1e-09 s: shorter than one sample, "
                          "which takes 150 ns\n");
         EXPECT_EQ(kind_of(f), 0u);
     }},
    {"ACaptureCutShortIsDecodedToItsEndWithAWord",
     [] {
         // The card's FLAC with its last 40 % cut off, its header still stating the whole.
         const std::string f = temporary("cut.flac"), png = temporary("cut.png"),
                           frames = temporary("cut-frames");
         { std::ofstream(f, std::ios::binary) << contents(card()); }
         struct stat st;
         ASSERT_EQ(stat(f.c_str(), &st), 0);
         // Only the copy is cut, never the shared card. The size is multiplied before it is
         // divided, since 6 / 10 in whole numbers is 0.
         ASSERT_EQ(truncate(f.c_str(), st.st_size * 6 / 10), 0);

         const process_result r = decode({"--frames", frames, f, png});
         EXPECT_TRUE(r.exited && r.status == 0) << r.err;
         EXPECT_NE(r.err.find("Warning: " + f + " states 8000000 samples but holds "),
                   std::string::npos)
             << r.err;
         // \1 repeats the first number, so every block that was looked at gave a field. If the
         // bytes were spread evenly, 60 % would hold 4,800,000 samples: nine whole blocks, eight
         // after the calibration. The range 5 to 9 allows for an uneven spread.
         EXPECT_TRUE(std::regex_search(r.out, std::regex("\n([5-9]) fields from \\1 blocks")))
             << r.out;
         // `remove_all` can only remove an empty folder, so the pictures go first. 16 is more than
         // the capture can give here, and unlinking a name that is not there does nothing.
         for (int i = 1; i <= 16; ++i) {
             char name[32];
             std::snprintf(name, sizeof name, "/field-%04d.png", i);
             unlink((frames + name).c_str());
         }
         // Every field of it the same, with the same word.
         const process_result every = decode({"--every-field", "--force", f, png});
         EXPECT_TRUE(every.exited && every.status == 0) << every.err;
         EXPECT_NE(every.err.find("Warning: " + f + " states 8000000 samples but holds "),
                   std::string::npos)
             << every.err;
         remove_all({frames, f, png});
     }},
    {"AFlacHoldingMoreThanItStatesIsDecodedInFullWithAWord",
     [] {
         // The card's FLAC stating 1000000 of its 8000000 samples, as a writer that wraps the
         // header's 36-bit count leaves it; and stating none, as libFLAC states a count past
         // those bits or a stream of unknown length: no word for that.
         const std::string f = temporary("understated.flac"), png = temporary("understated.png");
         const struct {
             uint64_t stated;
             bool word;
         } cases[] = {{1000000, true}, {0, false}};
         for (const auto &c : cases)
             for (const char *mode : {"--lock=exact", "--every-field"}) {
                 { std::ofstream(f, std::ios::binary) << contents(card()); }
                 // Changes the stated count in the file itself, which is why a new copy of the
                 // card is written for every run.
                 ASSERT_TRUE(set_flac_samples(f, c.stated));
                 const process_result r = decode({"--force", mode, f, png});
                 EXPECT_TRUE(r.exited && r.status == 0) << mode << ": " << r.err;
                 const std::string word = "Warning: " + f + " states " +
                                          std::to_string(c.stated) + " samples but holds 8000000 in good frames: it was decoded to its last whole ";
                 // Both sides are true or false: the word must be there when the header
                 // understates the samples and must be missing when it states 0, which in a FLAC
                 // header means that the length is unknown.
                 EXPECT_EQ(r.err.find(word) != std::string::npos, c.word) << mode << ": " << r.err;
                 EXPECT_EQ(r.err.find("states 0 samples"), std::string::npos) << r.err;
                 // The first and the last place of "Warning" are the same only when it occurs at
                 // most once. With no warning both are npos, so the check also holds for the
                 // second case.
                 EXPECT_EQ(r.err.find("Warning"), r.err.rfind("Warning")) << "one line\n" << r.err;
                 if (std::string(mode) == "--every-field")
                     EXPECT_NE(r.out.find(" fields from 8000000 samples"), std::string::npos)
                         << r.out;
                 else
                     EXPECT_TRUE(std::regex_search(r.out, std::regex("\n[0-9]+ fields from 15 blocks")))
                         << r.out;
             }
         remove_all({f, png});
     }},
    {"AFlacDamagedInTheMiddleIsSaidAsDamagedAndReadOn",
     [] {
         // 200 bytes of the card's FLAC changed halfway: libFLAC finds the next good frame.
         const std::string f = temporary("damaged.flac"), png = temporary("damaged.png");
         std::string bytes = contents(card());
         // XOR with a value other than 0 changes every one of the 200 bytes, so the damage is
         // certain whatever was there. The checksums in the FLAC frames then give it away.
         for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i)
             bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
         { std::ofstream(f, std::ios::binary) << bytes; }
         // The second opinion: the samples read are the card's with one stretch left out.
         std::vector<int16_t> good, damaged;
         uint32_t interval = 0;
         std::string error;
         ASSERT_TRUE(read_capture(card(), &good, &interval, &error)) << error;
         ASSERT_TRUE(read_capture(f, &damaged, &interval, &error)) << error;
         // Besides showing that samples were lost, this guards the comparison below: `mismatch`
         // with one end iterator reads as far into `good` as `damaged` is long, so `good` must not
         // be the shorter one.
         ASSERT_LT(damaged.size(), good.size());
         const int64_t lost = static_cast<int64_t>(good.size() - damaged.size());
         const auto first_unlike =
             std::mismatch(damaged.begin(), damaged.end(), good.begin()).first - damaged.begin();
         // From the break on, the damaged capture must equal the good one shifted by `lost`. This
         // holds only if a single stretch is missing and nothing else was altered or filled in.
         EXPECT_TRUE(std::equal(damaged.begin() + first_unlike, damaged.end(),
                                good.begin() + first_unlike + lost));
         // The first difference may come a little after the real break, because the samples on
         // both sides can be equal by chance. Rounding down to a frame's start removes that:
         // 4,000,500 / 4096 is 976 in whole numbers, which gives 3,997,696.
         const int64_t at = first_unlike / 4096 * 4096; // its frames start every 4096 samples
         char said[256];
         std::snprintf(said, sizeof said,
                       " is damaged at sample %lld: %lld samples (%.6f s) were lost, and it was "
                       "read on from sample %lld\n",
                       static_cast<long long>(at), static_cast<long long>(lost), lost * 150e-9,
                       static_cast<long long>(at + lost));
         for (const bool every_field : {false, true}) {
             std::vector<std::string> arguments = {"--force", f, png};
             if (every_field)
                 arguments.insert(arguments.begin(), "--every-field");
             const process_result r = decode(arguments);
             // Damage gives a status of its own, 2, even though the picture is written. A script
             // can so tell it from a clean decode with 0 and from a failure with 1, where no
             // picture is left.
             EXPECT_TRUE(r.exited && r.status == 2) << every_field << ": " << r.err;
             EXPECT_NE(r.err.find("Warning: " + f + said), std::string::npos) << r.err;
             EXPECT_EQ(r.err.find("states 8000000 samples"), std::string::npos) << r.err;
             EXPECT_EQ(kind_of(png), S_IFREG) << "the picture is written";
             // The fields past the damage are decoded too.
             EXPECT_TRUE(std::regex_search(
                 r.out, std::regex(every_field ? "\n(4[0-9]|[5-9][0-9]) fields from "
                                               : "\n1[2-5] fields from 1[45] blocks")))
                 << r.out;
         }
         // The good card's status is 0.
         const process_result good_decode = decode({"--force", card(), png});
         EXPECT_TRUE(good_decode.exited && good_decode.status == 0) << good_decode.err;
         // Replayed (at full pace, so that it loops over the damage more than once), it says
         // the damage once and plays on.
         running_process p = start_process(
             program(NTSCOPE_VIEWER, {}, {{"NTSCOPE_SIM_SOURCE", "file:" + f}}));
         std::this_thread::sleep_for(std::chrono::milliseconds(2500));
         kill(p.pid, SIGTERM);
         const process_result replayed = wait_process(p, 10);
         char played[256];
         std::snprintf(played, sizeof played,
                       "ps2000 simulator: %s is damaged at sample %lld: %lld samples (%.6f s) are "
                       "lost, and it plays on from sample %lld\n",
                       f.c_str(), static_cast<long long>(at), static_cast<long long>(lost),
                       lost * 150e-9, static_cast<long long>(at + lost));
         const size_t first_said = replayed.err.find(played);
         EXPECT_NE(first_said, std::string::npos) << replayed.err;
         // The search goes on one character after the first find, so a second copy of the message
         // would be found. The replay passes the damage in each round, and it must speak of it in
         // the first one only.
         EXPECT_EQ(replayed.err.find(played, first_said + 1), std::string::npos) << replayed.err;
         EXPECT_NE(replayed.out.find("Treshold set at"), std::string::npos) << replayed.err;
         remove_all({f, png});
     }},
    {"AnOverflowsGapsAreCountedPlacedKeptAndSaid",
     [] {
         // A ramp replayed in real time, the recorder stopped for 150 ms: its scope's buffer
         // runs over. Each gap shows in the recording as a break in the ramp, and the report
         // counts the values lost.
         constexpr int64_t ramp_period = 32768;
         const std::string ramp = temporary("ramp.wav"), f = temporary("gaps.flac"),
                           report = temporary("gaps-report"), png = temporary("gaps.png");
         std::vector<int16_t> values(ramp_period * 64);
         // The values climb from -16384 to 16383 and start again. The ramp holds 64 whole periods,
         // about 0.31 s at 150 ns, so when the replay starts over, 16383 is followed by -16384
         // just as inside the file, and the seam looks like any other step.
         for (size_t i = 0; i < values.size(); ++i)
             values[i] = static_cast<int16_t>(static_cast<int64_t>(i) % ramp_period - 16384);
         capture_writer w;
         std::string error;
         ASSERT_TRUE(open_capture(ramp, 150, true, &w, &error)) << error;
         ASSERT_TRUE(write_capture(&w, values.data(), static_cast<uint32_t>(values.size()), &error));
         ASSERT_TRUE(close_capture(&w, &error)) << error;

         running_process p = start_process(program(NTSCOPE_RECORD, {f},
                                                   {{"NTSCOPE_SIM_SOURCE", "file:" + ramp},
                                                    {"NTSCOPE_SIM_PACE", "realtime"},
                                                    {"NTSCOPE_SIM_REPORT", report}}));
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         while (read_file(p.stderr_path).find("Recording ") == std::string::npos &&
                std::chrono::steady_clock::now() < deadline)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         // SIGSTOP cannot be caught and halts the recorder while the simulated scope's clock runs
         // on. 150 ms at 150 ns are about 1,000,000 values that nobody fetches. The 300 ms before
         // and after put good samples on both sides of the gap.
         kill(p.pid, SIGSTOP);
         std::this_thread::sleep_for(std::chrono::milliseconds(150));
         kill(p.pid, SIGCONT);
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         kill(p.pid, SIGINT);
         const process_result r = wait_process(p, 10);
         ASSERT_TRUE(r.exited && r.status == 0) << r.err;

         std::vector<int16_t> recorded;
         uint32_t interval = 0;
         ASSERT_TRUE(read_capture(f, &recorded, &interval, &error)) << error;
         std::vector<int64_t> breaks;
         // A normal step is 1, and the wrap from 16383 to -16384 gives (-32767 + 32768) % 32768,
         // which is 1 too. Adding the period first keeps the remainder from being negative. `k` is
         // the first sample after the gap, the same place that the capture's own list must name.
         for (size_t k = 1; k < recorded.size(); ++k)
             if ((recorded[k] - recorded[k - 1] + ramp_period) % ramp_period != 1)
                 breaks.push_back(static_cast<int64_t>(k));
         ASSERT_FALSE(breaks.empty());
         capture_reader reader;
         ASSERT_TRUE(open_capture_reader(f, &reader, &error)) << error;
         close_capture_reader(&reader);
         // The reference points into `reader`, so it is good for as long as that variable lives.
         // The gaps are still read from it after the file has been closed.
         const capture_gaps &gaps = reader.gaps;
         ASSERT_TRUE(gaps.known);
         EXPECT_EQ(gaps.count, static_cast<int64_t>(breaks.size()));
         ASSERT_EQ(gaps.places.size(), breaks.size());
         for (size_t i = 0; i < breaks.size(); ++i)
             EXPECT_EQ(gaps.places[i].at, breaks[i]) << i;
         // Counted by the clock: close to what the scope lost.
         std::smatch m;
         const std::string served = contents(report);
         ASSERT_TRUE(std::regex_search(served, m, std::regex("\nlost ([0-9]+)\n"))) << served;
         const double lost = std::stod(m[1]);
         EXPECT_GT(lost, 0);
         // The recorder can only judge the loss by the time that passed, so some error is allowed:
         // with 1,000,000 values lost, 1000 + 10,000, or 11,000 either way.
         EXPECT_NEAR(static_cast<double>(gaps.lost), lost, 1000 + 0.01 * lost);
         // Said at the end of the recording, and by the decoder before the fields.
         const std::string said = gaps_said(gaps, 150);
         EXPECT_NE(said.find(" at "), std::string::npos) << said;
         EXPECT_NE(r.err.find("Warning: the oscilloscope's buffer overflowed: values were lost, "
                              "and " + f + " has gaps: " + said),
                   std::string::npos)
             << r.err;
         // Only a mode that starts with a dash is passed as an option. The other entry is a label
         // for the plain decode, which needs none.
         for (const char *mode : {"Block 0: calibration", "--every-field"}) {
             std::vector<std::string> arguments = {"--force", f, png};
             if (mode[0] == '-')
                 arguments.insert(arguments.begin(), mode);
             const process_result decoded = decode(arguments);
             EXPECT_TRUE(decoded.exited && decoded.status == 3)
                 << "decoded, but a ramp holds no field: " << decoded.err;
             const size_t line = decoded.out.find("\nRecorded with gaps: " + said + "\n");
             EXPECT_NE(line, std::string::npos) << mode << ": " << decoded.out;
             // Each mode prints only one of the two texts, so the other search gives npos, the
             // largest value, and `min` picks the one that is there. The line about the gaps must
             // come before it.
             EXPECT_LT(line, std::min(decoded.out.find("Block 0"), decoded.out.find("Field ")))
                 << mode;
         }
         remove_all({ramp, f, report, png});
     }},
    {"AWavCutShortGetsTheSameWordAsAFlac",
     [] {
         // head -c of the card's WAV: its data chunk still states 8,000,000 samples.
         const std::string f = temporary("cut.wav"), png = temporary("cut-wav.png");
         ASSERT_EQ(record({f, "150", "1.2"}).status, 0);
         struct stat st;
         ASSERT_EQ(stat(f.c_str(), &st), 0);
         // Whatever is not the 8,000,000 samples of two bytes each counts as header, so the row
         // needs no fixed header size. The cuts below then fall exactly between two samples.
         const int64_t header = st.st_size - 2 * 8000000;
         // 4,999,885 samples are nine whole blocks and most of a tenth. 549,885 are the
         // calibration block and a small rest, with no whole block to decode. The longer cut comes
         // first because the same file is cut again, and truncating cannot bring samples back.
         for (const int64_t held : {int64_t{4999885}, int64_t{549885}}) {
             ASSERT_EQ(truncate(f.c_str(), header + 2 * held), 0);
             for (const char *mode : {"blocks", "--every-field"}) {
                 std::vector<std::string> arguments = {"--force", f, png};
                 if (std::string(mode) == "--every-field")
                     arguments.insert(arguments.begin(), mode);
                 const process_result r = decode(arguments);
                 EXPECT_TRUE(r.exited && r.status == 0) << r.err;
                 EXPECT_NE(r.err.find("Warning: " + f + " states 8000000 samples but holds " +
                                      std::to_string(held) + ": it was decoded to its last whole"),
                           std::string::npos)
                     << mode << ": " << r.err;
                 // Only the calibration block left: no block was looked at, and the interval
                 // is not blamed.
                 EXPECT_EQ(r.err.find("No field was found"), std::string::npos) << r.err;
             }
         }
         remove_all({f, png});
     }},
    {"AReadErrorIsNotTakenForTheCapturesEnd",
     [] {
         // The disk fails past the card's first half: no picture is made of that half.
         const std::string png = temporary("failing-disk.png");
         struct stat st;
         ASSERT_EQ(stat(card().c_str(), &st), 0);
         // Reads fail halfway through the file. Unlike a capture that was cut short, which gives a
         // warning and status 0, this has to be a failure with status 1: the rest of the samples
         // may well exist, and half a result must not pass for the whole.
         const settings failing = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                                   {"NTSCOPE_TEST_READ_FAILS_AT", std::to_string(st.st_size / 2)},
                                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
         for (const bool every_field : {false, true}) {
             std::vector<std::string> arguments = {card(), png};
             if (every_field)
                 arguments.insert(arguments.begin(), "--every-field");
             const process_result r = decode(arguments, failing);
             EXPECT_TRUE(r.exited && r.status == 1) << every_field << ": " << r.err;
             EXPECT_NE(r.err.find("ntscope-decode: " + card() + ": cannot be read past sample "),
                       std::string::npos)
                 << r.err;
             EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
             EXPECT_EQ(kind_of(png), 0u) << every_field;
         }
         remove_all({png});
     }},
    {"AFailedEveryFieldDecodeLeavesTheOldVideoAndNoFrames",
     [] {
         const std::string folder = temporary("failed-video");
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         const std::string video = folder + "/old.mkv", png = folder + "/card.png",
                           frames = folder + "/frames";
         { std::ofstream(video) << "older\n"; }
         struct stat st;
         ASSERT_EQ(stat(card().c_str(), &st), 0);
         const settings failing = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                                   {"NTSCOPE_TEST_READ_FAILS_AT", std::to_string(st.st_size / 2)},
                                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
         // All three kinds of output are asked for at once, so each of them has something to clean
         // up when the read fails halfway.
         const process_result r = decode({"--every-field", "--force", "--video", video,
                                          "--frames", frames, card(), png},
                                         failing);
         EXPECT_TRUE(r.exited && r.status == 1) << r.err;
         // Proves that fields were decoded before the failure. If the decoder had stopped at the
         // start, the tidy folder checked below would say nothing about cleaning up.
         EXPECT_NE(r.out.find("Field 2: parity"), std::string::npos) << "frames were written";
         EXPECT_TRUE(contents(video) == "older\n") << "the old video was written over";
         // Nothing else in the folder: no part of a video, no frames, no folder of them.
         std::vector<std::string> left;
         if (DIR *d = opendir(folder.c_str())) {
             while (const dirent *e = readdir(d))
                 if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                     left.push_back(e->d_name);
             closedir(d);
         }
         EXPECT_EQ(left, std::vector<std::string>{"old.mkv"});
         remove_all({video, folder});
     }},
    {"AFailedForcedDecodeKeepsTheOlderFrames",
     [] {
         // The picture's folder is missing, or the disk fills among the frames: the frames of
         // the run before stay as they were, and nothing of this run is left beside them.
         const std::string folder = temporary("older-frames");
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         const std::string frames = folder + "/fr", png = folder + "/card.png";
         const settings full = {{"LD_PRELOAD", NTSCOPE_FULL_DISK},
                                {"NTSCOPE_TEST_DISK_ROOM", "400000"},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
         // Two causes, a missing folder for the picture and a disk that fills up, are each tried
         // with the plain decode and with --every-field. `arguments[1]` differs between those two
         // modes, which is why the failure messages print it.
         const struct {
             std::vector<std::string> arguments;
             settings changes;
             const char *said;
         } cases[] = {
             {{"--force", "--frames", frames, card(), folder + "/nodir/x.png"}, {}, "nodir/x.png"},
             {{"--force", "--every-field", "--frames", frames, card(), folder + "/nodir/x.png"},
              {},
              "nodir/x.png"},
             {{"--force", "--frames", frames, card(), png}, full, "No space left on device"},
             {{"--force", "--every-field", "--frames", frames, card(), png},
              full,
              "No space left on device"},
         };
         for (const auto &c : cases) {
             ASSERT_EQ(mkdir(frames.c_str(), 0755), 0);
             // Two of these names are ones the decode would write itself and the third is not. The
             // first two show that older pictures are not replaced too early, and the third that
             // the folder is not swapped or emptied as a whole.
             for (const char *name : {"/field-0001.png", "/field-0002.png", "/notes.txt"})
                 std::ofstream(frames + name) << "older " << name << "\n";
             const process_result r = decode(c.arguments, c.changes);
             EXPECT_TRUE(r.exited && r.status == 1) << c.arguments[1] << ": " << r.err;
             EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
             for (const char *name : {"/field-0001.png", "/field-0002.png", "/notes.txt"})
                 EXPECT_EQ(contents(frames + name), std::string("older ") + name + "\n")
                     << c.arguments[1] << " " << c.said;
             EXPECT_EQ(names_in(frames),
                       (std::vector<std::string>{"field-0001.png", "field-0002.png", "notes.txt"}));
             // Looks beside the frames folder as well, where a temporary folder or a half-made
             // picture of the failed run would show.
             EXPECT_EQ(names_in(folder), std::vector<std::string>{"fr"}) << c.said;
             // Each round starts by making the folder anew, and `mkdir` fails when it is still
             // there.
             remove_folder(frames);
         }
         // A run that goes well puts its frames in place of the older ones, and leaves the rest.
         ASSERT_EQ(mkdir(frames.c_str(), 0755), 0);
         std::ofstream(frames + "/field-0001.png") << "older\n";
         std::ofstream(frames + "/notes.txt") << "notes\n";
         const process_result r = decode({"--force", "--frames", frames, card(), png});
         EXPECT_TRUE(r.exited && r.status == 0) << r.err;
         std::vector<uint32_t> pixels;
         int w = 0, h = 0;
         std::string error;
         // The older file held plain text, so being readable as a PNG proves that a real picture
         // took its place.
         EXPECT_TRUE(read_png(frames + "/field-0001.png", &pixels, &w, &h, &error)) << error;
         EXPECT_EQ(contents(frames + "/notes.txt"), "notes\n");
         EXPECT_EQ(names_in(folder), (std::vector<std::string>{"card.png", "fr"}));
         remove_folder(folder);
     }},
    {"SignalsStopTheDecoderWhichRemovesWhatItMade",
     [] {
         // Ctrl-C, SIGTERM and a closed terminal, in the middle of the field pictures and the
         // video: 128 + the signal, and none of the run's files, whole or partial.
         const std::string folder = temporary("signalled-decode");
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         const std::string frames = folder + "/fr", png = folder + "/card.png",
                           video = folder + "/card.mkv";
         for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
             for (const bool every_field : {false, true}) {
                 // No --force is given, so every round depends on the one before having left
                 // nothing behind. The names are cleared at the end of each round, so one failure
                 // does not spread to the next.
                 std::vector<std::string> arguments = {"--frames", frames, card(), png};
                 if (every_field)
                     arguments.insert(arguments.begin(), {"--video", video});
                 const process_result r = decode_signalled(arguments, folder, signal_number);
                 EXPECT_TRUE(r.exited) << strsignal(signal_number) << ": killed by "
                                       << strsignal(r.signal);
                 // The shell's custom for a program ended by a signal: SIGHUP gives 129, SIGINT
                 // 130 and SIGTERM 143. The check on `exited` above shows that the decoder
                 // returned this status itself, after its cleaning up, and was not simply killed.
                 EXPECT_EQ(r.status, 128 + signal_number)
                     << strsignal(signal_number) << (every_field ? ", every field" : "") << "\n"
                     << r.err;
                 EXPECT_NE(r.err.find(std::string("ntscope-decode: ") + strsignal(signal_number) +
                                      " ended the decode"),
                           std::string::npos)
                     << r.err;
                 // The list must be empty, so even the frames folder that the run made for itself
                 // has to be gone.
                 EXPECT_EQ(names_in(folder), std::vector<std::string>{})
                     << strsignal(signal_number) << (every_field ? ", every field" : "");
                 remove_folder(frames);
                 remove_all({png, video});
             }
         remove_all({folder});
     }},
    {"AVideoToAClosedPipeSaysSo",
     [] {
         const std::string png = temporary("closed-pipe.png");
         // The decoder is $0, the card $1 and the picture $2. "--video -" sends the video to
         // standard output, whose reader leaves at once, and pipefail lets the decoder's own
         // status through instead of head's.
         process_options o = program(
             "/bin/bash", {"-c", "set -o pipefail; \"$0\" --video - \"$1\" \"$2\" | head -c 0",
                           NTSCOPE_DECODE, card(), png});
         const process_result r = run_process(o, 60);
         EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status << "\n" << r.err;
         EXPECT_NE(r.err.find("ntscope-decode: standard output closed"), std::string::npos)
             << r.err;
         EXPECT_EQ(kind_of(png), 0u) << "a failed decode leaves no picture";
     }},
    {"TheViewerAtTheLongestIntervalSaysHowLongABlockTakes",
     [] {
         // A sample every 2.147 s: more than the 2 s a live scope may keep silent.
         running_process p = start_process(program(NTSCOPE_VIEWER, {"2147483647"},
                                                   {{"NTSCOPE_SIM_PACE", "realtime"}}));
         std::this_thread::sleep_for(std::chrono::milliseconds(3000));
         // With WNOHANG, `waitid` returns 0 both when the child has ended and when it is still
         // running, and only `si_pid` tells them apart. It must start at 0 for that. WNOWAIT
         // leaves an ended child in place, so that `wait_process` can still collect it.
         siginfo_t info = {};
         const bool running =
             waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == 0;
         // Waiting for the first block is out of the question at over twelve days. SIGKILL also
         // loses anything the viewer still holds in its output buffer, so the line checked below
         // must have been flushed when it was printed.
         kill(p.pid, SIGKILL);
         const process_result r = wait_process(p, 10);
         EXPECT_TRUE(running) << r.err;
         // 500,000 times 2.147483647 s is 1,073,741.8 s, rounded to 1073742. All of standard
         // output is compared, so nothing else may have been printed in the 3 s.
         EXPECT_EQ(r.out, "A block of 500000 samples at 2147483647 ns takes 1073742 s to "
                          "capture\n");
         EXPECT_EQ(r.err.find("no samples"), std::string::npos) << r.err;
     }},
};

// The last argument names each test after its row, so one row can be picked with a filter. Without
// it GoogleTest would number the rows, and a new row in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Reproducers, UserFiles, ::testing::ValuesIn(reproducers),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
