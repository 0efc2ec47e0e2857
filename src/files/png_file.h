// Pictures as PNG files: 8-bit greyscale when every pixel is grey, 8-bit RGB otherwise.
#ifndef NTSCOPE_FILES_PNG_FILE_H
#define NTSCOPE_FILES_PNG_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

// Writes width × height pixels of 0x00RRGGBB, rows `stride` pixels apart, to path: complete, or
// not at all (through a temporary file beside it). An existing path is replaced only when
// replace is true, and only when it is a regular file or a link to one.
bool write_png(const std::string &path, const uint32_t *pixels, int width, int height,
               int stride, bool replace, std::string *error);

// Reads any PNG as 0x00RRGGBB pixels, row after row (transparency laid over black).
bool read_png(const std::string &path, std::vector<uint32_t> *pixels, int *width, int *height,
              std::string *error);

#endif
