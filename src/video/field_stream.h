// One continuous stream through the lock, as the every-field modes of the viewer and of
// ntscope-decode run it: each value offered is kept once in the ring of recent samples and
// measured once, then fed to the lock, and each field the lock completes is drawn in the chosen
// picture and handed back to the caller, which gives it to its outputs.
//
//   values ─▶ ring (once) ─▶ measure (once) ─▶ lock ─▶ located lines ─▶ picture ─▶ caller
#ifndef NTSCOPE_VIDEO_FIELD_STREAM_H
#define NTSCOPE_VIDEO_FIELD_STREAM_H

#include <SDL.h>
#include <stdint.h>

#include <vector>

#include "video/lock.h"
#include "video/picture.h"
#include "video/sample_ring.h"

struct field_stream {
    lock_state *lock;
    picture_state *picture; // drawn over the lock's own picture; null: the lock's own alone
    SDL_Surface *frame_surface;
    int32_t interval_ns;
    sample_ring recent;           // every value offered, by its position in the stream
    int64_t origin;               // the stream position of the lock's position 0
    std::vector<int16_t> segment; // a field's samples in a row, for its picture
};

// A stream at the lock's interval from position 0, the lock started anew on it. The ring keeps
// a field's samples and at least keep_samples more: the values of a poll or a chunk, which
// arrive before the lock completes a field among them.
void start_field_stream(field_stream *stream, lock_state *lock, picture_state *picture,
                        SDL_Surface *frame_surface, int32_t keep_samples);

// Values were lost before the next ones: the lock starts anew from them, and no field is
// pieced together across the gap.
void restart_field_stream(field_stream *stream);

// The stream's values from the first the lock has not taken yet; those offered before are not
// kept or measured again. Feeds them up to the end of a field and returns how many were taken,
// with *ended and *field (its `at` a position of the stream) when a field ended among them, a
// whole one drawn in the picture; lock_draw_failed when the field image could not be locked.
int32_t feed_field_stream(field_stream *stream, const int16_t *values, int32_t count,
                          int32_t options, bool *ended, locked_field *field);

// The latest count values offered, oldest first, into out; false while fewer were offered since
// the stream started.
bool latest_values(const field_stream &stream, int32_t count, int16_t *out);

#endif
