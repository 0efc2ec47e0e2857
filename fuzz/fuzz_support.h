// What the fuzz targets share: a failed check that libFuzzer reports as a crash, and standard
// output and error caught in memory so that a target can compare what the code under test prints.
#ifndef NTSCOPE_FUZZ_FUZZ_SUPPORT_H
#define NTSCOPE_FUZZ_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Unless ok, prints what failed and aborts; libFuzzer then saves the input as a crash.
void check(bool ok, const char *what);

// From here to end_stdout_capture, standard output (the C stream and descriptor 1) goes to memory.
void begin_stdout_capture();

// Puts standard output back and returns what was printed since begin_stdout_capture.
std::string end_stdout_capture();

// The same for standard error; a failed check is said only once it is put back.
void begin_stderr_capture();
std::string end_stderr_capture();

// The little-endian 32-bit value at data[at], or 0 for the bytes past size.
int32_t read_int32(const uint8_t *data, size_t size, size_t at);

// The input past its header as samples, two bytes each (an odd last byte left out), in a block
// of their own, so that a read past the block's end is outside the allocation.
std::vector<int16_t> samples_after(const uint8_t *data, size_t size, size_t header_bytes);

// The sizes of the chunks a stream is fed in, drawn from a seed the input gives: smallest to
// largest samples each.
struct chunk_sizes {
    uint32_t state;
    int32_t smallest, largest;
};

int32_t next_chunk(chunk_sizes *sizes);

#endif
