// A FLAC capture's samples, read through libFLAC itself: where a stretch of the file is
// damaged, libFLAC finds the next good frame, and the stretch between is counted as lost
// instead of being taken for the file's end (libsndfile stops there).
#ifndef NTSCOPE_FILES_FLAC_READER_H
#define NTSCOPE_FILES_FLAC_READER_H

#include <stdint.h>

#include <string>
#include <vector>

// `lost` samples from the file's index `at` on that no good frame holds.
struct capture_damage {
    int64_t at = 0;
    int64_t lost = 0;
};

struct flac_stream;

// Samples of a FLAC stream decoded side by side, in stretches of this many (2 MB) each: long
// enough that a helper's seek to its stretch costs little beside decoding it.
constexpr int64_t flac_stretch_samples = 1 << 20;

// Reads the FLAC stream of fd from its start, through a copy of the descriptor of its own.
// nullptr, with *why, when libFLAC cannot take it. A stream that states its length and holds
// two stretches or more of stretch_samples is decoded ahead on the machine's cores (up to 14
// helpers, each with a libFLAC decoder of its own that seeks to its stretch), a few stretches
// at a time, and given out in order: the samples reading in turn gives, to the bit. From a
// stretch in which a helper meets damage, a gap, a failed read or fewer samples than it should
// hold on, the stream is read in turn, as from its start (0: always read in turn).
flac_stream *open_flac_stream(int fd, std::string *why,
                              int64_t stretch_samples = flac_stretch_samples);

// Gives up to `count` samples, and how many it gave: fewer only at the stream's end or where it
// cannot be read on (then *read_error says why, the system's words). *position is the file's
// index of the next sample, the lost ones counted; each damaged stretch passed for the first
// time is added to *damage (in order, each once however often it is passed).
int64_t read_flac_stream(flac_stream *stream, int16_t *out, int64_t count, int64_t *position,
                         std::vector<capture_damage> *damage, std::string *read_error);

// Goes to the file's sample `at` (*position then is `at`); false when libFLAC cannot, which
// leaves the stream at its start (*position 0).
bool seek_flac_stream(flac_stream *stream, int64_t at, int64_t *position);

// Back to the first sample; false when the file cannot.
bool rewind_flac_stream(flac_stream *stream, int64_t *position);

void close_flac_stream(flac_stream *stream);

#endif
