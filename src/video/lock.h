// The lock: what finds the fields of the signal and where their lines lie, the exact lock or the
// tolerant one, behind one set of calls. A block decode is a feed of one block; a stream is fed
// in chunks of any size, and every field a chunk completes comes out in turn with its parity,
// its rows and its located lines, in the lock's positions of the stream (those of the block, for
// a block decode).
//
//   samples ─▶ start / measure / feed ─▶ locked_field: parity, rows, located lines, levels
//                 │ exact: stream_decoder.h (the sync pattern, exact_lock.h)
//                 └ tolerant: tolerant_lock.h
#ifndef NTSCOPE_VIDEO_LOCK_H
#define NTSCOPE_VIDEO_LOCK_H

#include <SDL.h>
#include <stdint.h>

#include "base/modes.h"
#include "video/brightness.h"
#include "video/field_lines.h"
#include "video/picture.h"
#include "video/stream_decoder.h"
#include "video/tolerant_lock.h"

// The lock chosen, and the state of both: only the chosen one is fed.
struct lock_state {
    lock_kind kind = lock_exact;
    int32_t interval_ns = 1;
    stream_decoder exact;
    located_lines exact_lines; // where the exact lock's lines of the field under way lie
    tolerant_lock tolerant;
    bool non_interlaced_told = false; // the word that the source is non-interlaced was said
    int32_t non_interlaced_in_a_row = 0; // fields found in a row that are a non-interlaced source's,
    int32_t non_interlaced_lines = 0;    // each of this many lines
};

// A field the lock completed.
struct locked_field {
    // 0: it belongs on the even window rows, 1: on the odd ones; −1: a field end that is not a
    // whole field (the exact lock's, too short or cut at the field image's height).
    int32_t parity;
    int32_t lines;                // the exact lock's counted lines
    int64_t at;                   // the lock's position of the sample that ended it
    const located_lines *located; // its lines, valid until the lock is fed again
    field_levels levels;          // the grey it was drawn with
};

// What a feed or a block decode returns when the field image cannot be locked by what draws
// beside the default picture (SDL_GetError says why): the program ends or goes on as it
// chooses.
constexpr int32_t lock_draw_failed = -2;

// Chooses the lock and starts a stream at the interval, from position 0. The tolerant lock's
// picture levels start from the calibration's (calibrated), and its black steps from 0.
void start_lock(lock_state *lock, lock_kind kind, int32_t interval_ns, grey_levels calibrated);

// A new stream, from position 0: the exact lock waits for an ordinary line, the tolerant one
// forgets the stream and its pattern and keeps its levels.
void restart_lock(lock_state *lock);

// The samples about to be fed, once each: the tolerant lock measures its levels on them; the
// exact lock needs nothing.
void measure_lock(lock_state *lock, const int16_t *samples, int32_t count);

// The tolerant lock's picture levels set from the levels it measured (tolerant_picture_levels);
// the exact lock's are the calibration's.
void follow_picture_levels(lock_state *lock);

// Feeds the stream's next samples, drawing the lock's own picture into surface (null: the
// exact lock draws nothing, and notes the lines, of a field image's 600 rows), up to the end
// of a field: returns how many were taken, with *ended true and *field filled when a field (or,
// in the exact lock, a field end that is not a whole field) ended among them; or
// lock_draw_failed.
int32_t feed_lock(lock_state *lock, SDL_Surface *surface, const int16_t *samples, int32_t count,
                  int32_t options, bool *ended, locked_field *field);

// A block as extractFrame and tolerant_extractFrame take it, the stream started anew at its
// first sample: the first complete field's parity, or −1; lock_draw_failed when the tolerant
// lock could not lock the surface. *field holds the field's lines. The exact lock draws its own
// picture into surface only where draw is true (it is then extractFrame, noting the lines); the
// tolerant lock always draws its own, which the pictures beside it are drawn over.
int32_t lock_block(lock_state *lock, SDL_Surface *surface, bool draw, const int16_t *samples,
                   int32_t count, int32_t options, locked_field *field);

// Where the lines of the field the lock last completed lie: its located lines, whose
// progressive flag says the field is a non-interlaced source's whole picture.
const located_lines &lock_located_lines(const lock_state &lock);

// Whether the lock's own picture of that field is shown on both window rows of each line: the
// tolerant lock's of a non-interlaced source's field. The exact lock's stays on its parity's rows.
bool lock_doubles_lines(const lock_state &lock);

// The field rate of a non-interlaced source, in fields a second, as the field the lock last
// completed measures it: its whole number of lines times the line period its rows' line syncs
// are spaced by (a straight line fitted through them, so that whole-sample steps and each line's
// jitter average out). 0 for an interlaced field, or one with too few lines placed to tell.
double lock_field_rate(const lock_state &lock);

// Whether the tolerant lock finds a field in the block (drawing nothing): what a run of the exact
// lock that finds none may suggest. It uses the tolerant lock's state, which the exact lock
// leaves unused.
bool tolerant_lock_finds_field(lock_state *lock, const int16_t *samples, int32_t count);

// The slicing level the lock slices at now: the calibrated treshold, or the tolerant lock's.
int32_t lock_slicing_level(const lock_state &lock);

// The levels the lock draws its picture with now.
field_levels lock_levels(const lock_state &lock);

// The Up (steps −1) and Down (steps +1) keys: the exact lock's black moves through the values
// of the calibration's histogram, the tolerant lock's by converter steps of its own.
void step_black_level(lock_state *lock, int32_t steps, const int32_t *histogram);

#endif
