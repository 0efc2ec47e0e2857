// ntscope-record's command line: the options as plain data, read apart from the recording.
#ifndef NTSCOPE_RECORD_RECORD_OPTIONS_H
#define NTSCOPE_RECORD_RECORD_OPTIONS_H

#include <stdint.h>

#include <cstdio>
#include <string>

#include "base/timing.h"

struct record_options {
    std::string out;          // the capture file, .wav or .flac
    int32_t interval_ns = default_sample_interval_ns; // asked of the scope
    double seconds = 0;        // of signal to record; 0: until SIGINT, SIGTERM or SIGHUP
    bool force = false;        // --force: a file that exists already is replaced
};

enum record_command {
    record_run,
    record_help,
    record_version,
    record_refused, // *error says what is wrong; the usage follows it on standard error
};

// Reads argv (getopt_long's conventions: options before or after the file, `--`).
// *options is set only when the result is record_run: a refusal leaves it as it was.
record_command parse_record_options(int argc, char *argv[], record_options *options,
                                    std::string *error);

void print_record_usage(std::FILE *to);

#endif
