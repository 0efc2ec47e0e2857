// What an output's name must be before any work: not the input, not another output, and ending
// as the format written does.
#ifndef NTSCOPE_FILES_OUTPUT_NAMES_H
#define NTSCOPE_FILES_OUTPUT_NAMES_H

#include <string>
#include <vector>

// Whether two paths name the same file: the same device and inode where both exist (through
// any link, hard or symbolic); otherwise the same name in the same real folder.
bool names_same_file(const std::string &a, const std::string &b);

struct named_output {
    std::string path; // empty, or "-" (standard output): nothing to compare
    const char *what; // "the picture", "the video", ...
};

// False, with *error, when an output is the input or another output, or is one of the field
// pictures DIR/field-NNNN.png that frames_dir (when not empty) is to hold.
bool check_outputs_apart(const std::string &input, const std::vector<named_output> &outputs,
                         const std::string &frames_dir, std::string *error);

// False, with *error, when the path does not end with `ending` (".png", in any case), which
// names the format written.
bool check_output_ending(const std::string &path, const char *ending, const char *format,
                         std::string *error);

#endif
