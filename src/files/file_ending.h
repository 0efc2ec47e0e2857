// The ending of a file's name, which chooses what the programs write there: a capture (.wav,
// .flac), a video (.mkv, .mp4).
#ifndef NTSCOPE_FILES_FILE_ENDING_H
#define NTSCOPE_FILES_FILE_ENDING_H

#include <string>

// Whether the path's file name ends in `ending` (".flac"), in any case of the ASCII letters
// (.FLAC, .Flac), with a name before it: ".flac" and "dir/.flac" alone name no capture.
bool has_ending(const std::string &path, const char *ending);

#endif
