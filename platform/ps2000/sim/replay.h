// A capture file played back, streamed from the file a stretch at a time: memory stays the
// same whatever the file's length.
#ifndef NTSCOPE_SIM_REPLAY_H
#define NTSCOPE_SIM_REPLAY_H

#include <stdint.h>

#include <string>

#include "files/capture_file.h"

struct replay_file {
    capture_reader reader;
    int64_t length = 0;   // samples in the file
    int64_t position = 0; // the file's index of the next sample the reader gives
    size_t damage_said = 0; // the reader's damaged stretches said so far
};

// Opens the file and learns its length (a file whose writer was killed states none: it is then
// read through once). False with *error naming the file and what is wrong.
bool open_replay(const std::string &path, replay_file *replay, std::string *error);

// Fills out with count samples from the file's index `first` on, starting again at the file's
// start at its end when loop is true; returns how many it gave (fewer only without loop, at the
// end). A damaged stretch of a FLAC is passed over, said once on standard error, and its samples
// counted in *passed_over: the file's next sample is then first + given + *passed_over.
uint32_t play_replay(replay_file *replay, int64_t first, uint32_t count, bool loop, int16_t *out,
                     int64_t *passed_over);

void close_replay(replay_file *replay);

#endif
