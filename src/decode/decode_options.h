// ntscope-decode's command line: the options as plain data, read apart from the decoding.
#ifndef NTSCOPE_DECODE_DECODE_OPTIONS_H
#define NTSCOPE_DECODE_DECODE_OPTIONS_H

#include <stdint.h>

#include <cstdio>
#include <string>

#include "base/modes.h"

struct decode_options {
    std::string capture;        // the capture file to decode
    std::string out;            // the woven picture; the capture's name with .png when not given
    std::string frames_dir;     // --frames: also the picture after every field, in this folder
    int32_t align_counter = 0;  // --align: the viewer's alignment counter
    bool force = false;         // --force: outputs that exist already are replaced
    bool every_field = false;   // --every-field: the capture as one stream, every field in it
    std::string video;          // --video: the woven frames as a video (`-`: standard output)
    picture_mode picture = picture_mode::samples; // --picture
    chroma_mode chroma = chroma_mode::keep;       // --chroma
    lock_kind lock = lock_exact;                  // --lock
    int32_t interval_ns = 0;    // --interval: the capture's sample interval; 0: as it states
};

enum decode_command {
    decode_run,     // the options are complete: decode
    decode_help,    // --help: print the usage on standard output
    decode_version, // --version
    decode_refused, // *error says what is wrong; the usage follows it on standard error
};

// Reads argv (getopt_long's conventions: options before or after the files, `--align=1`, `--`).
// *options is set only when the result is decode_run: a refusal leaves it as it was.
decode_command parse_decode_options(int argc, char *argv[], decode_options *options,
                                    std::string *error);

void print_decode_usage(std::FILE *to);

#endif
