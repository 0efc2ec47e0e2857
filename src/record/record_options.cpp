/*
 * Turns the command line into a record_options and a verdict, and prints the usage text.
 * getopt_long takes the options first, then what remains is read by place: file, interval,
 * duration. Values gather in a local copy that reaches the caller only after the last check, while
 * a refusal leaves its message in *error for the caller to print.
 */
#include "record/record_options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/command_line.h"

namespace {

// Codes from 256 up lie above every character value, so a long-only option cannot be mistaken for
// 'h', ':' or '?' in the switch.
enum record_option_code {
    option_force = 256,
    option_version,
};

const option long_options[] = {
    {"force", no_argument, nullptr, option_force},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// A plain decimal number of seconds ("0.5", "2", "1e2"), without blanks, hexadecimal digits or
// names such as "inf".
bool read_seconds(const char *text, double *seconds) {
    // strtod alone would skip leading blanks and take "0x10" or "nan", so the characters are
    // checked first. Malformed mixes such as "1e" or "2-3" pass here and are caught by the end
    // pointer.
    if (*text == '\0' || std::strspn(text, "0123456789.eE+-") != std::strlen(text))
        return false;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // "1e999" has only allowed characters but overflows to infinity, hence the finite check.
    if (*end != '\0' || !std::isfinite(value) || value <= 0)
        return false;
    *seconds = value;
    return true;
}

} // namespace

void print_record_usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: ntscope-record [OPTION]... OUT.wav|OUT.flac [interval_ns [seconds]]\n"
                 "Records channel A of the oscilloscope every interval_ns (150 when absent) to a\n"
                 "capture file, for the given seconds (as many as its disk holds) or, without\n"
                 "them, until Ctrl-C (SIGINT), SIGTERM or SIGHUP ends the recording, the file\n"
                 "complete.\n"
                 "  --force          replace OUT if it exists already, only by a recording that\n"
                 "                   went well: its duration, or at least one 500000-sample block\n"
                 "  -h, --help       show this help and exit\n"
                 "  --version        show the version and exit\n");
}

record_command parse_record_options(int argc, char *argv[], record_options *options,
                                    std::string *error) {
    // Read apart: a command line refused (or one asking for help) leaves *options as it was.
    record_options parsed;
    optind = 0; // a fresh scan, also when called again
    opterr = 0; // the refusals are worded here
    int c;
    while ((c = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
        switch (c) {
        case option_force:
            parsed.force = true;
            break;
        // Help and version end the scan at once: an unknown option before them is refused, one
        // after them is never seen.
        case 'h':
            return record_help;
        case option_version:
            return record_version;
        default:
            *error = refused_option(c, argv, long_options);
            return record_refused;
        }
    }
    // "--force a.wav 150 2" gives argc 5 and optind 2, so 3 positional arguments.
    const int positional = argc - optind;
    if (positional == 0) {
        *error = "no capture file given";
        return record_refused;
    }
    if (positional > 3) {
        *error = std::string("unexpected argument '") + argv[optind + 3] + "'";
        return record_refused;
    }
    parsed.out = argv[optind];
    if (positional > 1 &&
        (!read_whole_number(argv[optind + 1], &parsed.interval_ns) || parsed.interval_ns <= 0)) {
        *error = std::string("Invalid sample interval '") + argv[optind + 1] +
                 "': expected a positive whole number of nanoseconds, up to 2147483647";
        return record_refused;
    }
    // read_seconds refuses 0, so a duration of 0 can only mean that none was given.
    if (positional > 2 && !read_seconds(argv[optind + 2], &parsed.seconds)) {
        *error = std::string("Invalid duration '") + argv[optind + 2] +
                 "': expected a decimal number of seconds above 0";
        return record_refused;
    }
    *options = parsed;
    return record_run;
}
