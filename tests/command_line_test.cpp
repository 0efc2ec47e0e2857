// The capture tools' command lines, read as getopt_long reads them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/modes.h"
#include "base/setting_names.h"
#include "base/viewer_options.h"
#include "files/file_ending.h"
#include "decode/decode_options.h"
#include "pipeline/video_container.h"
#include "record/record_options.h"

namespace {

// argv as the programs receive it: writable strings, the program's name first.
struct arguments {
    // Owns the characters that pointers refers to. Nothing may be added, removed or lengthened
    // here after the constructor, since that could move a string and leave its pointer dangling.
    std::vector<std::string> texts;
    // Has the shape of argv: one writable char * for each text, then a null. A copy of this struct
    // would still point into the strings of the struct it was copied from, so each test builds its
    // own and uses it in place.
    std::vector<char *> pointers;
    // Takes the list by value, so that a case's own strings stay as they are whatever a parser
    // does to these.
    explicit arguments(std::vector<std::string> given) : texts(std::move(given)) {
        // The name goes in before any address is taken: inserting at the front shifts every string
        // and may reallocate the vector.
        texts.insert(texts.begin(), "program");
        // By reference, because the address must be that of the stored string and not of a loop
        // copy that dies with the iteration.
        for (std::string &t : texts)
            pointers.push_back(&t[0]);
        // C promises that argv[argc] is null, and a parser may rely on it to find the end.
        pointers.push_back(nullptr);
    }
    // Counts the texts and so leaves out the closing null: for {"c.wav"} there are two texts and
    // three pointers, and argc is 2.
    int count() const { return static_cast<int>(texts.size()); }
};

// Without a second file name the output is derived from the capture's: c.wav gives c.png, while
// dir.d/capture has no ending of its own (the dot belongs to the folder) and gives
// dir.d/capture.png. After "--" even "--align" is a file name. "--al" is accepted as a shortened
// "--align", as getopt_long allows where the prefix is unambiguous.
TEST(DecodeOptions, OptionsAnywhereInEitherFormAndFilesAfterTheDoubleDash) {
    const struct {
        std::vector<std::string> given;
        std::string capture, out, frames;
        // The counter may be negative, as in "--align=-3"; cases that do not give the option
        // expect 0.
        int32_t align;
        bool force;
    } cases[] = {
        {{"c.wav"}, "c.wav", "c.png", "", 0, false},
        {{"dir.d/capture"}, "dir.d/capture", "dir.d/capture.png", "", 0, false},
        {{"--align", "1", "c.flac", "o.png"}, "c.flac", "o.png", "", 1, false},
        {{"--align=-3", "c.flac"}, "c.flac", "c.png", "", -3, false},
        {{"c.wav", "o.png", "--force", "--frames=f"}, "c.wav", "o.png", "f", 0, true},
        {{"c.wav", "--frames", "f", "o.png"}, "c.wav", "o.png", "f", 0, false},
        {{"--", "--align"}, "--align", "--align.png", "", 0, false},
        {{"--force", "--", "-c.wav", "-o.png"}, "-c.wav", "-o.png", "", 0, true},
        {{"--al", "2", "c.wav"}, "c.wav", "c.png", "", 2, false},
    };
    for (const auto &c : cases) {
        // Built anew for each case: GNU getopt_long may reorder the argv it is given, moving file
        // names behind the options.
        arguments a(c.given);
        decode_options o;
        std::string error;
        // A refusal here ends the whole test, since the fields compared below would say nothing
        // about a command line that was not accepted. Every case has at least one argument, so
        // given[0] exists for the message.
        ASSERT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), decode_run)
            << c.given[0] << ": " << error;
        EXPECT_EQ(o.capture, c.capture);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.frames_dir, c.frames);
        EXPECT_EQ(o.align_counter, c.align);
        EXPECT_EQ(o.force, c.force);
    }
}

// The two options are independent: giving one leaves the other at its default, samples or keep,
// and they may come in either order, before or after the file.
TEST(DecodeOptions, PictureAndChromaModes) {
    const struct {
        std::vector<std::string> given;
        picture_mode picture;
        chroma_mode chroma;
    } cases[] = {
        {{"c.wav"}, picture_mode::samples, chroma_mode::keep},
        {{"--picture", "fit", "c.wav"}, picture_mode::fit, chroma_mode::keep},
        {{"c.wav", "--chroma=trap"}, picture_mode::samples, chroma_mode::trap},
        {{"--chroma", "colour", "--picture=samples", "c.wav"}, picture_mode::samples,
         chroma_mode::colour},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        std::string error;
        ASSERT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), decode_run)
            << error;
        EXPECT_EQ(o.picture, c.picture);
        EXPECT_EQ(o.chroma, c.chroma);
    }
}

// Leaving the option out and naming exact must come to the same lock.
TEST(DecodeOptions, Lock) {
    const struct {
        std::vector<std::string> given;
        lock_kind lock;
    } cases[] = {
        {{"c.wav"}, lock_exact},
        {{"--lock", "tolerant", "c.wav"}, lock_tolerant},
        {{"c.wav", "--lock=exact"}, lock_exact},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        std::string error;
        ASSERT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), decode_run)
            << error;
        EXPECT_EQ(o.lock, c.lock);
    }
}

// Messages are compared whole, so a change of wording in the parser has to be made here too. A
// number too large for the counter, 99999999999, gets the same message as text that is no number.
// Help and version are honoured on either side of the file name and leave the error empty.
TEST(DecodeOptions, HelpVersionAndRefusalsNamingWhatIsWrong) {
    const struct {
        std::vector<std::string> given;
        decode_command command;
        std::string error;
    } cases[] = {
        {{"--help"}, decode_help, ""},
        {{"c.wav", "-h"}, decode_help, ""},
        {{"--version", "c.wav"}, decode_version, ""},
        {{}, decode_refused, "no capture file given"},
        {{"--frob", "c.wav"}, decode_refused, "unknown option '--frob'"},
        {{"-x", "c.wav"}, decode_refused, "unknown option '-x'"},
        {{"c.wav", "--align"}, decode_refused, "option '--align' needs a value"},
        {{"--align", "x", "c.wav"}, decode_refused, "--align takes a whole number, not 'x'"},
        {{"--align=99999999999", "c.wav"}, decode_refused,
         "--align takes a whole number, not '99999999999'"},
        {{"--force=yes", "c.wav"}, decode_refused, "option '--force' takes no value"},
        {{"c.wav", "o.png", "more"}, decode_refused, "unexpected argument 'more'"},
        {{"--picture", "fitted", "c.wav"}, decode_refused,
         "--picture takes samples or fit, not 'fitted'"},
        {{"--chroma=color", "c.wav"}, decode_refused,
         "--chroma takes keep, trap or colour, not 'color'"},
        {{"--lock", "loose", "c.wav"}, decode_refused, "--lock takes exact or tolerant, not 'loose'"},
        {{"c.wav", "--lock"}, decode_refused, "option '--lock' needs a value"},
        {{"--frames", "", "c.wav"}, decode_refused, "--frames takes the name of a folder, not ''"},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        // The four fields are set to values other than the defaults the tests above expect, so
        // both a reset and a half-finished parse would show. With "c.wav o.png more", for
        // instance, the capture is read before the surplus argument is met, yet "kept.wav" must
        // remain.
        o.capture = "kept.wav";
        o.align_counter = 5;
        o.force = true;
        o.lock = lock_tolerant;
        std::string error;
        // The message leaves out given[0], unlike the accepting test's, because one of these cases
        // has no arguments at all.
        EXPECT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), c.command)
            << error;
        EXPECT_EQ(error, c.error);
        // Nothing is run: the options are left as they were.
        EXPECT_EQ(o.capture, "kept.wav") << error;
        // Covers the refused values of --align itself: neither 'x' nor the oversized number may
        // reach the field.
        EXPECT_EQ(o.align_counter, 5) << error;
        EXPECT_TRUE(o.force) << error;
        EXPECT_EQ(o.lock, lock_tolerant) << error;
    }
}

// The words that are not options are read by position: file, interval in nanoseconds, duration in
// seconds. "r.flac --force 1000" shows that an option between them does not count as a position.
// 2147483647 is the largest interval an int32_t holds and must be accepted.
TEST(RecordOptions, FileIntervalAndDurationWithOptionsAnywhere) {
    const struct {
        std::vector<std::string> given;
        std::string out;
        int32_t interval;
        // 0 stands for a duration that was not given; a 0 typed by the user is refused in the test
        // below.
        double seconds;
        bool force;
    } cases[] = {
        {{"r.wav"}, "r.wav", 150, 0, false},
        {{"r.flac", "75", "0.5"}, "r.flac", 75, 0.5, false},
        {{"r.flac", "--force", "1000"}, "r.flac", 1000, 0, true},
        {{"--", "-r.wav", "2147483647", "3600"}, "-r.wav", 2147483647, 3600, false},
        {{"r.wav", "150", "1e2"}, "r.wav", 150, 100, false},
        // As long as the disk holds: a VHS tape's six hours.
        {{"r.flac", "150", "21600"}, "r.flac", 150, 21600, false},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        record_options o;
        std::string error;
        ASSERT_EQ(parse_record_options(a.count(), a.pointers.data(), &o, &error), record_run)
            << c.given[0] << ": " << error;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.interval_ns, c.interval);
        // Exact comparison of doubles is sound here, as 0, 0.5, 100, 3600 and 21600 all have exact
        // binary forms.
        EXPECT_EQ(o.seconds, c.seconds);
        EXPECT_EQ(o.force, c.force);
    }
}

// "-5" is refused as an unknown option before it can be taken for a negative interval. 2147483648
// is one past the largest int32_t and must not wrap. "0x1p3" and "inf" are forms that strtod would
// accept, so the duration needs a stricter check than a successful conversion.
TEST(RecordOptions, HelpVersionAndRefusalsNamingWhatIsWrong) {
    // Starts with the closing quote of the value: a case appends it to its own beginning, so
    // "Invalid sample interval '0" and this make one full message.
    const std::string bad_interval = "': expected a positive whole number of nanoseconds, up to "
                                     "2147483647";
    const std::string bad_duration = "': expected a decimal number of seconds above 0";
    const struct {
        std::vector<std::string> given;
        record_command command;
        std::string error;
    } cases[] = {
        {{"-h"}, record_help, ""},
        {{"r.wav", "--version"}, record_version, ""},
        {{}, record_refused, "no capture file given"},
        {{"--frob", "r.wav"}, record_refused, "unknown option '--frob'"},
        {{"r.wav", "-5"}, record_refused, "unknown option '-5'"},
        {{"r.wav", "abc"}, record_refused, "Invalid sample interval 'abc" + bad_interval},
        {{"r.wav", "150abc"}, record_refused, "Invalid sample interval '150abc" + bad_interval},
        {{"r.wav", "0"}, record_refused, "Invalid sample interval '0" + bad_interval},
        {{"r.wav", "2147483648"}, record_refused,
         "Invalid sample interval '2147483648" + bad_interval},
        {{"r.wav", "150", "0"}, record_refused, "Invalid duration '0" + bad_duration},
        {{"r.wav", "150", "2x"}, record_refused, "Invalid duration '2x" + bad_duration},
        {{"r.wav", "150", "0x1p3"}, record_refused, "Invalid duration '0x1p3" + bad_duration},
        {{"r.wav", "150", "inf"}, record_refused, "Invalid duration 'inf" + bad_duration},
        {{"r.wav", "150", "1", "x"}, record_refused, "unexpected argument 'x'"},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        record_options o;
        // None of these is what a plain "r.wav" yields (150 ns, 0 s, no force), so a parser that
        // stored defaults or early arguments before refusing would be caught. In "r.wav 150 2x"
        // the file and the interval are good, but must still not be stored.
        o.out = "kept.wav";
        o.interval_ns = 77;
        o.seconds = 2;
        o.force = true;
        std::string error;
        EXPECT_EQ(parse_record_options(a.count(), a.pointers.data(), &o, &error), c.command)
            << error;
        EXPECT_EQ(error, c.error);
        // Nothing is run: the options are left as they were.
        EXPECT_EQ(o.out, "kept.wav") << error;
        EXPECT_EQ(o.interval_ns, 77) << error;
        EXPECT_EQ(o.seconds, 2) << error;
        EXPECT_TRUE(o.force) << error;
    }
}

// Each table's rows: distinct names that read back as their own distinct values and as nothing
// else (the names are exact: "EXACT" is none of them), and descriptions that fit the help texts.
template <typename Mode, size_t N>
void check_mode_rows(const char *table, const mode_row<Mode> (&rows)[N]) {
    // Adds the table's name to each failure below, as the same lines run for several tables.
    SCOPED_TRACE(table);
    // Collected over the loop and compared with N after it: a repeated name or value makes its set
    // smaller than the table.
    std::set<std::string> names;
    std::set<Mode> values;
    for (const mode_row<Mode> &row : rows) {
        names.insert(row.name);
        values.insert(row.value);
        // Starts from the value of the row mirrored about the table's middle. In a table of two,
        // row 0 starts with row 1's value, so a read_mode that returned true without storing
        // anything would fail. The index is &row - rows, which needs the loop to go by reference.
        Mode read = rows[N - 1 - (&row - rows)].value;
        // ASSERT returns from this helper alone, so the calling test goes on to its next table.
        ASSERT_TRUE(read_mode(rows, row.name, &read)) << row.name;
        EXPECT_EQ(read, row.value) << row.name;
        std::string capitals = row.name;
        for (char &c : capitals)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A name with no lower-case letters equals its capitals and would rightly be read, so it
        // is left out of this check.
        if (capitals != row.name) {
            EXPECT_FALSE(read_mode(rows, capitals.c_str(), &read)) << capitals;
        }
        // The name must match to its end: "exact " with a space after it is not "exact".
        EXPECT_FALSE(read_mode(rows, (std::string(row.name) + " ").c_str(), &read));
        EXPECT_EQ(read, row.value) << "a refused name leaves the mode as it was";
        // The help text pads names to ten columns, so eight characters leave at least two spaces
        // before the description. "tolerant" is exactly eight.
        EXPECT_LE(std::string(row.name).size(), 8u) << row.name;
        EXPECT_GT(std::string(row.description).size(), 0u) << row.name;
        // A help line has six spaces, ten columns of name and then the description: 6 + 10 + 64
        // makes 80 columns.
        EXPECT_LE(std::string(row.description).size(), 64u) << row.description;
    }
    EXPECT_EQ(names.size(), N);
    EXPECT_EQ(values.size(), N);
    Mode untouched = rows[0].value;
    EXPECT_FALSE(read_mode(rows, "", &untouched));
}

TEST(Modes, EveryRowReadsBackAsItsValueAndNothingElseDoes) {
    check_mode_rows("locks", lock_modes);
    check_mode_rows("pictures", picture_modes);
    check_mode_rows("chroma", chroma_modes);
    check_mode_rows("fields", fields_modes);
    check_mode_rows("video containers", video_containers);
    // The order of the rows carries meaning: the README test below takes each table's first row as
    // the default, and the decode tests expect exact, samples and keep when no option is given. A
    // new mode therefore must not go in front.
    EXPECT_EQ(lock_modes[0].value, lock_exact);
    EXPECT_EQ(picture_modes[0].value, picture_mode::samples);
    EXPECT_EQ(chroma_modes[0].value, chroma_mode::keep);
    EXPECT_EQ(fields_modes[0].value, fields_block);
}

// Commas separate the names up to the last two, which are joined by "or" with no comma before it.
// The command-line refusals above expect the same form, as in "keep, trap or colour".
TEST(Modes, ListedAsMessagesAndHelpTextsSayThem) {
    EXPECT_EQ(names_listed({"a"}), "a");
    EXPECT_EQ(names_listed({"a", "b"}), "a or b");
    EXPECT_EQ(names_listed({"a", "b", "c", "d"}), "a, b, c or d");
    EXPECT_EQ(accepted_modes(chroma_modes), "keep, trap or colour");
    // Each row becomes one line ending in a newline, its name padded to ten characters so that the
    // descriptions line up: five spaces after "exact", two after "tolerant".
    EXPECT_EQ(listed_modes(lock_modes),
              std::string("      exact     ") + lock_modes[0].description + "\n" +
                  "      tolerant  " + lock_modes[1].description + "\n");
}

// The README's table of the viewer's settings names each row of the mode's table, in order, with
// the first as the default.
TEST(Modes, TheReadmeListsEverySettingsRowsWithTheFirstAsDefault) {
    std::vector<std::string> readme;
    {
        std::ifstream in(NTSCOPE_README);
        for (std::string line; std::getline(in, line);)
            readme.push_back(line);
    }
    // A file that cannot be opened yields no lines, so a wrong path is reported here with its name
    // and not as a missing table row further down.
    ASSERT_FALSE(readme.empty()) << NTSCOPE_README;
    // A generic lambda, because each table is an array of its own type and length.
    const auto names_of = [](const auto &rows) {
        std::vector<std::string> names;
        for (const auto &row : rows)
            names.push_back(row.name);
        return names;
    };
    const struct {
        const char *variable;
        std::vector<std::string> names;
    } settings[] = {
        {"NTSCOPE_LOCK", names_of(lock_modes)},
        {"NTSCOPE_PICTURE", names_of(picture_modes)},
        {"NTSCOPE_CHROMA", names_of(chroma_modes)},
        {"NTSCOPE_FIELDS", names_of(fields_modes)},
    };
    // | `NTSCOPE_LOCK` | `exact` (what it is); `tolerant` (what it is) | `exact` |
    const std::regex named_value("`([^`]+)` \\(");
    for (const auto &setting : settings) {
        SCOPED_TRACE(setting.variable);
        // Includes the closing backquote and the bar, so that a variable whose name merely begins
        // with this one is not matched.
        const std::string start = std::string("| `") + setting.variable + "` | ";
        // Points into readme, which is not changed any more, so the pointer stays valid.
        const std::string *row = nullptr;
        for (const std::string &line : readme)
            if (line.rfind(start, 0) == 0)
                row = &line;
        ASSERT_NE(row, nullptr);
        // The columns between the bars: the variable, its values, its default.
        std::vector<std::string> columns;
        // Starts at 1 to step over the leading bar, and ends a column at each later one: "| a | b
        // | c |" gives " a ", " b " and " c ", spaces kept. A bar inside a description would split
        // its column and fail the count of three below.
        for (size_t from = 1, bar; (bar = row->find('|', from)) != std::string::npos; from = bar + 1)
            columns.push_back(row->substr(from, bar - from));
        ASSERT_EQ(columns.size(), 3u) << *row;
        std::vector<std::string> listed;
        // Takes the backquoted names that are followed by " (", so a quoted word elsewhere in a
        // description is not counted as a value. The default-constructed iterator marks the end.
        for (std::sregex_iterator m(columns[1].begin(), columns[1].end(), named_value), end;
             m != end; ++m)
            listed.push_back((*m)[1]);
        // Comparing vectors checks the order as well as the names.
        EXPECT_EQ(listed, setting.names) << *row;
        EXPECT_EQ(columns[2], " `" + setting.names[0] + "` ") << *row;
    }
}

// The viewer's command line: options up to the interval, the interval, and nothing read after.
TEST(ViewerOptions, ReadUpToTheIntervalInEitherForm) {
    using settings = std::vector<std::pair<std::string, std::string>>;
    // The first word that is not an option is the interval and ends the reading, so "75 --lock x
    // --help" sets nothing and shows no help. "-1" and "---lock" count as intervals too, left for
    // later code to judge. An option that needs a value takes the next word whatever it looks
    // like: "--record --lock" records to a file called "--lock".
    const struct {
        std::vector<std::string> given;
        bool has_interval;
        std::string interval;
        // The settings by variable name, in the order in which their options were given.
        settings set;
        bool real_source;
    } cases[] = {
        {{}, false, "", {}, false},
        {{"75"}, true, "75", {}, false},
        {{"-1"}, true, "-1", {}, false},
        {{"75", "--lock", "x", "--help"}, true, "75", {}, false},
        {{"--lock", "tolerant", "--fields=every", "--picture", "fit", "--chroma", "colour",
          "--status", "window", "--record", "tape.flac", "75"},
         true,
         "75",
         {{"NTSCOPE_LOCK", "tolerant"},
          {"NTSCOPE_FIELDS", "every"},
          {"NTSCOPE_PICTURE", "fit"},
          {"NTSCOPE_CHROMA", "colour"},
          {"NTSCOPE_STATUS", "window"},
          {"NTSCOPE_RECORD", "tape.flac"}},
         false},
        {{"--real-source", "--lock=", "--", "--lock"}, true, "--lock", {{"NTSCOPE_LOCK", ""}}, true},
        {{"--record", "--lock"}, false, "", {{"NTSCOPE_RECORD", "--lock"}}, false},
        {{"---lock", "x"}, true, "---lock", {}, false},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        viewer_command_line line;
        // Shows the parser's error and not given[0], because the first case has no arguments.
        ASSERT_EQ(read_viewer_command_line(a.count(), a.pointers.data(), &line), viewer_command::run)
            << line.error;
        EXPECT_EQ(line.has_interval, c.has_interval);
        EXPECT_EQ(line.interval, c.interval);
        EXPECT_EQ(line.given, c.set);
        EXPECT_EQ(line.real_source, c.real_source);
        EXPECT_EQ(line.error, "");
    }
}

// Reading stops at the first word that decides the outcome, so "--version --frob" is a request for
// the version and the unknown option is not reached. Names must be whole and in the right case:
// "--loc" is refused here, although decode takes the shortened "--al".
TEST(ViewerOptions, HelpVersionAndRefusalsBeforeTheInterval) {
    const struct {
        std::vector<std::string> given;
        viewer_command command;
        std::string error;
    } cases[] = {
        {{"--help"}, viewer_command::help, ""},
        {{"--lock", "exact", "-h", "75"}, viewer_command::help, ""},
        {{"--version", "--frob"}, viewer_command::version, ""},
        {{"--frob"}, viewer_command::refused, "unknown option '--frob'"},
        {{"--Lock", "exact"}, viewer_command::refused, "unknown option '--Lock'"},
        {{"--loc", "exact"}, viewer_command::refused, "unknown option '--loc'"},
        {{"--lock"}, viewer_command::refused, "option '--lock' needs a value"},
        {{"--real-source=1"}, viewer_command::refused, "option '--real-source' takes no value"},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        viewer_command_line line;
        // Preset so that any write to the interval shows; in the case with "-h 75" the 75 comes
        // after the deciding word and must not replace it.
        line.interval = "kept";
        EXPECT_EQ(read_viewer_command_line(a.count(), a.pointers.data(), &line), c.command)
            << c.given[0];
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.interval, "kept") << "nothing else is read";
    }
}

// Each option row gives a setting of the one list, and no two give the same.
TEST(ViewerOptions, EachRowGivesAKnownSettingOfItsOwn) {
    // Sets again, so that sizes equal to the number of rows prove that no variable or option is
    // repeated.
    std::set<std::string> variables, options;
    for (const viewer_option_row &row : viewer_option_rows) {
        EXPECT_TRUE(is_setting_name(row.variable)) << row.variable;
        variables.insert(row.variable);
        options.insert(row.option);
    }
    EXPECT_EQ(variables.size(), std::size(viewer_option_rows));
    EXPECT_EQ(options.size(), std::size(viewer_option_rows));
    // --real-source takes no value and is reported by a flag of its own, so it must stay out of
    // the rows, which each pair an option with a variable.
    EXPECT_EQ(options.count(real_source_option), 0u);
}

// Covers one letter missing, added or replaced, two neighbours swapped (LCOK), and wrong case.
// NTSCOPE_LK lacks two letters of NTSCOPE_LOCK and is already too far off. A correct name such as
// NTSCOPE_LOCK gets no suggestion, nor does an unrelated one such as DISPLAY.
TEST(SettingNames, AMisspellingIsTakenForTheNearestSetting) {
    const struct {
        const char *name, *meant;
    } cases[] = {
        {"NTSCOPE_FIELD", "NTSCOPE_FIELDS"},
        {"NTSCOPE_SIM_SORCE", "NTSCOPE_SIM_SOURCE"},
        {"NTSCOPE_SIM_SORUCE", "NTSCOPE_SIM_SOURCE"},
        {"NTSCOPE_LOC", "NTSCOPE_LOCK"},
        {"NTSCOPE_LCOK", "NTSCOPE_LOCK"},
        {"ntscope_lock", "NTSCOPE_LOCK"},
        {"NTSCOPE_SIM_WOW_MS", "NTSCOPE_SIM_WOW_US"},
        {"NTSCOPE_CHROMAS", "NTSCOPE_CHROMA"},
        {"NTSCOP_STATUS", "NTSCOPE_STATUS"},
        {"NTSCOPE_LOCK", ""},
        {"NTSCOPE_SIM_HUM_HZ", ""},
        {"NTSCOPE_LK", ""},
        {"NTSCOPE_TEST_DISK_ROOM", ""},
        {"NTSCOPE_SIM_", ""},
        {"DISPLAY", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(misspelt_setting(c.name), c.meant) << c.name;
}

// The one list holds every NTSCOPE_* variable that the viewer and the simulated scope read.
TEST(SettingNames, TheListHoldsEverySettingTheSourcesRead) {
    // Matches a whole string literal. The last character may not be an underscore, so a bare
    // prefix such as "NTSCOPE_SIM_" is not taken for a setting.
    const std::regex named("\"(NTSCOPE_[A-Z0-9_]*[A-Z0-9])\"");
    std::set<std::string> read;
    // directory_iterator does not go into subfolders, so a new source folder that reads settings
    // has to be added to this list. A folder that does not exist throws, which fails the test.
    for (const char *folder : {"src/app", "src/base", "src/record", "platform/ps2000/sim"})
        for (const auto &entry : std::filesystem::directory_iterator(
                 std::filesystem::path(NTSCOPE_SOURCE_DIR) / folder)) {
            std::ifstream in(entry.path());
            // The extra parentheses round the first argument keep this from being parsed as the
            // declaration of a function.
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m)
                read.insert((*m)[1]);
        }
    // Without a lower bound the loop below would pass on an empty set, having checked nothing.
    EXPECT_GE(read.size(), 20u) << "the sources were not read";
    for (const std::string &name : read)
        EXPECT_TRUE(is_setting_name(name)) << name << " is read but not listed";
}

// One rule for every file name whose ending chooses what is written: the captures' .wav and
// .flac, the videos' .mkv and .mp4.
TEST(FileEnding, AnyCaseOfTheEndingAfterANameCounts) {
    // The ending needs a name before it within the last part of the path: ".flac" and "dir/.FLAC"
    // have none. It must also be the very end, so "a.flac.wav" is not a .flac, and a trailing
    // space is enough to spoil "card.flac ".
    const struct {
        const char *path, *ending;
        bool has;
    } cases[] = {
        {"card.flac", ".flac", true},
        {"CARD.FLAC", ".flac", true},
        {"dir/Card.Flac", ".flac", true},
        {"out.MKV", ".mkv", true},
        {"OUT.Mp4", ".mp4", true},
        {"a.wav", ".wav", true},
        {"a.flac.wav", ".flac", false},
        {"card.flac ", ".flac", false},
        {"cardflac", ".flac", false},
        {".flac", ".flac", false},
        {"dir/.FLAC", ".flac", false},
        {"", ".wav", false},
        {"x.mkvx", ".mkv", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(has_ending(c.path, c.ending), c.has) << c.path << " " << c.ending;
}

// The file's own ending decides and not the folder's: "dir.mp4/Card.Mkv" is Matroska. A single
// dash is matched whole, so "--" is refused like any name without a known ending.
TEST(VideoContainer, ChosenByTheNamesEndingInAnyCaseOrDashForStandardOutput) {
    const struct {
        const char *name;
        bool chosen;
        // Compared for accepted names alone; in the refused rows it merely fills the column.
        video_container container;
    } cases[] = {
        {"card.mkv", true, video_container::matroska_ffv1},
        {"OUT.MKV", true, video_container::matroska_ffv1},
        {"dir.mp4/Card.Mkv", true, video_container::matroska_ffv1},
        {"card.mp4", true, video_container::mp4_h264},
        {"CARD.MP4", true, video_container::mp4_h264},
        {"-", true, video_container::yuv4mpeg},
        {"card.avi", false, video_container::yuv4mpeg},
        {".mkv", false, video_container::yuv4mpeg},
        {"videos/.MP4", false, video_container::yuv4mpeg},
        {"card.mkv.part", false, video_container::yuv4mpeg},
        {"--", false, video_container::yuv4mpeg},
        {"mkv", false, video_container::yuv4mpeg},
    };
    for (const auto &c : cases) {
        video_container container = video_container::yuv4mpeg;
        std::string error;
        EXPECT_EQ(video_container_of(c.name, &container, &error), c.chosen) << c.name;
        if (c.chosen) {
            EXPECT_EQ(container, c.container) << c.name;
            EXPECT_EQ(error, "") << c.name;
        } else {
            // The name is quoted exactly as given, without changing its case or cutting its
            // folder: 'videos/.MP4' appears in full.
            EXPECT_EQ(error, std::string("--video '") + c.name +
                                 "': the name must end in .mkv (FFV1, lossless) or .mp4 "
                                 "(H.264), or be - (YUV4MPEG2 on standard output)");
        }
    }
}

} // namespace
