/*
 * Turns argv into a list of variable and value pairs plus an optional interval, and prints the
 * help. Options are looked up in viewer_option_rows, so parsing and option_of_setting share one
 * table. Values are carried as text and not checked here, nor is the interval. Parsing stops at
 * the first help, version or error, and otherwise at the first argument that is not an option.
 */
#include "base/viewer_options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/modes.h"
#include "base/setting_names.h"

namespace {

// Matches the whole name exactly, without its dashes, so an abbreviation such as "loc" finds no
// row; nullptr is what makes an option unknown.
const viewer_option_row *row_of(const std::string &option) {
    for (const viewer_option_row &row : viewer_option_rows)
        if (option == row.option)
            return &row;
    return nullptr;
}

// "--x..." with a letter after the dashes: "-1", "--" and "---" are not options.
bool is_option(const char *argument) {
    return std::strncmp(argument, "--", 2) == 0 &&
           std::isalpha(static_cast<unsigned char>(argument[2]));
}

} // namespace

viewer_command read_viewer_command_line(int argc, char *argv[], viewer_command_line *line) {
    // Filled apart and copied to *line only at the end: help and version leave *line as it was,
    // and a refusal changes only its error.
    viewer_command_line read;
    int k = 1;
    for (; k < argc; ++k) {
        const char *argument = argv[k];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
            return viewer_command::help;
        if (std::strcmp(argument, "--version") == 0)
            return viewer_command::version;
        // Stepping over the dashes makes the next argument the interval even if it starts like an
        // option.
        if (std::strcmp(argument, "--") == 0) {
            ++k;
            break;
        }
        if (!is_option(argument))
            break;
        // Only the first equals sign splits the argument, so "--record=a=b.wav" gives the name
        // "record" and the value "a=b.wav".
        const char *equals = std::strchr(argument, '=');
        const std::string name = equals ? std::string(argument + 2, equals) : argument + 2;
        // Tested before the table is searched, since this option has no row and sets no single
        // variable.
        if (name == real_source_option) {
            if (equals) {
                line->error = "option '--" + name + "' takes no value";
                return viewer_command::refused;
            }
            read.real_source = true;
            continue;
        }
        const viewer_option_row *row = row_of(name);
        if (!row) {
            line->error = "unknown option '--" + name + "'";
            return viewer_command::refused;
        }
        // Only a missing argument counts as no value: "--lock=" passes with an empty one, and
        // "--lock --help" takes "--help" as the lock's value.
        if (!equals && k + 1 == argc) {
            line->error = "option '--" + name + "' needs a value";
            return viewer_command::refused;
        }
        // k moves on only when the value is an argument of its own, so the loop's next step lands
        // past it. An option given twice is kept twice, in order.
        read.given.emplace_back(row->variable, equals ? equals + 1 : argv[++k]);
    }
    if (k < argc) {
        read.interval = argv[k];
        read.has_interval = true;
    }
    *line = read;
    return viewer_command::run;
}

// The result is the table's own string, "lock" for NTSCOPE_LOCK, so it stays valid after line is
// gone. A variable set only in the environment gives nullptr.
const char *option_of_setting(const viewer_command_line &line, const std::string &variable) {
    for (const auto &given : line.given)
        if (given.first == variable)
            for (const viewer_option_row &row : viewer_option_rows)
                if (variable == row.variable)
                    return row.option;
    return nullptr;
}

// The arguments follow the text's order, a name and a list for each of four mode tables; the first
// row's name is printed as the choice when unset. The strings from listed_modes last until printf
// returns, which is long enough for their c_str pointers.
void print_viewer_help() {
    std::printf(
        "usage: ntscope [OPTION]... [interval_ns]\n"
        "Shows the NTSC composite video signal on channel A of the oscilloscope, sampled\n"
        "every interval_ns nanoseconds (150 when absent), in an 800x600 window. The\n"
        "options come before the interval; what follows the interval is ignored.\n"
        "\n"
        "Each option gives the setting of the environment variable beside it, and wins\n"
        "over that variable:\n"
        "  --lock LOCK        NTSCOPE_LOCK     how fields are found, %s when unset:\n"
        "%s"
        "  --fields FIELDS    NTSCOPE_FIELDS   the fields shown, %s when unset:\n"
        "%s"
        "  --picture PICTURE  NTSCOPE_PICTURE  each field's picture, %s when unset:\n"
        "%s"
        "  --chroma CHROMA    NTSCOPE_CHROMA   the subcarrier in it, %s when unset:\n"
        "%s"
        "  --status STATUS    NTSCOPE_STATUS   1: a status line each second, on stderr;\n"
        "                                      window: in the band below the picture\n"
        "  --record FILE      NTSCOPE_RECORD   the every-field run's values into FILE\n"
        "  --record-force YES NTSCOPE_RECORD_FORCE  yes: an existing FILE is replaced\n"
        "                                      by a whole recording; no when unset\n"
        "  --real-source      for a real source (the scope's input is unterminated: no\n"
        "                     75 ohm load, so the exact lock finds nothing):\n"
        "                     --lock tolerant --fields every --picture fit, and\n"
        "                     --chroma colour at 100 ns or less, trap beyond; an option\n"
        "                     given beside it wins over its choice\n"
        "  -h, --help         show this help and exit\n"
        "  --version          show the version and exit\n"
        "\n"
        "Keys:\n"
        "  Up / Down          brighten / darken\n"
        "  Left / Right       switch the line alignment\n"
        "\n"
        "The simulated oscilloscope's settings are the environment variables\n",
        lock_modes[0].name, listed_modes(lock_modes).c_str(), fields_modes[0].name,
        listed_modes(fields_modes).c_str(), picture_modes[0].name,
        listed_modes(picture_modes).c_str(), chroma_modes[0].name,
        listed_modes(chroma_modes).c_str());
    // The simulator's names as the one list has them, wrapped within 80 columns.
    std::string names = " ";
    // The characters already on the current line, counting the blank it starts with.
    size_t column = 1;
    for (const char *name : setting_names) {
        // The prefix is 12 characters long; the viewer's own settings are passed over, being
        // listed above.
        if (std::strncmp(name, "NTSCOPE_SIM_", 12) != 0)
            continue;
        const size_t length = std::strlen(name) + 1;
        // length includes the blank before the name. The first four names bring column to 20, 37,
        // 54 and 76; the fifth needs 21 more, so it starts a new line. Stopping at 79 leaves a
        // column for the semicolon after the last name.
        if (column + length > 79) {
            names += "\n ";
            column = 1;
        }
        names += std::string(" ") + name;
        column += length;
    }
    std::printf("%s;\nthe README describes them. A variable that looks like a misspelt setting is\n"
                "warned of.\n"
                "\n"
                "Exit status:\n"
                "  %d  the window was closed\n"
                "  %d  start-up failed (SDL, memory)\n"
                "  %d  the window or its picture failed\n"
                "  %d  the command line is wrong: the interval, or an option\n"
                "  %d  no oscilloscope: none found, the driver failed, or no samples came\n"
                "  %d  a setting's value is not valid, as an option or a variable\n",
                names.c_str(), exit_window_closed, exit_startup_failed, exit_video_failed,
                exit_bad_interval, exit_no_oscilloscope, exit_bad_setting);
}
