// What the fuzz targets share: a failed check that libFuzzer reports as a crash, and standard
// output caught in memory so that a target can compare what the code under test prints.
#ifndef NTSCOPE_FUZZ_FUZZ_SUPPORT_H
#define NTSCOPE_FUZZ_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Unless ok, prints what failed and aborts; libFuzzer then saves the input as a crash.
void check(bool ok, const char *what);

// From here to end_stdout_capture, standard output (the C stream and descriptor 1) goes to memory.
void begin_stdout_capture();

// Puts standard output back and returns what was printed since begin_stdout_capture.
std::string end_stdout_capture();

// The little-endian 32-bit value at data[at], or 0 for the bytes past size.
int32_t read_int32(const uint8_t *data, size_t size, size_t at);

#endif
