// The capture reader as ntscope-decode and the replay drive it: stretches of varying sizes,
// a rewind part way, the read on to the end. The stretches put together are the samples
// read_capture reads whole; a stretch is short only at the end, after which nothing more
// comes; the first pass up to the rewind is the start of the second; a file stating its length
// gives no more than it states; asking past the end is refused with the file's name. A file
// open_capture_reader refuses, read_capture refuses with the same error.
//
// Input: the seed of the stretches' sizes (4 bytes), where the first pass rewinds (4 bytes,
// modulo the samples read plus one), then the file's bytes. make_fuzz_seeds writes the seeds in
// fuzz/corpus/capture_reader: the capture kinds of capture_kinds.h.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "fuzz_support.h"

namespace {

constexpr size_t header_bytes = 8;

// The samples lost to the damage before the reader's place: those a pass from the start has
// passed over (a rewind keeps the damage found, each once).
int64_t lost_before(const capture_reader &reader) {
    int64_t lost = 0;
    for (const capture_damage &d : reader.damage)
        if (d.at < reader.samples_read)
            lost += d.lost;
    return lost;
}

// Reads stretches up to `until` samples in all (or to the end), appending them to *into;
// false when a stretch came short.
bool read_stretches(capture_reader *reader, chunk_sizes *sizes, int64_t until,
                    std::vector<int16_t> *into) {
    while (static_cast<int64_t>(into->size()) < until) {
        const int64_t want = std::min<int64_t>(next_chunk(sizes), until - static_cast<int64_t>(into->size()));
        const size_t done = into->size();
        into->resize(done + static_cast<size_t>(want));
        const int64_t got = read_capture_stretch(reader, into->data() + done, want);
        check(got >= 0 && got <= want, "a stretch read more than was asked, or less than none");
        into->resize(done + static_cast<size_t>(got));
        check(reader->samples_read == static_cast<int64_t>(into->size()) + lost_before(*reader),
              "samples_read is not the count of samples read and lost to damage");
        if (got < want)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < header_bytes)
        return 0;
    static const int fd = memfd_create("ntscope-fuzz-capture-reader", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    check(fd >= 0, "memfd_create");
    check(ftruncate(fd, 0) == 0, "ftruncate");
    const size_t file_size = size - header_bytes;
    check(file_size == 0 || pwrite(fd, data + header_bytes, file_size, 0) ==
                                static_cast<ssize_t>(file_size),
          "pwrite");

    std::vector<int16_t> whole;
    uint32_t whole_interval = 0;
    std::string whole_error;
    const bool whole_read = read_capture(path, &whole, &whole_interval, &whole_error);

    capture_reader reader;
    std::string error;
    if (!open_capture_reader(path, &reader, &error)) {
        check(!whole_read && error == whole_error,
              "read_capture does not refuse the file open_capture_reader refuses, with its error");
        return 0;
    }
    check(reader.interval_ns >= 1 && reader.interval_ns <= longest_capture_interval_ns,
          "an interval outside 1 ns to 2147483647 ns");
    check(reader.samples == -1 || reader.samples > 0, "a stated length of no samples");

    chunk_sizes sizes{static_cast<uint32_t>(read_int32(data, size, 0)), 1, 5000};
    const uint32_t rewind_at = static_cast<uint32_t>(read_int32(data, size, 4));
    std::vector<int16_t> first;
    read_stretches(&reader, &sizes, INT64_MAX, &first);
    const int64_t until = rewind_at % (first.size() + 1);

    // Again from the start: stop at the rewind, rewind, then read all.
    check(rewind_capture_reader(&reader), "a file read once cannot be rewound");
    check(reader.samples_read == 0, "a rewind leaves samples_read");
    std::vector<int16_t> part;
    check(read_stretches(&reader, &sizes, until, &part) || part.size() == first.size(),
          "a stretch came short before the end");
    check(std::equal(part.begin(), part.end(), first.begin()),
          "the samples before the rewind are not those read from the start");
    check(rewind_capture_reader(&reader), "a file read part way cannot be rewound");
    std::vector<int16_t> second;
    read_stretches(&reader, &sizes, INT64_MAX, &second);
    check(second == first, "the samples read after a rewind are not those read before");
    int16_t past[8];
    check(read_capture_stretch(&reader, past, 8) == 0, "samples came after the end");
    check(!read_capture_samples(&reader, past, 1, &error) &&
              error.compare(0, path.size() + 2, path + ": ") == 0,
          "a read past the end is not refused with the file's name");
    // libFLAC reads every good frame a FLAC holds, also past the length its header states (a
    // header is a claim, written before the frames); libsndfile stops at that length.
    if (reader.samples >= 0 && !reader.flac)
        check(static_cast<int64_t>(first.size()) <= reader.samples,
              "the file gave more samples than it states");
    const uint32_t interval_ns = reader.interval_ns;
    const std::string read_error = reader.read_error;
    close_capture_reader(&reader);

    // read_capture reads the same, or refuses a file that held none.
    if (first.empty() || !read_error.empty()) {
        check(!whole_read, "read_capture took a file the reader found empty or unreadable");
        return 0;
    }
    check(whole_read, "read_capture refused a file the reader read");
    check(whole == first, "read_capture's samples are not the stretches'");
    check(whole_interval == interval_ns, "read_capture's interval is not the reader's");
    return 0;
}
