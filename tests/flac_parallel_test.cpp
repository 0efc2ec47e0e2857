// A FLAC decoded in stretches on several cores gives what reading it in turn gives, to the bit:
// the same samples, positions, damage and errors, whatever its block size, its length against
// the stretches, damage in its middle, a cut end, the sizes it is read in and rewinds.
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/flac_reader.h"
#include "test_files.h"

namespace {

// A sampled signal's look: a slow wave with noise, so that no frame is silence.
std::vector<int16_t> signal_samples(int64_t count) {
    std::vector<int16_t> s(static_cast<size_t>(count));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        s[static_cast<size_t>(i)] =
            static_cast<int16_t>((i * 37 % 20000) - 10000 + static_cast<int32_t>(noise >> 24));
    }
    return s;
}

// A mono 16-bit FLAC of the samples in frames of `blocksize`.
void write_flac(const std::string &path, const std::vector<int16_t> &samples, uint32_t blocksize) {
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    ASSERT_NE(e, nullptr);
    FLAC__stream_encoder_set_channels(e, 1);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 6667);
    FLAC__stream_encoder_set_blocksize(e, blocksize);
    FLAC__stream_encoder_set_total_samples_estimate(e, samples.size());
    ASSERT_EQ(FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    std::vector<FLAC__int32> wide(samples.begin(), samples.end());
    for (size_t at = 0; at < wide.size(); at += 65536) {
        const FLAC__int32 *piece = wide.data() + at;
        ASSERT_TRUE(FLAC__stream_encoder_process(
            e, &piece, static_cast<uint32_t>(std::min<size_t>(65536, wide.size() - at))));
    }
    ASSERT_TRUE(FLAC__stream_encoder_finish(e));
    FLAC__stream_encoder_delete(e);
}

void flip_bytes(const std::string &path, double where, int count) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const off_t from = static_cast<off_t>(static_cast<double>(st.st_size) * where);
    for (off_t at = from; at < from + count; ++at) {
        f.seekg(at);
        const char byte = static_cast<char>(f.get() ^ 0x5a);
        f.seekp(at);
        f.put(byte);
    }
}

// Everything a reading gives: the samples, and after each read the position, the damage and
// the error.
struct reading {
    std::vector<int16_t> samples;
    std::vector<int64_t> positions;
    std::vector<capture_damage> damage;
    std::string error;
};

std::vector<std::pair<int64_t, int64_t>> stretches_of(const std::vector<capture_damage> &d) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const capture_damage &x : d)
        out.emplace_back(x.at, x.lost);
    return out;
}

// Reads the file to its end in reads of the sizes given in turn, from its sample `from` (a
// seek's place where it is not 0); rewinds after `rewind_after` samples once (0: never) and
// reads from the start again.
reading read_all(const std::string &path, int64_t stretch, const std::vector<int64_t> &sizes,
                 int64_t rewind_after = 0, int64_t from = 0) {
    reading r;
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    std::string why;
    flac_stream *s = open_flac_stream(fd, &why, stretch);
    close(fd);
    EXPECT_NE(s, nullptr) << why;
    if (!s)
        return r;
    bool rewound = rewind_after == 0;
    if (from > 0) {
        int64_t position = -1;
        EXPECT_TRUE(seek_flac_stream(s, from, &position));
        r.positions.push_back(position);
    }
    std::vector<int16_t> buffer;
    for (size_t turn = 0;; ++turn) {
        const int64_t size = sizes[turn % sizes.size()];
        buffer.resize(static_cast<size_t>(size));
        int64_t position = -1;
        const int64_t got =
            read_flac_stream(s, buffer.data(), size, &position, &r.damage, &r.error);
        r.samples.insert(r.samples.end(), buffer.begin(), buffer.begin() + got);
        r.positions.push_back(position);
        if (!rewound && static_cast<int64_t>(r.samples.size()) >= rewind_after) {
            rewound = true;
            EXPECT_TRUE(rewind_flac_stream(s, &position));
            r.positions.push_back(position);
            r.samples.clear();
            continue;
        }
        if (got < size)
            break;
    }
    close_flac_stream(s);
    return r;
}

struct flac_case {
    const char *name;
    int64_t samples;
    uint32_t blocksize;
    int64_t stretch;
    double damage_at; // where bytes are changed, as a share of the file; 0: nowhere
    int64_t cut_bytes; // the file's last bytes cut off
};

TEST(FlacParallel, GivesWhatReadingInTurnGives) {
    const std::vector<flac_case> cases = {
        {"frames of 4096, stretches of 10007", 500000 + 123, 4096, 10007, 0, 0},
        {"frames of 1152, stretches of whole frames", 300000, 1152, 1152 * 7, 0, 0},
        {"frames of 4608, stretches shorter than a frame", 200000 + 5, 4608, 3001, 0, 0},
        {"a length a multiple of the stretch", 40000 * 9, 4096, 40000, 0, 0},
        {"short: fewer than two stretches", 150000, 4096, 100000, 0, 0},
        {"damaged in its middle", 600000 + 77, 4096, 25000, 0.5, 0},
        {"damaged near its start", 600000, 4096, 25000, 0.05, 0},
        {"damaged in its last stretch", 600000, 4096, 25000, 0.98, 0},
        {"cut short in a frame", 600000, 4096, 25000, 0, 3000},
    };
    const std::string path = temporary("parallel.flac");
    for (const flac_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> written = signal_samples(c.samples);
        write_flac(path, written, c.blocksize);
        if (c.damage_at > 0)
            flip_bytes(path, c.damage_at, 300);
        if (c.cut_bytes > 0) {
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            ASSERT_EQ(truncate(path.c_str(), st.st_size - c.cut_bytes), 0);
        }
        for (const std::vector<int64_t> &sizes :
             std::vector<std::vector<int64_t>>{{500000}, {65536}, {1, 4095, 99991}}) {
            const reading in_turn = read_all(path, 0, sizes);
            const reading parallel = read_all(path, c.stretch, sizes);
            EXPECT_EQ(in_turn.samples.size(), parallel.samples.size());
            EXPECT_TRUE(in_turn.samples == parallel.samples);
            EXPECT_TRUE(in_turn.positions == parallel.positions);
            EXPECT_TRUE(stretches_of(in_turn.damage) == stretches_of(parallel.damage));
            EXPECT_EQ(in_turn.error, parallel.error);
            if (c.damage_at == 0 && c.cut_bytes == 0) {
                EXPECT_TRUE(parallel.samples == written);
            } else {
                // The damage is there to be passed: something is lost, and the rest is read.
                EXPECT_LT(parallel.samples.size(), written.size());
                EXPECT_GT(parallel.samples.size(), written.size() / 2);
            }
        }
        // Read in part, rewound, and read again.
        const reading in_turn = read_all(path, 0, {30000}, 250000);
        const reading parallel = read_all(path, c.stretch, {30000}, 250000);
        EXPECT_TRUE(in_turn.samples == parallel.samples);
        EXPECT_TRUE(in_turn.positions == parallel.positions);
        EXPECT_TRUE(stretches_of(in_turn.damage) == stretches_of(parallel.damage));
        // From a seek's place, before any damage.
        const reading sought_in_turn = read_all(path, 0, {65536}, 0, 20000);
        const reading sought_parallel = read_all(path, c.stretch, {65536}, 0, 20000);
        EXPECT_TRUE(sought_in_turn.samples == sought_parallel.samples);
        EXPECT_TRUE(sought_in_turn.positions == sought_parallel.positions);
        EXPECT_TRUE(stretches_of(sought_in_turn.damage) == stretches_of(sought_parallel.damage));
    }
    std::remove(path.c_str());
}

// A seek lands where it was asked to, and the stream goes on from there in stretches.
TEST(FlacParallel, ASeekGoesOnFromWhereItLands) {
    const std::string path = temporary("seek.flac");
    const std::vector<int16_t> written = signal_samples(400000);
    write_flac(path, written, 4096);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string why, error;
    flac_stream *s = open_flac_stream(fd, &why, 9000);
    close(fd);
    ASSERT_NE(s, nullptr) << why;
    for (int64_t at : {123457, 7, 399990, 200000}) {
        SCOPED_TRACE(at);
        int64_t position = -1;
        ASSERT_TRUE(seek_flac_stream(s, at, &position));
        EXPECT_EQ(position, at);
        std::vector<int16_t> read(static_cast<size_t>(written.size() - at) + 10);
        std::vector<capture_damage> damage;
        const int64_t got = read_flac_stream(s, read.data(), static_cast<int64_t>(read.size()),
                                             &position, &damage, &error);
        EXPECT_EQ(got, static_cast<int64_t>(written.size()) - at);
        read.resize(static_cast<size_t>(got));
        EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin() + at));
        EXPECT_EQ(position, static_cast<int64_t>(written.size()));
        EXPECT_TRUE(damage.empty());
    }
    close_flac_stream(s);
    std::remove(path.c_str());
}

} // namespace
