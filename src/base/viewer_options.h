// The viewer's command line: long options before the interval, each the same setting as an
// NTSCOPE_* variable and winning over it, and the help text that lists them with the variables,
// the keys and the exit statuses.
#ifndef NTSCOPE_BASE_VIEWER_OPTIONS_H
#define NTSCOPE_BASE_VIEWER_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

enum viewer_exit_status {
    exit_window_closed = 0,
    exit_startup_failed = 1,
    exit_video_failed = 2,
    exit_bad_interval = 3, // the interval, or an option the viewer does not take
    exit_no_oscilloscope = 4,
    exit_bad_setting = 5,
};

// An option and the variable it sets: "--lock tolerant" is NTSCOPE_LOCK=tolerant, read and
// refused as the variable is.
struct viewer_option_row {
    const char *option;   // without its dashes
    const char *variable; // the NTSCOPE_* setting it gives
    const char *value;    // what the help calls its value
};

inline constexpr viewer_option_row viewer_option_rows[] = {
    {"lock", "NTSCOPE_LOCK", "LOCK"},
    {"fields", "NTSCOPE_FIELDS", "FIELDS"},
    {"picture", "NTSCOPE_PICTURE", "PICTURE"},
    {"chroma", "NTSCOPE_CHROMA", "CHROMA"},
    {"status", "NTSCOPE_STATUS", "STATUS"},
    {"record", "NTSCOPE_RECORD", "FILE"},
    {"record-force", "NTSCOPE_RECORD_FORCE", "YES"},
};

// For a real source on the scope's input, which is unterminated, noisy and offset: the tolerant
// lock, every field, the fitted picture, and colour where the interval carries it (the trap
// where it does not). Each option given beside it wins over its choice.
inline constexpr char real_source_option[] = "real-source";

enum class viewer_command { run, help, version, refused };

struct viewer_command_line {
    // The interval's argument as given; empty when there is none. What follows it is ignored.
    std::string interval;
    bool has_interval = false;
    // The settings the options give, a variable and its value each, in the order given.
    std::vector<std::pair<std::string, std::string>> given;
    bool real_source = false;
    std::string error; // why the command line was refused
};

// Reads options up to the first argument that is not one, which is the interval: an argument
// starting with two dashes and a letter is an option (--lock tolerant or --lock=tolerant),
// anything else ("-1", "150abc") the interval; "--" ends the options. Help and version are
// taken wherever they stand before the interval.
viewer_command read_viewer_command_line(int argc, char *argv[], viewer_command_line *line);

// The option that gave variable on this run's command line ("--lock"), or nullptr.
const char *option_of_setting(const viewer_command_line &line, const std::string &variable);

// The usage, options, settings, keys and exit statuses on standard output.
void print_viewer_help();

#endif
