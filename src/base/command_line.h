// What the command lines of the viewer and the capture tools share: the version, and the
// wording of getopt_long's refusals.
#ifndef NTSCOPE_BASE_COMMAND_LINE_H
#define NTSCOPE_BASE_COMMAND_LINE_H

#include <getopt.h>
#include <stdint.h>

#include <string>

// The project's version, as the build states it.
const char *ntscope_version();

// "PROGRAM (ntscope) VERSION" on standard output.
void print_version(const char *program);

// The viewer's one argument may ask for its usage (--help, -h) or its version (--version)
// instead of giving the interval: true once that is printed on standard output.
bool print_viewer_help_or_version(const char *argument);

// What was wrong with the option getopt_long has just refused ('?' or ':' from an option string
// that starts with ':'), naming it as the user wrote it.
std::string refused_option(int result, char *argv[], const option *options);

// A decimal whole number in 32 bits, with nothing after it.
bool read_whole_number(const char *text, int32_t *value);

#endif
