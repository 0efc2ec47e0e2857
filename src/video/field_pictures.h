// The pictures beside the lock's own on a continuous stream (the every-field modes of the viewer
// and of ntscope-decode): a field the stream's lock completed is drawn from the lines it located,
// its samples read from the ring of the stream's recent samples.
#ifndef NTSCOPE_VIDEO_FIELD_PICTURES_H
#define NTSCOPE_VIDEO_FIELD_PICTURES_H

#include <SDL.h>
#include <stdint.h>

#include <vector>

#include "video/lock.h"
#include "video/picture.h"
#include "video/sample_ring.h"

// The samples the ring keeps for a field's picture at the interval: from before its vertical
// interval to a little past its end.
int32_t field_span_samples(int32_t interval_ns);

// Draws into surface, in the picture, the whole field the lock completed, its positions those
// of the lock, whose position 0 is the ring's position `origin`. The field's samples are copied
// out of the ring into *segment. A field that the ring no longer holds from before its first
// line keeps the lock's own picture, which picture_doubles_lines then does not say is a whole
// one. False, with SDL's error, when the surface cannot be locked.
bool draw_stream_field(picture_state *picture, SDL_Surface *surface, const sample_ring &ring,
                       int64_t origin, const locked_field &field, int32_t options,
                       int32_t interval_ns, std::vector<int16_t> *segment);

#endif
