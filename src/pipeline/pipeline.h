// What the viewer and ntscope-decode do with the samples, in one place: a block or a stream
// through the lock, the picture drawn from the lines it located, and every field it completes
// handed to the sinks. Each program keeps its own short loop around it, with its source of
// samples (the scope, a capture file) and what it does beside (the keys and the no-picture word,
// the progress).
//
//   block ─▶ lock_block ─▶ picture ─┐
//   values ─▶ field_stream ─────────┴▶ (the signal's clock) ─▶ field_to_sinks
#ifndef NTSCOPE_PIPELINE_PIPELINE_H
#define NTSCOPE_PIPELINE_PIPELINE_H

#include <SDL.h>
#include <stdint.h>

#include <string>

#include "pipeline/field_slots.h"
#include "pipeline/last_fields.h"
#include "pipeline/sinks.h"
#include "video/field_stream.h"
#include "video/lock.h"
#include "video/picture.h"

// What the fields came to, since the pipeline started.
struct pipeline_counts {
    int64_t fields = 0;      // handed to the sinks
    int64_t not_whole = 0;   // field ends with too few lines, or none within the picture's height
    int64_t out_of_turn = 0; // whole, but of the other parity than their time's: left out
    int64_t missing = 0;     // slots of the signal's clock without a field
};

struct pipeline {
    lock_state *lock = nullptr;
    picture_state *picture = nullptr;
    SDL_Surface *field_image = nullptr; // the lock's and the picture's drawing
    field_sinks *sinks = nullptr;
    int32_t align = 0; // the picture's shift to the right in pixels (the Left and Right keys)
    // The stream: the fields are placed on the signal's clock, those out of turn left out, when
    // keep_time is true (a video keeps time); otherwise each whole field is handed on as it comes.
    bool keep_time = false;
    field_stream stream;
    field_slots slots;
    last_fields last; // the stream's fields drawn afterwards, where only the end is looked at
    pipeline_counts counts;
};

// What one step did.
struct pipeline_result {
    int32_t parity = -1;     // the field handed to the sinks (the last, for a stream), or −1
    int32_t fields = 0;      // how many were
    bool image_failed = false; // the field image could not be locked (SDL_GetError says why)
    std::string error;       // a sink that failed says why here
};

// The pipeline on the lock (started already), drawing into field_image in the picture and
// handing the fields to the sinks.
void start_pipeline(pipeline *p, lock_state *lock, picture_state *picture,
                    SDL_Surface *field_image, field_sinks *sinks);

// A block: its first complete field, handed to the sinks. False when the field image could not
// be locked or a sink failed (*result says which).
bool pipeline_block(pipeline *p, const int16_t *block, int32_t count, pipeline_result *result);

// The stream from here on at the lock's interval, from position 0. keep_samples as
// start_field_stream takes it. Where the window is an off-screen picture of which only the end
// is looked at (end_only, and no frames and no video), the exact lock's own picture is drawn
// afterwards, field by field, only where a later field does not draw over it before it is
// woven (last_fields.h), with the levels as they are then, which stay the same throughout
// (ntscope-decode's): the picture is then complete after finish_pipeline_stream.
void start_pipeline_stream(pipeline *p, int32_t keep_samples, bool keep_time);

// The stream's next values (after_gap: values were lost before them, and no field is pieced
// together across the gap), fed up to the end of a field, which is handed to the sinks: how many
// were taken, or −1 when the field image could not be locked or a sink failed. *result adds up
// over the steps of a pass.
int32_t pipeline_feed(pipeline *p, const int16_t *values, int32_t count, bool after_gap,
                      pipeline_result *result);

// The stream is over: what was left to be drawn afterwards is drawn and woven.
void finish_pipeline_stream(pipeline *p);

#endif
