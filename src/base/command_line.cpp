#include "base/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/modes.h"

const char *ntscope_version() { return NTSCOPE_VERSION; }

void print_version(const char *program) {
    std::printf("%s (ntscope) %s\n", program, ntscope_version());
}

bool print_viewer_help_or_version(const char *argument) {
    if (std::strcmp(argument, "--version") == 0) {
        print_version("ntscope");
        return true;
    }
    if (std::strcmp(argument, "--help") != 0 && std::strcmp(argument, "-h") != 0)
        return false;
    std::printf("usage: ntscope [interval_ns]\n"
                "Shows the NTSC composite video signal on channel A of the oscilloscope, sampled\n"
                "every interval_ns nanoseconds (150 when absent), in an 800x600 window.\n"
                "  Up / Down      brighten / darken\n"
                "  Left / Right   switch the line alignment\n"
                "  -h, --help     show this help and exit\n"
                "  --version      show the version and exit\n"
                "The viewer's settings are environment variables:\n"
                "  NTSCOPE_LOCK      how fields are found, %s when unset:\n"
                "%s"
                "  NTSCOPE_PICTURE   the picture of each field, %s when unset:\n"
                "%s"
                "  NTSCOPE_CHROMA    the colour subcarrier in it, %s when unset:\n"
                "%s"
                "  NTSCOPE_FIELDS    which fields the window shows, %s when unset:\n"
                "%s"
                "  NTSCOPE_STATUS=1  a status line on standard error each second\n"
                "The simulated oscilloscope's settings are NTSCOPE_SIM_* environment variables;\n"
                "the README lists them.\n",
                lock_modes[0].name, listed_modes(lock_modes).c_str(), picture_modes[0].name,
                listed_modes(picture_modes).c_str(), chroma_modes[0].name,
                listed_modes(chroma_modes).c_str(), fields_modes[0].name,
                listed_modes(fields_modes).c_str());
    return true;
}

std::string refused_option(int result, char *argv[], const option *options) {
    // A missing value is only ever the last argument; an unknown long option leaves optopt 0.
    const char *given = argv[optind - 1];
    if (result == ':') {
        if (std::strncmp(given, "--", 2) == 0)
            return std::string("option '") + given + "' needs a value";
        return std::string("option '-") + static_cast<char>(optopt) + "' needs a value";
    }
    if (optopt == 0)
        return std::string("unknown option '") + given + "'";
    const char *equals = std::strchr(given, '=');
    if (std::strncmp(given, "--", 2) == 0 && equals) {
        const std::string name(given + 2, equals);
        for (const option *o = options; o->name; ++o)
            if (o->val == optopt && o->has_arg == no_argument &&
                std::strncmp(o->name, name.c_str(), name.size()) == 0)
                return std::string("option '--") + o->name + "' takes no value";
    }
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

bool read_whole_number(const char *text, int32_t *value) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}
