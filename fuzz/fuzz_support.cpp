#include "fuzz_support.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One in-memory file for every capture, emptied each time.
int capture_fd = -1;
int saved_stdout = -1;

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
    const size_t count = size > header_bytes ? (size - header_bytes) / 2 : 0;
    std::vector<int16_t> samples(count);
    if (count > 0)
        std::memcpy(samples.data(), data + header_bytes, count * 2);
    return samples;
}

int32_t next_chunk(chunk_sizes *sizes) {
    // A linear congruential step (Numerical Recipes' constants), its low bits left out.
    sizes->state = sizes->state * 1664525u + 1013904223u;
    const uint32_t span = static_cast<uint32_t>(sizes->largest - sizes->smallest) + 1;
    return sizes->smallest + static_cast<int32_t>((sizes->state >> 8) % span);
}

int32_t read_int32(const uint8_t *data, size_t size, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        value |= uint32_t{data[at + i]} << (8 * i);
    return static_cast<int32_t>(value);
}

void begin_stdout_capture() {
    if (capture_fd < 0) {
        capture_fd = memfd_create("ntscope-fuzz-stdout", MFD_CLOEXEC);
        if (capture_fd < 0)
            fail("memfd_create");
    }
    if (ftruncate(capture_fd, 0) != 0)
        fail("ftruncate");
    if (lseek(capture_fd, 0, SEEK_SET) != 0)
        fail("lseek");
    std::fflush(stdout);
    saved_stdout = dup(STDOUT_FILENO);
    if (saved_stdout < 0 || dup2(capture_fd, STDOUT_FILENO) < 0)
        fail("dup");
}

std::string end_stdout_capture() {
    std::fflush(stdout);
    if (dup2(saved_stdout, STDOUT_FILENO) < 0)
        fail("dup2");
    close(saved_stdout);
    struct stat st;
    if (fstat(capture_fd, &st) != 0)
        fail("fstat");
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (!text.empty() && pread(capture_fd, text.data(), text.size(), 0) !=
                             static_cast<ssize_t>(text.size()))
        fail("pread");
    return text;
}
