/*
 * Makes each kind of capture by letting the recorder's own writer produce a file, then altering
 * that file on disk where the kind calls for damage, so what the readers meet differs from real
 * output only in the damaged part. The samples the result should hold are worked out alongside and
 * handed back for comparison. A separate chunk walker reads plain WAVs without the library under
 * test. The scratch folder is shared state, made at the first request and kept until exit.
 * Failures of the setup itself abort.
 */
#include "capture_kinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/capture_file.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// The top byte is cast first: as a promoted int, a byte of 0x80 or more shifted by 24 would not
// fit.
uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail(path + ": cannot be read back");
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    return bytes;
}

// Overwrites bytes in place: the file must exist, and its length and other bytes stay as they are.
void patch(const std::string &path, size_t at, const uint8_t *bytes, size_t count) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || pwrite(fd, bytes, count, static_cast<off_t>(at)) != static_cast<ssize_t>(count) ||
        close(fd) != 0)
        fail(path + ": cannot be patched");
}

std::string folder;

void remove_scratch() {
    if (folder.empty())
        return;
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "%s: could not be removed\n", folder.c_str());
}

} // namespace

const std::string &scratch_folder() {
    if (folder.empty()) {
        // In memory where the system has it: a fuzzer writes a file at every input.
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string name = std::string(base ? base : "/tmp") + "/ntscope-fuzz-XXXXXX";
        if (!mkdtemp(name.data()))
            fail(name + ": cannot be made");
        // Set only once mkdtemp has filled in the name, so a non-empty folder means it exists and
        // the exit handler is registered just once.
        folder = name;
        std::atexit(remove_scratch);
    }
    return folder;
}

std::string write_capture_kind(const std::string &stem, capture_kind kind,
                               const std::vector<int16_t> &samples, uint32_t interval_ns,
                               size_t cut, std::vector<int16_t> *held) {
    const bool flac = kind == capture_kind::flac || kind == capture_kind::unknown_length_flac;
    const std::string path = stem + (flac ? ".flac" : ".wav");
    capture_writer writer;
    std::string error;
    if (kind == capture_kind::killed_wav) {
        // What the writer has put in the file while it is still open, its header as it
        // stands before its close: the file a writer killed outright leaves.
        std::remove(path.c_str());
        if (!open_capture(path, interval_ns, false, &writer, &error) ||
            !write_capture(&writer, samples.data(), static_cast<uint32_t>(samples.size()), &error))
            fail(error);
        // Read before the writer is discarded, so that nothing the discard does to the file can
        // reach the copy written back.
        const std::vector<uint8_t> bytes = file_bytes(path);
        discard_capture(&writer);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f))
            fail(path + ": cannot be written");
        *held = samples;
        return path;
    }
    if (!open_capture(path, interval_ns, true, &writer, &error) ||
        !write_capture(&writer, samples.data(), static_cast<uint32_t>(samples.size()), &error) ||
        !close_capture(&writer, &error))
        fail(error);
    *held = samples;
    if (kind == capture_kind::unknown_length_flac) {
        // "fLaC", the STREAMINFO block's header, then 34 bytes: the 36-bit count of samples is
        // the low half of its 14th byte and the four bytes after it.
        std::vector<uint8_t> bytes = file_bytes(path);
        // The patch touches bytes 21 to 25, hence at least 26. The mask drops the last-block flag
        // and leaves the block type, 0 for STREAMINFO.
        if (bytes.size() < 26 || std::memcmp(bytes.data(), "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0)
            fail(path + ": does not start with its STREAMINFO");
        // The upper half of this byte belongs to the field before the count and is kept.
        bytes[21] &= 0xF0;
        std::memset(bytes.data() + 22, 0, 4);
        patch(path, 21, bytes.data() + 21, 5);
    } else if (kind == capture_kind::cut_wav && samples.size() > 1) {
        // Between 1 and all but one: with 10 samples, a cut of 8 loses 9 and a cut of 9 loses 1. A
        // single sample is left whole, which also keeps the modulo from dividing by zero.
        const size_t lost = 1 + cut % (samples.size() - 1);
        held->resize(samples.size() - lost);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 ||
            truncate(path.c_str(), st.st_size - static_cast<off_t>(2 * lost)) != 0)
            fail(path + ": cannot be cut");
    }
    return path;
}

bool plain_wav_samples(const uint8_t *data, size_t size, std::vector<int16_t> *samples) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    bool format_seen = false;
    // The condition leaves room for a chunk's 8-byte header, so size - body below cannot wrap.
    for (size_t at = 12; at + 8 <= size;) {
        const uint8_t *chunk = data + at;
        const uint32_t chunk_size = le32(chunk + 4);
        const size_t body = at + 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format_seen || chunk_size == 0 || chunk_size == 0xFFFFFFFF)
                return false;
            // A cut file states more than it has, so the smaller count wins: 100 bytes stated with
            // 51 left gives 25 samples, the odd byte dropped.
            const size_t bytes = std::min<size_t>(chunk_size, size - body);
            samples->resize(bytes / 2);
            for (size_t i = 0; i < samples->size(); ++i)
                (*samples)[i] = static_cast<int16_t>(le16(data + body + 2 * i));
            return true;
        }
        // With odd sizes refused, no padding byte needs skipping, and the next position cannot
        // pass the end.
        if ((chunk_size & 1) != 0 || chunk_size > size - body)
            return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // One format chunk: PCM (tag 1), one channel, 16 bits, two bytes a sample.
            if (format_seen || chunk_size < 16 || le16(chunk + 8) != 1 || le16(chunk + 10) != 1 ||
                le16(chunk + 20) != 2 || le16(chunk + 22) != 16)
                return false;
            format_seen = true;
        }
        at = body + chunk_size;
    }
    return false;
}
