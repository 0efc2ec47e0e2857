// Files the programs write: only ever regular files, never what a path names otherwise (a
// device, a FIFO, a folder), and never through a link planted where a temporary file goes.
#ifndef NTSCOPE_FILES_OUTPUT_FILE_H
#define NTSCOPE_FILES_OUTPUT_FILE_H

#include <cstdio>
#include <string>

struct output_file {
    int fd = -1;
    std::string path;      // what the user named
    std::string target;    // the file it stands for: path, or the regular file a link names
    std::string temporary; // created beside target; empty when the output is written in place
    bool replacing = false; // target existed and is to be replaced
};

// Opens an output for writing. A path that does not exist is created exclusively (and written
// in place when in_place is true: a recording then keeps its name even if the writer is killed);
// a path that exists is replaced only when replace is true and it is a regular file or a link
// to one, through a temporary file created exclusively beside it, so that the old file stays
// whole until commit_output. False with *error naming the path and what is wrong; then nothing
// was created or changed.
bool open_output(const std::string &path, bool replace, bool in_place, output_file *out,
                 std::string *error);

// Whether open_output would take what stands at the path, asked before any work: false, with
// *error, for what it would refuse.
bool check_output(const std::string &path, bool replace, std::string *error);

// The folder a path names a file in ("." for a bare name).
std::string folder_of(const std::string &path);

// The output is complete: the temporary file takes the target's place. The descriptor must have
// been closed (or handed on and closed) before.
bool commit_output(output_file *out, std::string *error);

// The output failed: what open_output created is removed, nothing else. The descriptor must
// have been closed before.
void discard_output(output_file *out);

// The same for a writer that takes a stdio stream: nullptr, with *error, when none can be had
// (then nothing was created). The stream is closed by close_output_stream.
std::FILE *open_output_stream(const std::string &path, bool replace, output_file *out,
                              std::string *error);

// Closes the stream, and commits the output when written is true and the close went well;
// otherwise discards it. False, with *error, when the output is not complete.
bool close_output_stream(std::FILE *stream, output_file *out, bool written, std::string *error);

// "a FIFO", "a character device", ...: what a path that is not a regular file is.
const char *file_kind(unsigned mode);

#endif
