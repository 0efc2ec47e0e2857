// Capture files: what is written is read back, and bad files are refused with a clear reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "sound_files.h"
#include "test_files.h"

// Every close the capture files' code asks for (linked with --wrap=close), counting those of a
// descriptor that is not open: libsndfile had closed it already, and in a program with other
// threads the number may by then name a file one of them opened.
int closes_of_closed_descriptors = 0;
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
        ++closes_of_closed_descriptors;
    return __real_close(fd);
}

namespace {

std::vector<int16_t> numbered_samples(size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(static_cast<int>((i * 7919) % 256 - 128) * 256);
    return s;
}

void write_whole(const std::string &path, uint32_t interval_ns, const std::vector<int16_t> &s,
                 bool overwrite = true) {
    capture_writer w;
    std::string error;
    ASSERT_TRUE(open_capture(path, interval_ns, overwrite, &w, &error)) << error;
    ASSERT_TRUE(write_capture(&w, s.data(), static_cast<uint32_t>(s.size()), &error)) << error;
    ASSERT_TRUE(close_capture(&w, &error)) << error;
}

struct round_trip_case {
    uint32_t interval_ns;
    uint32_t rate_hz;
};

std::ostream &operator<<(std::ostream &out, const round_trip_case &c) {
    return out << c.interval_ns << " ns";
}

class CaptureRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(CaptureRoundTrip, WavAndFlacGiveTheSameSamplesAndInterval) {
    EXPECT_EQ(capture_rate_of(GetParam().interval_ns), GetParam().rate_hz);
    const std::vector<int16_t> written = numbered_samples(30001);
    for (const char *ending : {".wav", ".flac"}) {
        SCOPED_TRACE(ending);
        const std::string path = temporary(std::string("round-trip") + ending);
        write_whole(path, GetParam().interval_ns, written);
        std::vector<int16_t> read;
        uint32_t interval = 0;
        std::string error;
        ASSERT_TRUE(read_capture(path, &read, &interval, &error)) << error;
        EXPECT_EQ(read, written);
        EXPECT_EQ(interval, GetParam().interval_ns);
        std::remove(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, CaptureRoundTrip,
                         ::testing::Values(round_trip_case{75, 13333333},
                                           round_trip_case{150, 6666667},
                                           round_trip_case{999, 1001001},
                                           round_trip_case{1000, 1000000}));

TEST(CaptureFile, WavStatesTheCapturesRateForEveryOtherTool) {
    const std::string path = temporary("rate.wav");
    write_whole(path, 150, numbered_samples(100));
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 6666667);
    EXPECT_EQ(info.channels, 1);
    // In the WAV format's extensible form, which every tool reads, as an RF64 capture too short
    // for the 64-bit sizes becomes.
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
    sf_close(f);
    std::remove(path.c_str());
}

// FLAC states at most 65,535 Hz: a faster capture states its rate in kilohertz, to the nearest
// (6666.667 kHz is 6667, not 6666), and the exact interval in its comment.
TEST(CaptureFile, FlacStatesItsRateInKilohertzToTheNearest) {
    const struct {
        uint32_t interval_ns;
        int stated_rate;
    } cases[] = {{150, 6667}, {75, 13333}, {1000, 1000}, {20000, 50000}, {70000, 14286}};
    for (const auto &c : cases) {
        const std::string path = temporary("rate.flac");
        write_whole(path, c.interval_ns, numbered_samples(100));
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.samplerate, c.stated_rate) << c.interval_ns << " ns";
        sf_close(f);
        std::remove(path.c_str());
    }
}

// The ending chooses the format in any case; a name that is only the ending names no capture.
TEST(CaptureFile, TheEndingInAnyCaseChoosesTheFormat) {
    const struct {
        const char *name;
        int format; // 0: refused
    } cases[] = {
        {"a.wav", SF_FORMAT_WAVEX}, {"B.WAV", SF_FORMAT_WAVEX},  {"c.Flac", SF_FORMAT_FLAC},
        {"D.FLAC", SF_FORMAT_FLAC}, {"e.wav.mp3", 0},             {".flac", 0},
    };
    for (const auto &c : cases) {
        const std::string path = temporary(c.name);
        // temporary() puts a prefix before the name: the bare ending stands alone in a folder.
        const std::string named = c.name[0] == '.' ? testing::TempDir() + c.name : path;
        EXPECT_EQ(names_flac_capture(named), c.format == SF_FORMAT_FLAC) << c.name;
        capture_writer w;
        std::string error;
        if (c.format == 0) {
            EXPECT_FALSE(open_capture(named, 150, false, &w, &error)) << c.name;
            EXPECT_EQ(error, named + ": name a .wav or a .flac file");
            continue;
        }
        write_whole(named, 150, numbered_samples(100));
        SF_INFO info = {};
        SNDFILE *f = sf_open(named.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format) << c.name;
        sf_close(f);
        std::remove(named.c_str());
    }
}

// A WAV capture is made as RF64, whose sizes have 64 bits; libsndfile writes a capture under
// 4 GiB as plain WAV at the close, and RF64 is read as well.
TEST(CaptureFile, WavCapturesAreRf64PastFourGibibytesAndRf64IsRead) {
    const std::string path = temporary("long.wav");
    capture_writer w;
    std::string error;
    ASSERT_TRUE(open_capture(path, 150, false, &w, &error)) << error;
    SF_INFO info = {};
    sf_command(reinterpret_cast<SNDFILE *>(w.file), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    ASSERT_TRUE(close_capture(&w, &error)) << error;
    std::remove(path.c_str());

    const std::string rf64 = temporary("small.rf64.wav");
    ASSERT_TRUE(make_sound(rf64, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 1000));
    std::vector<int16_t> read;
    uint32_t interval = 0;
    EXPECT_TRUE(read_capture(rf64, &read, &interval, &error)) << error;
    EXPECT_EQ(read.size(), 1000u);
    EXPECT_EQ(interval, 150u);
    std::remove(rf64.c_str());
}

// No limit below what the recorder writes: an hour at 150 ns is 24 billion samples. A WAV
// stating nearly 4 GiB of samples and an RF64 file stating 2^33 samples (16 GiB), both sparse,
// are opened with those counts.
TEST(CaptureFile, NoLengthLimitBelowAnHoursRecording) {
    const struct {
        const char *name;
        bool rf64;
        int64_t samples;
    } cases[] = {{"4g.wav", false, (int64_t{1} << 31) - 64}, {"16g.wav", true, int64_t{1} << 33}};
    for (const auto &c : cases) {
        const std::string path = temporary(c.name);
        ASSERT_TRUE(make_sparse_wav(path, c.rf64, c.samples, 6666667));
        capture_reader reader;
        std::string error;
        ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << c.name << ": " << error;
        EXPECT_EQ(reader.samples, c.samples) << c.name;
        std::vector<int16_t> first(1000, 1);
        EXPECT_TRUE(read_capture_samples(&reader, first.data(), 1000, &error)) << error;
        close_capture_reader(&reader);
        std::remove(path.c_str());
    }
}

// A FLAC whose STREAMINFO states no length (0: not known, as libFLAC leaves a stream whose start
// it cannot rewrite, or a count past the header's 36 bits), or fewer samples than its good
// frames hold (a count some writer wrapped), is read in full, the same in stretches and after a
// rewind: three whole frames of 4096 and a short last one.
TEST(CaptureFile, AFlacIsReadToItsLastFrameWhateverLengthItsHeaderStates) {
    std::vector<int16_t> written = numbered_samples(3 * 4096 + 123);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<int16_t>(written[i] + (i * 2654435761u >> 20) % 4096);
    const struct {
        uint64_t stated;
        int64_t samples; // the reader's
    } cases[] = {{0, -1}, {4096, 4096}, {1, 1}, {uint64_t{1} << 35, int64_t{1} << 35}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stated);
        const std::string path = temporary("stated.flac");
        write_whole(path, 150, written);
        ASSERT_TRUE(set_flac_samples(path, c.stated));
        std::vector<int16_t> read;
        uint32_t interval = 0;
        std::string error;
        ASSERT_TRUE(read_capture(path, &read, &interval, &error)) << error;
        EXPECT_EQ(interval, 150u);
        EXPECT_TRUE(read == written) << read.size() << " samples read";
        capture_reader reader;
        ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
        EXPECT_EQ(reader.samples, c.samples);
        std::vector<int16_t> again(written.size() + 10);
        EXPECT_EQ(read_capture_stretch(&reader, again.data(), 5000), 5000);
        ASSERT_TRUE(rewind_capture_reader(&reader));
        int64_t held = 0;
        for (int64_t got; (got = read_capture_stretch(&reader, again.data() + held, 1000)) > 0;)
            held += got;
        again.resize(static_cast<size_t>(held));
        EXPECT_TRUE(again == written) << held << " samples read after a rewind";
        EXPECT_EQ(reader.samples_read, static_cast<int64_t>(written.size()));
        EXPECT_EQ(capture_samples_lost(reader), 0);
        close_capture_reader(&reader);
        std::remove(path.c_str());
    }
}

// A writer killed outright (SIGKILL, a power cut) leaves a WAV whose header states no data and
// a FLAC stream of unknown length: both are read to their last whole sample.
TEST(CaptureFile, AFileWhoseWriterWasKilledIsReadToItsLastWholeSample) {
    const std::vector<int16_t> written = numbered_samples(300000);
    for (const char *ending : {".wav", ".flac"}) {
        SCOPED_TRACE(ending);
        const std::string path = temporary(std::string("killed") + ending);
        const pid_t writer = fork();
        if (writer == 0) {
            capture_writer w;
            std::string error;
            if (open_capture(path, 150, true, &w, &error))
                for (size_t at = 0; at < written.size(); at += 10000)
                    write_capture(&w, written.data() + at, 10000, &error);
            raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::vector<int16_t> read;
        uint32_t interval = 0;
        std::string error;
        ASSERT_TRUE(read_capture(path, &read, &interval, &error)) << error;
        EXPECT_EQ(interval, 150u);
        // FLAC encodes 4096 samples a frame: the frames written are whole.
        EXPECT_GE(read.size(), written.size() - 2 * 4096);
        ASSERT_LE(read.size(), written.size());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
        // Its gaps were never stated: not known, rather than none.
        capture_reader reader;
        ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
        EXPECT_FALSE(reader.gaps.known);
        close_capture_reader(&reader);
        std::remove(path.c_str());
    }
}

// A FLAC with 200 bytes changed in its middle is read on at its next good frame: what it gives
// is the written samples with the damaged stretch (whole frames of 4096) left out, and the
// stretch is counted once, however often it is read over.
TEST(CaptureFile, ADamagedFlacIsReadOnPastTheDamageWhichIsCounted) {
    std::vector<int16_t> written = numbered_samples(100 * 4096 + 123);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<int16_t>(written[i] + (i * 2654435761u >> 20) % 4096);
    const std::string path = temporary("damaged.flac");
    write_whole(path, 150, written);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        for (off_t at = st.st_size / 2; at < st.st_size / 2 + 200; ++at) {
            f.seekg(at);
            const char byte = static_cast<char>(f.get() ^ 0x5a);
            f.seekp(at);
            f.put(byte);
        }
    }
    capture_reader reader;
    std::string error;
    ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "read" : "read again after a rewind");
        std::vector<int16_t> read(written.size());
        int64_t held = 0, got = 0;
        while ((got = read_capture_stretch(&reader, read.data() + held, 10000)) > 0)
            held += got;
        read.resize(static_cast<size_t>(held));
        EXPECT_EQ(reader.read_error, "");
        EXPECT_EQ(reader.samples_read, static_cast<int64_t>(written.size()));
        ASSERT_EQ(reader.damage.size(), 1u);
        const capture_damage d = reader.damage[0];
        EXPECT_GT(d.lost, 0);
        EXPECT_EQ(d.at % 4096, 0) << d.at;
        EXPECT_EQ(d.lost % 4096, 0) << d.lost;
        EXPECT_EQ(capture_samples_lost(reader), d.lost);
        std::vector<int16_t> expected(written.begin(), written.begin() + d.at);
        expected.insert(expected.end(), written.begin() + d.at + d.lost, written.end());
        EXPECT_TRUE(read == expected) << read.size() << " of " << expected.size();
        ASSERT_TRUE(rewind_capture_reader(&reader));
    }
    // A seek past the damage lands where it was asked to.
    int16_t sample = 0;
    ASSERT_TRUE(seek_capture_reader(&reader, static_cast<int64_t>(written.size()) - 7));
    EXPECT_EQ(read_capture_stretch(&reader, &sample, 1), 1);
    EXPECT_EQ(sample, written[written.size() - 7]);
    close_capture_reader(&reader);
    std::remove(path.c_str());
}

// The values an overflow lost travel with the capture, on a line after the interval's: a
// reader of the first line alone still finds the interval, and every gap comes back in order
// (as many places as the line holds, the total always).
TEST(CaptureFile, GapsAreKeptInTheCommentAfterTheInterval) {
    const std::vector<int16_t> written = numbered_samples(20000);
    for (const char *ending : {".wav", ".flac"}) {
        for (const int gaps : {0, 3, 100}) {
            SCOPED_TRACE(std::string(ending) + ", " + std::to_string(gaps) + " gaps");
            const std::string path = temporary(std::string("gaps") + ending);
            capture_writer w;
            std::string error;
            ASSERT_TRUE(open_capture(path, 150, true, &w, &error)) << error;
            std::vector<capture_gap> noted;
            int64_t lost = 0;
            for (int i = 0; i < gaps; ++i) {
                ASSERT_TRUE(write_capture(&w, written.data() + 100 * i, 100, &error)) << error;
                note_capture_gap(&w, 1000 + i);
                noted.push_back({100 * (i + 1), 1000 + i});
                lost += 1000 + i;
            }
            ASSERT_TRUE(write_capture(&w, written.data(), 5000, &error)) << error;
            ASSERT_TRUE(close_capture(&w, &error)) << error;

            capture_reader reader;
            ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
            EXPECT_TRUE(reader.gaps.known);
            EXPECT_EQ(reader.gaps.count, gaps);
            EXPECT_EQ(reader.gaps.lost, lost);
            ASSERT_LE(reader.gaps.places.size(), noted.size());
            EXPECT_GE(reader.gaps.places.size(), std::min<size_t>(noted.size(), 25));
            for (size_t i = 0; i < reader.gaps.places.size(); ++i) {
                EXPECT_EQ(reader.gaps.places[i].at, noted[i].at) << i;
                EXPECT_EQ(reader.gaps.places[i].lost, noted[i].lost) << i;
            }
            EXPECT_EQ(reader.samples, gaps * 100 + 5000);
            close_capture_reader(&reader);

            // What an older reader takes of the comment: the interval's line, whole.
            SF_INFO info = {};
            SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            const char *comment = sf_get_string(file, SF_STR_COMMENT);
            ASSERT_NE(comment, nullptr);
            const std::string first = "ntscope capture at 6666667 Hz, one sample every 150 ns\n";
            EXPECT_EQ(std::string(comment).rfind(first, 0), 0u) << comment;
            EXPECT_EQ(std::string(comment).substr(first.size(), 13), "values lost: ") << comment;
            sf_close(file);
            std::remove(path.c_str());
        }
    }
}

// The interval travels exactly with the capture, where its rate in whole hertz would not bring
// it back (69,999 and 70,000 ns are both 14,286 Hz). A file that lost its comment gives the
// interval its rate names, marked uncertain where other intervals round to the same rate.
TEST(CaptureFile, TheExactIntervalComesBackAndAGuessIsMarked) {
    for (uint32_t interval : {70000u, 999999u, 2000000000u, 2147483647u}) {
        for (const char *ending : {".wav", ".flac"}) {
            const std::string path = temporary(std::string("interval") + ending);
            write_whole(path, interval, numbered_samples(10));
            capture_reader reader;
            std::string error;
            ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
            EXPECT_EQ(reader.interval_ns, interval) << ending;
            EXPECT_TRUE(reader.interval_certain);
            close_capture_reader(&reader);
            std::remove(path.c_str());
        }
    }
    const struct {
        int rate;
        uint32_t interval;
        bool certain;
    } without_comment[] = {{6666667, 150, true}, {6667, 149993, false}, {1000000, 1000, true},
                           {14286, 69999, false}};
    for (const auto &c : without_comment) {
        const std::string path = temporary("no-comment.flac");
        ASSERT_TRUE(make_sound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 100, c.rate) ||
                    make_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100, c.rate));
        capture_reader reader;
        std::string error;
        ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
        EXPECT_EQ(reader.interval_ns, c.interval) << c.rate << " Hz";
        EXPECT_EQ(reader.interval_certain, c.certain) << c.rate << " Hz";
        close_capture_reader(&reader);
        std::remove(path.c_str());
    }
}

// The WAV format's extensible form, in which RF64-capable writers make small files too, is a
// capture like any WAV.
TEST(CaptureFile, ExtensibleWavIsACapture) {
    const std::string path = temporary("extensible.wav");
    ASSERT_TRUE(make_sound(path, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, 1000));
    std::vector<int16_t> read;
    uint32_t interval = 0;
    std::string error;
    EXPECT_TRUE(read_capture(path, &read, &interval, &error)) << error;
    EXPECT_EQ(read.size(), 1000u);
    std::remove(path.c_str());
}

TEST(CaptureFile, AnExistingFileIsReplacedOnlyWhenAskedTo) {
    const std::string path = temporary("existing.wav");
    { std::ofstream(path) << "keep me"; }
    capture_writer w;
    std::string error;
    EXPECT_FALSE(open_capture(path, 150, false, &w, &error));
    EXPECT_EQ(error, path + ": exists already: give --force to replace it");
    std::ifstream kept(path);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");

    write_whole(path, 150, numbered_samples(10), true);
    std::vector<int16_t> read;
    uint32_t interval = 0;
    EXPECT_TRUE(read_capture(path, &read, &interval, &error)) << error;
    std::remove(path.c_str());

    EXPECT_FALSE(open_capture(temporary("capture.mp3"), 150, true, &w, &error));
    EXPECT_NE(error.find("name a .wav or a .flac file"), std::string::npos) << error;
}

// WAV files byte by byte, as no writer would make them.
std::string le32(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}
std::string chunk(const char *id, const std::string &body) {
    return std::string(id, 4) + le32(static_cast<uint32_t>(body.size())) + body +
           (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string riff_wave(std::initializer_list<std::string> chunks) {
    std::string body = "WAVE";
    for (const std::string &c : chunks)
        body += c;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}
// A mono format chunk at 6,666,667 Hz: tag 1 is PCM, 3 float.
std::string pcm_format(uint16_t tag, uint16_t bits) {
    const uint32_t rate = 6666667;
    std::string f;
    f += static_cast<char>(tag & 0xFF);
    f += static_cast<char>(tag >> 8);
    f += std::string("\x01\x00", 2) + le32(rate) + le32(rate * (bits / 8));
    f += static_cast<char>(bits / 8);
    f += '\0';
    f += static_cast<char>(bits);
    f += '\0';
    return f;
}
void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct bad_file_case {
    const char *name;
    void (*make)(const std::string &path);
    const char *reason;
};

std::ostream &operator<<(std::ostream &out, const bad_file_case &c) { return out << c.name; }

class BadCaptureFile : public ::testing::TestWithParam<bad_file_case> {};

int open_descriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

TEST_P(BadCaptureFile, IsRefusedNamingTheFileAndWhatIsWrong) {
    const std::string path = temporary(GetParam().name);
    GetParam().make(path);
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    std::string error;
    closes_of_closed_descriptors = 0;
    const int descriptors = open_descriptors();
    EXPECT_FALSE(read_capture(path, &samples, &interval, &error));
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    // In our words, not libsndfile's texts for its own faults.
    EXPECT_EQ(error.find("nternal error"), std::string::npos) << error;
    EXPECT_EQ(error.find("SF_INFO"), std::string::npos) << error;
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(closes_of_closed_descriptors, 0);
    std::remove(path.c_str());
    rmdir(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadCaptureFile,
    ::testing::Values(
        bad_file_case{"missing.wav", [](const std::string &) {}, "No such file or directory"},
        bad_file_case{"folder.wav", [](const std::string &p) { mkdir(p.c_str(), 0755); },
                      "is a folder"},
        bad_file_case{"text.wav",
                      [](const std::string &p) { std::ofstream(p) << "not a sound at all\n"; },
                      "is not a sound file"},
        bad_file_case{"stereo.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000));
                      },
                      "has 2 channels"},
        bad_file_case{"8bit.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1000));
                      },
                      "holds 8-bit integer samples"},
        bad_file_case{"float.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 1000));
                      },
                      "holds 32-bit float samples"},
        bad_file_case{"empty.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0));
                      },
                      "holds no samples"},
        bad_file_case{"header.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000));
                          truncate(p.c_str(), 20);
                      },
                      "is a damaged WAV: its 'fmt ' chunk at byte 12 states 16 bytes, past the "
                      "end of the file at byte 20"},
        bad_file_case{"too_fast.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, 2100000000));
                      },
                      "states a sample rate of 2100000000 Hz"},
        // Refused at once, without waiting for a writer at the other end.
        bad_file_case{"fifo.wav", [](const std::string &p) { mkfifo(p.c_str(), 0644); },
                      "is a FIFO, not a capture file"},
        bad_file_case{"rate0.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000));
                          set_wav_rate(p, 0);
                      },
                      "states a sample rate of 0 Hz"},
        bad_file_case{"rate4294967295.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000));
                          set_wav_rate(p, 4294967295u);
                      },
                      "states a sample rate of 4294967295 Hz"},
        bad_file_case{"entry-past-its-list.wav",
                      [](const std::string &p) {
                          std::string bytes = riff_wave({chunk("LIST", "INFOIART" + le32(1000) +
                                                                           "Someone")});
                          write_bytes(p, bytes);
                      },
                      "its LIST chunk's 'IART' entry at byte 24 states 1000 bytes"},
        bad_file_case{"rf64-without-ds64.wav",
                      [](const std::string &p) {
                          std::string bytes = riff_wave({chunk("fmt ", pcm_format(1, 16)),
                                                         chunk("data", std::string(2000, '\0'))});
                          bytes.replace(0, 4, "RF64");
                          write_bytes(p, bytes);
                      },
                      "is an RF64 file without the ds64 chunk that states its sizes"},
        bad_file_case{"float16.wav",
                      [](const std::string &p) {
                          write_bytes(p, riff_wave({chunk("fmt ", pcm_format(3, 16)),
                                                    chunk("data", std::string(2000, '\0'))}));
                      },
                      "states float samples of 16 bits, which no WAV holds"},
        bad_file_case{"sound.aiff",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 1000));
                      },
                      "is an AIFF file"}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(CaptureFile, UnreadableFileIsRefused) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = temporary("locked.wav");
    write_whole(path, 150, numbered_samples(10));
    chmod(path.c_str(), 0);
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    std::string error;
    EXPECT_FALSE(read_capture(path, &samples, &interval, &error));
    EXPECT_EQ(error, path + ": Permission denied");
    std::remove(path.c_str());
}

} // namespace

namespace {

// Every way through a good capture, written and read, WAV and FLAC, leaves the descriptors that
// were open before, and only those.
class CaptureDescriptors : public ::testing::TestWithParam<const char *> {};

TEST_P(CaptureDescriptors, AreAllClosedAgain) {
    const std::string path = temporary(GetParam());
    std::remove(path.c_str());
    const std::vector<int16_t> s = numbered_samples(5000);
    closes_of_closed_descriptors = 0;
    const int descriptors = open_descriptors();
    std::string error;

    capture_writer discarded;
    ASSERT_TRUE(open_capture(path, 150, false, &discarded, &error)) << error;
    ASSERT_TRUE(write_capture(&discarded, s.data(), 100, &error)) << error;
    discard_capture(&discarded);
    EXPECT_EQ(open_descriptors(), descriptors) << "after a discarded capture";

    write_whole(path, 150, s, false);
    EXPECT_EQ(open_descriptors(), descriptors) << "after a new capture";
    write_whole(path, 150, s, true);
    EXPECT_EQ(open_descriptors(), descriptors) << "after a replaced capture";

    std::vector<int16_t> read;
    uint32_t interval = 0;
    EXPECT_TRUE(read_capture(path, &read, &interval, &error)) << error;
    EXPECT_EQ(read, s);
    EXPECT_EQ(open_descriptors(), descriptors) << "after read_capture";

    capture_reader reader;
    ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
    std::vector<int16_t> stretch(3000);
    EXPECT_EQ(read_capture_stretch(&reader, stretch.data(), 3000), 3000);
    EXPECT_TRUE(rewind_capture_reader(&reader));
    EXPECT_EQ(read_capture_stretch(&reader, stretch.data(), 3000), 3000);
    close_capture_reader(&reader);
    EXPECT_EQ(open_descriptors(), descriptors) << "after a reader";
    EXPECT_EQ(closes_of_closed_descriptors, 0);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureDescriptors,
                         ::testing::Values("descriptors.wav", "descriptors.flac"),
                         [](const auto &info) {
                             return std::string(info.param).substr(12);
                         });

} // namespace

namespace {

// Files the fuzzer found: each once made the reader misbehave.
TEST(CaptureFile, FuzzFindingsAreRefused) {
    const struct {
        const char *file, *reason;
    } findings[] = {
        // Its header states 536,871,912 samples: the reader once set aside 1 GiB for them. It
        // holds none.
        {"states-more-than-it-holds.flac", "holds no samples"},
        // 2.1 GHz: its interval once rounded to 0 ns.
        {"faster-than-a-nanosecond.wav", "states a sample rate of 2100000000 Hz"},
        // RIFF/WAVE, a LIST chunk stating 110 bytes in a file of 36, its first entry 0xFFFFFFFF
        // bytes: libsndfile 1.2.0's sf_open once looped on it for good.
        {"list-past-the-end.wav", "is a damaged WAV: its 'LIST' chunk at byte 12 states 110 "
                                  "bytes, past the end of the file at byte 36"},
    };
    for (const auto &f : findings) {
        const std::string path = std::string(NTSCOPE_TEST_DATA) + "/" + f.file;
        std::vector<int16_t> samples;
        uint32_t interval = 0;
        std::string error;
        EXPECT_FALSE(read_capture(path, &samples, &interval, &error)) << f.file;
        EXPECT_NE(error.find(f.reason), std::string::npos) << error;
        EXPECT_LT(samples.capacity(), size_t{1} << 21) << f.file;
    }
}

} // namespace

namespace {

// FLACs whose frames turn to damage (fuzz findings): once libFLAC has met the damage it seeks
// no more, and the rewind the replay loops with once failed. They give the same samples again
// after the rewind.
TEST(CaptureFile, ADamagedFlacIsRewoundAndReadTheSameAgain) {
    for (const char *file : {"damaged-then-rewound.flac"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(NTSCOPE_TEST_DATA) + "/" + file;
        capture_reader reader;
        std::string error;
        ASSERT_TRUE(open_capture_reader(path, &reader, &error)) << error;
        std::vector<int16_t> first(100000), again(100000);
        const int64_t read = read_capture_stretch(&reader, first.data(), 100000);
        ASSERT_LT(read, 100000) << "the file ends at its damage";
        ASSERT_TRUE(rewind_capture_reader(&reader));
        EXPECT_EQ(reader.samples_read, 0);
        ASSERT_EQ(read_capture_stretch(&reader, again.data(), 100000), read);
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + read, again.begin()));
        close_capture_reader(&reader);
    }
}

} // namespace
