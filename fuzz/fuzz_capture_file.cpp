// read_capture on arbitrary bytes, as a file in memory. A file read holds at least one sample
// and states an interval of 1 ns to longest_capture_interval_ns; a plain PCM WAV's samples are
// exactly those its data chunk holds (read straight from the bytes); and the samples read,
// written again by the recorder's writer (as WAV or FLAC by the input's length), read back the
// same, at the same interval. A file refused gives an error that starts with the file's path
// and ": ", and no samples.
//
// Input: the file's bytes. make_fuzz_seeds writes the seeds in fuzz/corpus/capture_file: mono
// 16-bit WAV and FLAC captures with the comment that states their interval, one without it,
// those of a killed writer, a copy cut short, a stereo WAV and a float WAV.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/capture_file.h"
#include "capture_kinds.h"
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
    if (!read_capture(path, &samples, &interval_ns, &error)) {
        check(error.compare(0, path.size() + 2, path + ": ") == 0,
              "the error does not start with the path and \": \"");
        check(samples.empty(), "a refused capture left samples");
        return 0;
    }
    check(!samples.empty(), "a capture was read with no samples");
    check(interval_ns >= 1 && interval_ns <= longest_capture_interval_ns,
          "a capture was read with an interval outside 1 ns to 2147483647 ns");
    std::vector<int16_t> in_the_bytes;
    if (plain_wav_samples(data, size, &in_the_bytes))
        check(samples == in_the_bytes, "the samples read are not those the WAV's data chunk holds");

    std::vector<int16_t> written;
    const std::string again =
        write_capture_kind(scratch_folder() + "/again", size % 2 ? capture_kind::flac : capture_kind::wav,
                           samples, interval_ns, 0, &written);
    std::vector<int16_t> read_again;
    uint32_t interval_again = 0;
    check(read_capture(again, &read_again, &interval_again, &error),
          "a capture written from the samples read cannot be read");
    check(read_again == samples, "the samples written are not those read back");
    check(interval_again == interval_ns, "the interval written is not the one read back");
    return 0;
}
