// The three programs' command lines. ntscope-decode's and ntscope-record's: a command line
// accepted is written again in its canonical form (every option spelt out with `=`, the files
// after `--`), which must be accepted and read to the same options; one refused leaves the
// options as they were and says what is wrong; help and version leave them too. Their whole
// numbers are checked against a reading of their own (blanks, then an optional sign and digits,
// within 32 bits). The viewer's one argument asks for help or the version exactly when it is
// -h, --help or --version, and prints then and only then.
//
// Input: the program (modulo 3: decode, record, the viewer), then the arguments, each ended by
// a zero byte (at most 16; a last one without its zero byte counts). make_fuzz_seeds writes the
// seeds in fuzz/corpus/command_lines.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/modes.h"
#include "decode/decode_options.h"
#include "fuzz_support.h"
#include "record/record_options.h"

namespace {

constexpr size_t most_arguments = 16;

// argv as a program receives it: writable strings, its name first. getopt_long reorders the
// pointers, not the texts.
struct arguments {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
    explicit arguments(const std::vector<std::string> &given) : texts(given) {
        texts.insert(texts.begin(), "program");
        for (std::string &t : texts)
            pointers.push_back(&t[0]);
        pointers.push_back(nullptr);
    }
    int count() const { return static_cast<int>(texts.size()); }
};

template <typename Mode, size_t N>
const char *name_of(const mode_row<Mode> (&rows)[N], Mode value) {
    for (const mode_row<Mode> &row : rows)
        if (row.value == value)
            return row.name;
    check(false, "a mode that has no row");
    return "";
}

bool same(const decode_options &a, const decode_options &b) {
    return a.capture == b.capture && a.out == b.out && a.frames_dir == b.frames_dir &&
           a.align_counter == b.align_counter && a.force == b.force &&
           a.every_field == b.every_field && a.video == b.video && a.picture == b.picture &&
           a.chroma == b.chroma && a.lock == b.lock && a.interval_ns == b.interval_ns;
}

bool same(const record_options &a, const record_options &b) {
    return a.out == b.out && a.interval_ns == b.interval_ns && a.seconds == b.seconds &&
           a.force == b.force;
}

// A whole number as strtol reads one, and no more: blanks, a sign, digits, the end.
bool whole_number(const std::string &text, int32_t *value) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    if (at == text.size())
        return false;
    int64_t v = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        v = v * 10 + (text[at] - '0');
        if (v > int64_t{INT32_MAX} + 1)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

decode_options untouched_decode_options() {
    decode_options o;
    o.capture = "untouched.flac";
    o.out = "untouched.png";
    o.frames_dir = "untouched";
    o.align_counter = 77;
    o.force = true;
    o.video = "untouched.mkv";
    o.every_field = true;
    o.picture = picture_mode::fit;
    o.chroma = chroma_mode::colour;
    o.lock = lock_tolerant;
    o.interval_ns = 99;
    return o;
}

void fuzz_decode(const std::vector<std::string> &given) {
    arguments a(given);
    decode_options o = untouched_decode_options();
    std::string error;
    const decode_command command = parse_decode_options(a.count(), a.pointers.data(), &o, &error);
    if (command != decode_run) {
        check(same(o, untouched_decode_options()),
              "a command line not run changed the options");
        check(command != decode_refused || !error.empty(), "a refusal says nothing");
        return;
    }
    check(!o.out.empty(), "an accepted command line names no picture");
    check(o.interval_ns >= 0, "an accepted interval below 0");
    check(o.video.empty() || o.every_field, "--video without --every-field");
    // Where every option before `--` is written with its value after `=` (or takes none), each
    // option's last value is what the options hold: the modes by their rows, the numbers as
    // the reading of their own finds them.
    const char *const names[] = {"align", "frames", "force", "every-field", "video", "picture",
                                 "chroma", "lock", "interval", "help", "version"};
    std::vector<std::pair<std::string, std::string>> written; // option, value
    bool plain = true;
    for (const std::string &g : given) {
        if (g == "--")
            break;
        if (g.size() < 2 || g[0] != '-')
            continue;
        const size_t equals = g.find('=');
        if (g.compare(0, 2, "--") != 0 || (equals == std::string::npos && g != "--force" &&
                                           g != "--every-field")) {
            plain = false;
            break;
        }
        if (equals == std::string::npos)
            continue;
        const std::string prefix = g.substr(2, equals - 2);
        std::string option;
        int matches = 0;
        for (const char *name : names) {
            if (prefix == name) {
                option = name;
                matches = 1;
                break;
            }
            if (!prefix.empty() && std::strncmp(name, prefix.c_str(), prefix.size()) == 0) {
                option = name;
                ++matches;
            }
        }
        check(matches == 1, "an accepted command line with an unknown or ambiguous option");
        written.emplace_back(option, g.substr(equals + 1));
    }
    for (size_t k = 0; plain && k < written.size(); ++k) {
        bool last = true;
        for (size_t j = k + 1; j < written.size(); ++j)
            last = last && written[j].first != written[k].first;
        if (!last)
            continue;
        const std::string &option = written[k].first, &value = written[k].second;
        int32_t v = 0;
        if (option == "align")
            check(whole_number(value, &v) && v == o.align_counter, "--align's value was not kept");
        else if (option == "interval")
            check(whole_number(value, &v) && v == o.interval_ns, "--interval's value was not kept");
        else if (option == "frames")
            check(value == o.frames_dir, "--frames' value was not kept");
        else if (option == "video")
            check(value == o.video && o.every_field, "--video's value was not kept");
        else if (option == "picture")
            check(value == name_of(picture_modes, o.picture), "--picture's value was not kept");
        else if (option == "chroma")
            check(value == name_of(chroma_modes, o.chroma), "--chroma's value was not kept");
        else if (option == "lock")
            check(value == name_of(lock_modes, o.lock), "--lock's value was not kept");
    }
    std::vector<std::string> canonical = {
        "--align=" + std::to_string(o.align_counter),
        std::string("--picture=") + name_of(picture_modes, o.picture),
        std::string("--chroma=") + name_of(chroma_modes, o.chroma),
        std::string("--lock=") + name_of(lock_modes, o.lock),
    };
    if (!o.frames_dir.empty())
        canonical.push_back("--frames=" + o.frames_dir);
    if (o.force)
        canonical.push_back("--force");
    if (o.every_field)
        canonical.push_back("--every-field");
    if (!o.video.empty())
        canonical.push_back("--video=" + o.video);
    if (o.interval_ns != 0)
        canonical.push_back("--interval=" + std::to_string(o.interval_ns));
    canonical.insert(canonical.end(), {"--", o.capture, o.out});
    arguments b(canonical);
    decode_options again = untouched_decode_options();
    check(parse_decode_options(b.count(), b.pointers.data(), &again, &error) == decode_run,
          "the canonical form of an accepted command line is refused");
    check(same(again, o), "the canonical form of a command line reads to other options");
}

record_options untouched_record_options() {
    record_options o;
    o.out = "untouched.wav";
    o.interval_ns = 77;
    o.seconds = 0.25;
    o.force = true;
    return o;
}

void fuzz_record(const std::vector<std::string> &given) {
    arguments a(given);
    record_options o = untouched_record_options();
    std::string error;
    const record_command command = parse_record_options(a.count(), a.pointers.data(), &o, &error);
    if (command != record_run) {
        check(same(o, untouched_record_options()),
              "a command line not run changed the options");
        check(command != record_refused || !error.empty(), "a refusal says nothing");
        return;
    }
    check(o.interval_ns > 0, "an accepted interval of 0 ns or below");
    check(o.seconds >= 0, "an accepted duration below 0");
    // The interval, the second file argument, as the reading of its own finds it.
    std::vector<std::string> files;
    for (size_t k = 0, options_end = given.size(); k < given.size(); ++k) {
        if (given[k] == "--" && options_end == given.size()) {
            options_end = k;
            continue;
        }
        if (k > options_end || given[k].empty() || given[k][0] != '-' || given[k] == "-")
            files.push_back(given[k]);
    }
    int32_t v = 0;
    if (files.size() > 1 && whole_number(files[1], &v))
        check(v == o.interval_ns, "the interval read is not the number given");
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%.17g", o.seconds);
    std::vector<std::string> canonical;
    if (o.force)
        canonical.push_back("--force");
    canonical.insert(canonical.end(), {"--", o.out, std::to_string(o.interval_ns)});
    if (o.seconds != 0)
        canonical.push_back(seconds);
    arguments b(canonical);
    record_options again = untouched_record_options();
    check(parse_record_options(b.count(), b.pointers.data(), &again, &error) == record_run,
          "the canonical form of an accepted command line is refused");
    check(same(again, o), "the canonical form of a command line reads to other options");
}

void fuzz_viewer(const std::vector<std::string> &given) {
    const std::string argument = given.empty() ? "" : given[0];
    begin_stdout_capture();
    const bool printed = print_viewer_help_or_version(argument.c_str());
    const std::string out = end_stdout_capture();
    const bool version = argument == "--version";
    const bool help = argument == "--help" || argument == "-h";
    check(printed == (version || help), "help or version taken for another argument, or missed");
    if (version)
        check(out == std::string("ntscope (ntscope) ") + ntscope_version() + "\n",
              "the version is not printed as it is");
    else if (help)
        check(out.compare(0, 15, "usage: ntscope ") == 0, "the help does not start with the usage");
    else
        check(out.empty(), "an interval argument printed something");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<std::string> given;
    for (size_t at = 1; at < size && given.size() < most_arguments;) {
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data + at, 0, size - at));
        const size_t length = end ? static_cast<size_t>(end - (data + at)) : size - at;
        given.emplace_back(reinterpret_cast<const char *>(data + at), length);
        at += length + 1;
    }
    switch (data[0] % 3) {
    case 0: fuzz_decode(given); break;
    case 1: fuzz_record(given); break;
    default: fuzz_viewer(given); break;
    }
    return 0;
}
