#include "replay.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// What is read and thrown away at once when the file has to be passed over.
constexpr int64_t skip_stretch = 65536;

// Each damaged stretch of the file once, as it is first played over.
void say_new_damage(replay_file *replay) {
    const capture_reader &r = replay->reader;
    for (; replay->damage_said < r.damage.size(); ++replay->damage_said) {
        const capture_damage &d = r.damage[replay->damage_said];
        std::fprintf(stderr,
                     "ps2000 simulator: %s is damaged at sample %lld: %lld samples (%.6f s) are "
                     "lost, and it plays on from sample %lld\n",
                     r.path.c_str(), static_cast<long long>(d.at), static_cast<long long>(d.lost),
                     d.lost * (r.interval_ns * 1e-9), static_cast<long long>(d.at + d.lost));
    }
}

int64_t read_on(replay_file *replay, int16_t *out, int64_t count) {
    const int64_t got = read_capture_stretch(&replay->reader, out, count);
    replay->position = replay->reader.samples_read;
    say_new_damage(replay);
    return got;
}

// Past a damaged stretch the reader may land beyond `at`: the play goes on from there.
bool skip_to(replay_file *replay, int64_t at) {
    if (at < replay->position) {
        if (!rewind_capture_reader(&replay->reader))
            return false;
        replay->position = 0;
    }
    if (at <= replay->position)
        return true;
    const bool sought = seek_capture_reader(&replay->reader, at);
    replay->position = replay->reader.samples_read;
    if (sought)
        return true;
    std::vector<int16_t> thrown(static_cast<size_t>(std::min(skip_stretch, at - replay->position)));
    while (replay->position < at) {
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(thrown.size()), at - replay->position);
        if (read_on(replay, thrown.data(), want) < want)
            return replay->position >= at;
    }
    return true;
}

} // namespace

bool open_replay(const std::string &path, replay_file *replay, std::string *error) {
    if (!open_capture_reader(path, &replay->reader, error))
        return false;
    replay->position = 0;
    replay->length = replay->reader.samples;
    if (replay->length < 0) {
        std::vector<int16_t> stretch(static_cast<size_t>(skip_stretch));
        int64_t counted = 0, got = 0;
        while ((got = read_capture_stretch(&replay->reader, stretch.data(), skip_stretch)) > 0)
            counted += got;
        replay->length = replay->reader.samples_read; // damaged stretches counted
        if (counted == 0 || !rewind_capture_reader(&replay->reader)) {
            close_capture_reader(&replay->reader);
            *error = path + (counted == 0 ? ": holds no samples" : ": cannot be read again from its start");
            return false;
        }
    }
    return true;
}

uint32_t play_replay(replay_file *replay, int64_t first, uint32_t count, bool loop, int16_t *out,
                     int64_t *passed_over) {
    *passed_over = 0;
    uint32_t given = 0;
    while (given < count && replay->length > 0) {
        // Worked out afresh for each stretch: a file found to hold fewer samples than it states
        // loops at what it holds, the request's samples (and the damaged ones passed over)
        // still at their indices modulo that.
        int64_t at = first + given + *passed_over;
        if (loop)
            at %= replay->length;
        else if (at >= replay->length)
            break;
        if (!skip_to(replay, at)) {
            if (replay->position > at)
                break; // it cannot go back: nothing more to play
            // The file holds fewer samples than it states: its end is where it ends.
            replay->length = replay->position;
            continue;
        }
        *passed_over += replay->position - at;
        at = replay->position;
        if (at >= replay->length)
            continue;
        const int64_t want = std::min<int64_t>(count - given, replay->length - at);
        const int64_t got = read_on(replay, out + given, want);
        given += static_cast<uint32_t>(got);
        *passed_over += replay->position - at - got;
        if (got < want)
            replay->length = std::min(replay->length, replay->position);
    }
    return given;
}

void close_replay(replay_file *replay) { close_capture_reader(&replay->reader); }
