/*
 * Walks a WAV file's chunks from byte 12, stepping by the size each one states, and fills in the
 * layout when it meets the data chunk. LIST and format chunks go to their own checks, and the
 * first thing wrong ends the walk with its text in *wrong. A true result means that nothing was
 * found to refuse, not that the header is complete: a failed read also ends in true. Reads are
 * made with pread, so the descriptor's file position does not move.
 */
#include "files/wav_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// WAVE_FORMAT_IEEE_FLOAT and WAVE_FORMAT_EXTENSIBLE, whose sub-format's first two bytes are
// the tag of the samples' format.
constexpr uint16_t float_tag = 3, extensible_tag = 0xFFFE;
// RF64 states sizes past 4 GiB in its ds64 chunk, and this in the chunks' own fields.
constexpr uint32_t size_in_ds64 = 0xFFFFFFFF;
// Enough for any real header; a file of nothing but tiny chunks is left to libsndfile past it.
constexpr int most_chunks = 100000;

uint32_t le32(const unsigned char *p) {
    // The last byte is widened before its shift, since 0x80 or more shifted by 24 does not fit a
    // signed int. Bytes 10 00 00 80 give 0x80000010.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t le64(const unsigned char *p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

bool read_at(int fd, int64_t at, unsigned char *into, size_t count) {
    // A short read counts as a failure, so a caller never uses bytes that were not filled in.
    return pread(fd, into, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
}

std::string chunk_name(const unsigned char *id) {
    std::string name;
    // The four bytes come from the file and may be anything; unprintable ones become '?' to keep
    // the message readable.
    for (int i = 0; i < 4; ++i)
        name += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    return "'" + name + "'";
}

bool past_end(std::string *wrong, const std::string &what, int64_t at, uint64_t size,
              int64_t end, const char *whose) {
    *wrong = "is a damaged WAV: its " + what + " at byte " + std::to_string(at) + " states " +
             std::to_string(size) + " bytes, past the end of " + whose + " at byte " +
             std::to_string(end);
    return false;
}

// A LIST chunk's entries stay inside it.
bool check_list(int fd, int64_t body, uint32_t size, std::string *wrong) {
    const int64_t end = body + size;
    unsigned char head[8];
    // The first four bytes of the body are the list's type, not an entry. Fewer than 8 bytes left
    // over cannot hold an entry's head and are passed over.
    for (int64_t at = body + 4; at + 8 <= end; ) {
        if (!read_at(fd, at, head, 8))
            return true;
        const uint32_t entry = le32(head + 4);
        // The sum is made in 64 bits, so an entry stating 0xFFFFFFFF bytes cannot wrap round and
        // seem to fit.
        if (at + 8 + static_cast<int64_t>(entry) > end)
            return past_end(wrong, "LIST chunk's " + chunk_name(head) + " entry", at, entry, end,
                            "its chunk");
        // Entries start at even distances: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + static_cast<int64_t>(entry) + (entry & 1);
    }
    return true;
}

bool check_format(int fd, int64_t body, uint32_t size, std::string *wrong) {
    unsigned char fmt[26] = {};
    // The first 16 bytes are common to the formats; the sub-format's tag at byte 24 is read when
    // the chunk is long enough to hold it.
    if (size < 16 || !read_at(fd, body, fmt, size >= 26 ? 26 : 16))
        return true; // libsndfile says what is missing
    const uint32_t rate = le32(fmt + 4);
    const uint16_t bits = le16(fmt + 14);
    uint16_t tag = le16(fmt);
    // From here the tag is that of the samples themselves, so float samples are recognised in
    // either form of header.
    if (tag == extensible_tag && size >= 26)
        tag = le16(fmt + 24);
    if (rate == 0) {
        *wrong = "states a sample rate of 0 Hz: a capture states the rate it was sampled at, "
                 "1 Hz to 1 GHz";
        return false;
    }
    if (rate > 0x7FFFFFFF) {
        *wrong = "states a sample rate of " + std::to_string(rate) +
                 " Hz: a capture is sampled at most every nanosecond, 1 GHz";
        return false;
    }
    if (tag == float_tag && bits != 32 && bits != 64) {
        *wrong = "states float samples of " + std::to_string(bits) +
                 " bits, which no WAV holds: a capture holds 16-bit integer samples";
        return false;
    }
    return true;
}

} // namespace

bool walk_wav_header(int fd, wav_layout *layout, std::string *wrong) {
    *layout = wav_layout();
    struct stat st;
    unsigned char head[12];
    if (fstat(fd, &st) != 0 || !read_at(fd, 0, head, 12) ||
        (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return true;
    layout->is_wav = true;
    const int64_t file_end = st.st_size;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    uint64_t ds64_data = 0;
    bool ds64_seen = false;
    int64_t at = 12;
    // Each pass moves on by at least 8 bytes, so the walk ends even on chunks of size 0; the count
    // limits how many reads that may take.
    for (int chunks = 0; at + 8 <= file_end && chunks < most_chunks; ++chunks) {
        unsigned char chunk[8];
        if (!read_at(fd, at, chunk, 8))
            return true;
        // Held in 64 bits because ds64 may replace it for the data chunk. For other chunks it is
        // still the 32-bit field, so the casts below lose nothing.
        uint64_t size = le32(chunk + 4);
        const int64_t body = at + 8;
        const bool data = std::memcmp(chunk, "data", 4) == 0;
        // The ds64 chunk has to come first, since the data size it holds, 8 bytes into its body,
        // is needed when the data chunk is reached.
        if (rf64 && chunks == 0) {
            unsigned char sizes[16];
            if (std::memcmp(chunk, "ds64", 4) != 0 || size < 16 ||
                !read_at(fd, body, sizes, sizeof sizes)) {
                *wrong = "is an RF64 file without the ds64 chunk that states its sizes";
                return false;
            }
            ds64_seen = true;
            ds64_data = le64(sizes + 8);
        }
        if (data && rf64 && ds64_seen && size == size_in_ds64)
            size = ds64_data;
        if (data) {
            layout->data_bytes = static_cast<int64_t>(size);
            // With the body at byte 44, 1000 bytes stated and the file ending at byte 544,
            // data_bytes is 1000 and data_held 500, and the walk stops there.
            layout->data_held = static_cast<int64_t>(
                size < static_cast<uint64_t>(file_end - body) ? size : file_end - body);
            // A copy cut short, or a killed writer's file stating no data: read to its end.
            if (size == 0 || body + size > static_cast<uint64_t>(file_end))
                return true;
        } else if (body + size > static_cast<uint64_t>(file_end)) {
            return past_end(wrong, chunk_name(chunk) + " chunk", at, size, file_end, "the file");
        } else if (std::memcmp(chunk, "LIST", 4) == 0 &&
                   !check_list(fd, body, static_cast<uint32_t>(size), wrong)) {
            return false;
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 &&
                   !check_format(fd, body, static_cast<uint32_t>(size), wrong)) {
            return false;
        }
        // Chunks are padded to even sizes: a body of 3 bytes at byte 44 puts the next chunk at 48,
        // not 47.
        at = body + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
    }
    return true;
}
