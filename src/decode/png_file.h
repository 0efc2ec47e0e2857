// Pictures as 8-bit RGB PNG files.
#ifndef NTSCOPE_DECODE_PNG_FILE_H
#define NTSCOPE_DECODE_PNG_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

// Writes width × height pixels of 0x00RRGGBB, rows `stride` pixels apart, to path: complete, or
// not at all (it goes to a temporary file that is renamed at the end).
bool write_png(const std::string &path, const uint32_t *pixels, int width, int height,
               int stride, std::string *error);

// Reads any PNG as 0x00RRGGBB pixels, row after row (transparency laid over black).
bool read_png(const std::string &path, std::vector<uint32_t> *pixels, int *width, int *height,
              std::string *error);

#endif
