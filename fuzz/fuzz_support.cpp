/*
 * Reads integers, samples and chunk sizes out of raw fuzz input, and catches what is printed to
 * descriptors 1 and 2. A capture points the descriptor at an in-memory file, kept for reuse;
 * ending it restores the descriptor and reads the file back. Both steps share one table entry per
 * stream, so a begin needs its end before the next: a second begin would save the memory file as
 * the original.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what) {
    std::perror(what);
    std::abort();
}

} // namespace

void check(bool ok, const char *what) {
    if (ok)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

std::vector<int16_t> samples_after(const uint8_t *data, size_t size, size_t header_bytes) {
    // Compared first because the unsigned subtraction would wrap for an input shorter than its
    // header. With a 16-byte header, 21 bytes give 5 / 2 = 2 samples.
    const size_t count = size > header_bytes ? (size - header_bytes) / 2 : 0;
    std::vector<int16_t> samples(count);
    if (count > 0)
        std::memcpy(samples.data(), data + header_bytes, count * 2);
    return samples;
}

int32_t next_chunk(chunk_sizes *sizes) {
    // A linear congruential step (Numerical Recipes' constants), its low bits left out.
    sizes->state = sizes->state * 1664525u + 1013904223u;
    // Both ends count: 1 to 65 gives a span of 65 and remainders 0 to 64.
    const uint32_t span = static_cast<uint32_t>(sizes->largest - sizes->smallest) + 1;
    return sizes->smallest + static_cast<int32_t>((sizes->state >> 8) % span);
}

int32_t read_int32(const uint8_t *data, size_t size, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        value |= uint32_t{data[at + i]} << (8 * i);
    return static_cast<int32_t>(value);
}

namespace {

// Where a caught stream's output goes, and the descriptor it had before, for each of 1 and 2.
struct caught_stream {
    const char *name;
    int into = -1;
    int saved = -1;
};
caught_stream caught[3] = {{"", -1, -1}, {"ntscope-fuzz-stdout", -1, -1},
                           {"ntscope-fuzz-stderr", -1, -1}};

void begin_capture(int fd, std::FILE *stream) {
    caught_stream &c = caught[fd];
    if (c.into < 0) {
        c.into = memfd_create(c.name, MFD_CLOEXEC);
        if (c.into < 0)
            fail("memfd_create");
    }
    if (ftruncate(c.into, 0) != 0)
        fail("ftruncate");
    // Truncating does not move the offset; without this, a later capture would start with a gap of
    // zero bytes.
    if (lseek(c.into, 0, SEEK_SET) != 0)
        fail("lseek");
    // Text buffered earlier must reach the old destination before the swap.
    std::fflush(stream);
    c.saved = dup(fd);
    if (c.saved < 0 || dup2(c.into, fd) < 0)
        fail("dup");
}

std::string end_capture(int fd, std::FILE *stream) {
    caught_stream &c = caught[fd];
    // Flushed while the descriptor still points at memory, or the buffered tail would miss the
    // capture.
    std::fflush(stream);
    if (dup2(c.saved, fd) < 0)
        fail("dup2");
    close(c.saved);
    struct stat st;
    if (fstat(c.into, &st) != 0)
        fail("fstat");
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (!text.empty() && pread(c.into, text.data(), text.size(), 0) !=
                             static_cast<ssize_t>(text.size()))
        fail("pread");
    return text;
}

} // namespace

void begin_stdout_capture() { begin_capture(STDOUT_FILENO, stdout); }

std::string end_stdout_capture() { return end_capture(STDOUT_FILENO, stdout); }

void begin_stderr_capture() { begin_capture(STDERR_FILENO, stderr); }

std::string end_stderr_capture() { return end_capture(STDERR_FILENO, stderr); }
