/*
 * Makes test audio files and alters their headers in place. Ordinary files go through libsndfile,
 * while the long WAV is written byte by byte, its header gathered in a vector by the little-endian
 * put helpers. The two setters work on a file that already exists, checking its leading bytes
 * before they overwrite a field at a fixed offset.
 */
#include "sound_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

bool make_sound(const std::string &path, int format, int channels, sf_count_t frames, int rate) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // One short per channel of each frame, since sf_writef_short counts frames, not single values.
    std::vector<short> zeros(static_cast<size_t>(frames * channels), 0);
    sf_writef_short(f, zeros.data(), frames);
    sf_close(f);
    return true;
}

namespace {

void put16(std::vector<unsigned char> *out, uint32_t v) {
    out->push_back(static_cast<unsigned char>(v));
    out->push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char> *out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::vector<unsigned char> *out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

void put(std::vector<unsigned char> *out, const char *four) { out->insert(out->end(), four, four + 4); }

} // namespace

bool make_sparse_wav(const std::string &path, bool rf64, int64_t samples, uint32_t rate) {
    const uint64_t data_bytes = static_cast<uint64_t>(samples) * 2;
    std::vector<unsigned char> h;
    put(&h, rf64 ? "RF64" : "RIFF");
    // Counts what follows the 8 bytes of id and size: 1000 samples are 2000 data bytes, so 2036 in
    // a plain WAV and 2072 with the ds64 chunk.
    const uint64_t riff_bytes = 4 + (rf64 ? 8 + 28 : 0) + 8 + 16 + 8 + data_bytes;
    // In RF64 all ones sends the reader to the 64-bit size in ds64.
    put32(&h, rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(riff_bytes));
    put(&h, "WAVE");
    if (rf64) {
        put(&h, "ds64");
        put32(&h, 28);
        put64(&h, riff_bytes);
        put64(&h, data_bytes);
        put64(&h, static_cast<uint64_t>(samples));
        put32(&h, 0);
    }
    put(&h, "fmt ");
    put32(&h, 16);
    put16(&h, 1); // PCM
    put16(&h, 1); // mono
    put32(&h, rate);
    put32(&h, rate * 2);
    put16(&h, 2);
    put16(&h, 16);
    put(&h, "data");
    put32(&h, rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(data_bytes));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // Growing the file past the header leaves a tail that reads as zeros, which is silence in
    // 16-bit PCM.
    const bool ok = write(fd, h.data(), h.size()) == static_cast<ssize_t>(h.size()) &&
                    ftruncate(fd, static_cast<off_t>(h.size() + data_bytes)) == 0;
    close(fd);
    return ok;
}

void set_wav_rate(const std::string &path, uint32_t rate) {
    // A plain PCM WAV from libsndfile: "RIFF", size, "WAVE", then the format chunk.
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return;
    unsigned char bytes[8];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(rate >> (8 * i));
    unsigned char head[16];
    // The rate sits at byte 24, past the chunk's id and size, the format tag and the channel
    // count. Where another chunk comes first, the file stays as it was.
    if (pread(fd, head, sizeof head, 12) == sizeof head && std::memcmp(head, "fmt ", 4) == 0)
        pwrite(fd, bytes, 4, 12 + 8 + 4);
    close(fd);
}

bool set_flac_samples(const std::string &path, uint64_t samples) {
    // "fLaC", STREAMINFO's block header, then its 34 bytes: the count is the low half of the
    // 14th byte and the four bytes after it.
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    unsigned char head[26];
    // The mask drops the last-block flag, leaving the block type, 0 for STREAMINFO.
    bool done = pread(fd, head, sizeof head, 0) == sizeof head &&
                std::memcmp(head, "fLaC", 4) == 0 && (head[4] & 0x7F) == 0;
    if (done) {
        // The high four bits belong to the sample size and are kept. A count of 0x123456789 puts 1
        // here and 23 45 67 89 in the next four bytes.
        head[21] = static_cast<unsigned char>((head[21] & 0xF0) | (samples >> 32 & 0x0F));
        for (int i = 0; i < 4; ++i)
            head[22 + i] = static_cast<unsigned char>(samples >> (24 - 8 * i));
        done = pwrite(fd, head + 21, 5, 21) == 5;
    }
    // close comes first so that the descriptor is released even when done is false.
    return close(fd) == 0 && done;
}
