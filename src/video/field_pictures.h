// The pictures beside the decoder's own on a continuous stream (the viewer's field-rate mode,
// ntscope-decode's every-field mode): the stream's recent samples are kept, and each field the
// stream's lock completes is found again among them and drawn as picture_choice and
// chroma_choice say.
#ifndef NTSCOPE_VIDEO_FIELD_PICTURES_H
#define NTSCOPE_VIDEO_FIELD_PICTURES_H

#include <SDL.h>
#include <stdint.h>

#include <vector>

#include "video/tolerant_lock.h"

struct stream_history {
    int32_t interval_ns = 0;
    int32_t field_span = 0;        // samples from before a field's vertical interval to its end
    std::vector<int16_t> ring;     // sample n of the stream at n modulo its size
    int64_t kept = 0;              // samples of the stream seen so far
    std::vector<int16_t> segment;  // one field's samples, in a row
    tolerant_lock lock;            // the tolerant lock's own, for finding a field again
};

// For a stream at the interval; chunk_samples more than a field's are kept, for the samples that
// arrive past a field's end before the lock completes it. Starts the stream's positions at 0.
void start_stream_history(stream_history *history, int32_t interval_ns, int32_t chunk_samples);

// The stream's next samples, before they are fed to the lock.
void keep_samples(stream_history *history, const int16_t *samples, int32_t count);

// Draws again into surface the field of the given parity whose end the lock found at stream
// position `at`, with the exact lock or the tolerant one as the stream has it. False, leaving
// the lock's own picture, when the samples kept do not give that field again.
bool redraw_field(stream_history *history, SDL_Surface *surface, int64_t at, int32_t parity,
                  int32_t options, bool tolerant);

#endif
