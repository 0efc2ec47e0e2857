// A capture replayed through the simulated scope's file source: the recorder's writer makes the
// file (complete, of a killed writer, or cut short: capture_kinds.h), and a run of requests
// asks for `count` samples from index `first` on, as the unit's polls do, in any order. A
// replay that loops gives exactly count samples, the file's sample (first + i) modulo what it
// holds (a copy cut short: modulo what it states until a read finds its end); one that does not
// gives the samples from first to the end of what the file holds, and none past it. The length
// it learns is what the file holds.
//
// Input: the kind (modulo 5), the flags (bit 0: loop), the samples a cut copy loses (2 bytes),
// the number of requests (modulo 17), each request's first (4 bytes) and count (2 bytes), then
// the samples, two bytes each. make_fuzz_seeds writes the seeds in fuzz/corpus/replay.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_kinds.h"
#include "fuzz_support.h"
#include "replay.h"

namespace {

constexpr size_t head_bytes = 5, request_bytes = 6;
constexpr int most_requests = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < head_bytes)
        return 0;
    const capture_kind kind = static_cast<capture_kind>(data[0] % capture_kinds);
    const bool loop = (data[1] & 1) != 0;
    const size_t cut = static_cast<size_t>(data[2] | data[3] << 8);
    const int requests = data[4] % (most_requests + 1);
    const size_t samples_at = head_bytes + request_bytes * static_cast<size_t>(requests);
    const std::vector<int16_t> samples = samples_after(data, size, samples_at);
    if (samples.empty())
        return 0;

    std::vector<int16_t> held;
    const std::string path =
        write_capture_kind(scratch_folder() + "/replay", kind, samples, 150, cut, &held);
    replay_file replay;
    std::string error;
    if (!open_replay(path, &replay, &error))
        std::fprintf(stderr, "%s\n", error.c_str());
    check(error.empty(), "a capture the recorder wrote cannot be replayed");
    const int64_t length = static_cast<int64_t>(held.size());
    if (kind != capture_kind::cut_wav)
        check(replay.length == length, "the replay's length is not what the file holds");

    std::vector<int16_t> out;
    for (int r = 0; r < requests; ++r) {
        const uint8_t *q = data + head_bytes + request_bytes * static_cast<size_t>(r);
        const int64_t first = static_cast<uint32_t>(read_int32(q, request_bytes, 0));
        const uint32_t count = static_cast<uint32_t>(q[4] | q[5] << 8);
        out.assign(count, 0);
        // A copy cut short is taken at its stated length until a read finds its end; from
        // there on, at what it holds.
        int64_t known = replay.length;
        int64_t passed_over = -1;
        const uint32_t given = play_replay(&replay, first, count, loop, out.data(), &passed_over);
        check(passed_over == 0, "a replay passed over samples of a file with no damage");
        if (loop) {
            check(given == count, "a looping replay gave fewer samples than asked");
            for (uint32_t i = 0; i < given; ++i) {
                if ((first + i) % known >= length)
                    known = length;
                check(out[i] == held[static_cast<size_t>((first + i) % known)],
                      "a looping replay gave a sample other than the file's at its index");
            }
        } else {
            const int64_t left = first < length ? length - first : 0;
            check(given == std::min<int64_t>(count, left),
                  "a replay gave other than the samples from first to the file's end");
            for (uint32_t i = 0; i < given; ++i)
                check(out[i] == held[static_cast<size_t>(first + i)],
                      "a replay gave a sample other than the file's at its index");
        }
        check(replay.length >= length, "the replay's length fell below what the file holds");
    }
    close_replay(&replay);
    return 0;
}
