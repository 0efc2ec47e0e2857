// read_capture on arbitrary bytes, as a file in memory. Beyond not crashing, it checks that a file
// read holds at least one sample and states an interval of at least 1 ns, and that a file refused
// gives an error that starts with the file's path and ": ", and no samples.
//
// Input: the file's bytes. make_fuzz_seeds writes the seeds in fuzz/corpus/capture_file: mono
// 16-bit WAV and FLAC captures, a stereo WAV and a float WAV.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/capture_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One in-memory file, rewritten for each input; read_capture opens it again by its path.
    static const int fd = memfd_create("ntscope-fuzz-capture", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    check(fd >= 0, "memfd_create");
    check(ftruncate(fd, 0) == 0, "ftruncate");
    check(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "pwrite");

    std::vector<int16_t> samples;
    uint32_t interval_ns = 0;
    std::string error;
    if (read_capture(path, &samples, &interval_ns, &error)) {
        check(!samples.empty(), "a capture was read with no samples");
        check(interval_ns >= 1, "a capture was read with an interval under 1 ns");
    } else {
        check(error.compare(0, path.size() + 2, path + ": ") == 0,
              "the error does not start with the path and \": \"");
        check(samples.empty(), "a refused capture left samples");
    }
    return 0;
}
