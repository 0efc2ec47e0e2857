// The simulated scope's replay of a capture file: the samples each request gets, against the
// samples the file holds, looping or not, forwards, backwards, and from a copy cut short whose
// end is found only as it is played.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "replay.h"
#include "test_files.h"

namespace {

struct request {
    int64_t first;
    uint32_t count;
};

struct replay_case {
    const char *name;
    const char *ending;
    size_t written, held; // held below written: the copy is cut short after its header
    bool loop;
    std::vector<request> requests;
};

std::ostream &operator<<(std::ostream &out, const replay_case &c) { return out << c.name; }

class Replay : public testing::TestWithParam<replay_case> {};

TEST_P(Replay, EachRequestGetsTheFileSamplesAtItsIndices) {
    const replay_case &c = GetParam();
    std::vector<int16_t> samples(c.written);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 7 + 1);
    const std::string path = temporary(std::string("replay") + c.ending);
    capture_writer writer;
    std::string error;
    ASSERT_TRUE(open_capture(path, 150, true, &writer, &error) &&
                write_capture(&writer, samples.data(), static_cast<uint32_t>(c.written), &error) &&
                close_capture(&writer, &error))
        << error;
    // The samples are the file's last chunk: a copy cut short loses them from its end.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(truncate(path.c_str(), st.st_size - 2 * static_cast<off_t>(c.written - c.held)), 0);
    replay_file replay;
    ASSERT_TRUE(open_replay(path, &replay, &error)) << error;
    const int64_t length = static_cast<int64_t>(c.held);
    for (const request &r : c.requests) {
        std::vector<int16_t> out(r.count, -1);
        int64_t passed_over = -1;
        const uint32_t given =
            play_replay(&replay, r.first, r.count, c.loop, out.data(), &passed_over);
        EXPECT_EQ(passed_over, 0) << "from " << r.first; // the file has no damage
        const int64_t expected = c.loop ? r.count : std::max<int64_t>(0, std::min<int64_t>(r.count, length - r.first));
        ASSERT_EQ(given, expected) << "from " << r.first;
        for (uint32_t i = 0; i < given; ++i)
            ASSERT_EQ(out[i], samples[static_cast<size_t>((r.first + i) % length)])
                << "sample " << i << " of the request from " << r.first;
    }
    close_replay(&replay);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Replay,
    testing::Values(
        replay_case{"AWavLoopedFromPastItsEnd", ".wav", 1000, 1000, true, {{2500, 700}}},
        replay_case{"AFlacLoopedBackwardsAcrossFrames", ".flac", 9000, 9000, true,
                    {{8900, 300}, {10, 5000}, {4000, 100}}},
        replay_case{"AFlacPlayedOnceStopsAtItsEnd", ".flac", 5000, 5000, false,
                    {{4900, 300}, {6000, 10}, {0, 10}}},
        replay_case{"ACutCopyLoopedFromPastWhatItHoldsBeforeItsEndWasFound", ".wav", 1000, 600,
                    true, {{700, 100}, {1300, 50}}},
        replay_case{"ACutCopyPlayedOnceStopsAtWhatItHolds", ".wav", 1000, 600, false,
                    {{500, 300}, {600, 10}}}),
    [](const testing::TestParamInfo<replay_case> &info) { return std::string(info.param.name); });

} // namespace
