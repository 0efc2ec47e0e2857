// Capture files: what is written is read back, and bad files are refused with a clear reason.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "sound_files.h"

namespace {

std::string temporary(const std::string &name) {
    return testing::TempDir() + "ntscope-capture-" + std::to_string(getpid()) + "-" + name;
}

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
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    sf_close(f);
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

struct bad_file_case {
    const char *name;
    void (*make)(const std::string &path);
    const char *reason;
};

std::ostream &operator<<(std::ostream &out, const bad_file_case &c) { return out << c.name; }

class BadCaptureFile : public ::testing::TestWithParam<bad_file_case> {};

TEST_P(BadCaptureFile, IsRefusedNamingTheFileAndWhatIsWrong) {
    const std::string path = temporary(GetParam().name);
    GetParam().make(path);
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    std::string error;
    EXPECT_FALSE(read_capture(path, &samples, &interval, &error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_TRUE(samples.empty());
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
                      "is not a sound file"},
        bad_file_case{"too_fast.wav",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, 2100000000));
                      },
                      "states a sample rate of 2100000000 Hz"},
        bad_file_case{"sound.aiff",
                      [](const std::string &p) {
                          ASSERT_TRUE(make_sound(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 1000));
                      },
                      "is a AIFF file"}),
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

// Files the fuzzer found: each once made the reader misbehave.
TEST(CaptureFile, FuzzFindingsAreRefused) {
    const struct {
        const char *file, *reason;
    } findings[] = {
        // Its header states 536,871,912 samples: the reader once set aside 1 GiB for them.
        {"states-more-than-it-holds.flac", "is cut short"},
        // 2.1 GHz: its interval once rounded to 0 ns.
        {"faster-than-a-nanosecond.wav", "states a sample rate of 2100000000 Hz"},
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
