/*
 * Answers the viewer's help and version arguments, words the options that getopt_long refuses and
 * parses 32-bit numbers. refused_option reads getopt's globals optind and optopt, so it has to run
 * before another getopt_long call changes them.
 */
#include "base/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/viewer_options.h"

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
    print_viewer_help();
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
    // A value given to an option that takes none. The name may be shortened, so it is matched as a
    // prefix, and optopt picks the right row: --verb=1 would be reported as --verbose.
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
    // errno is cleared first because strtoll sets it only on failure. "" stops at end == text,
    // "12x" at the x, and 2147483648 at the range check; *value is then left as it was.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}
