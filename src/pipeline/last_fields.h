// The every-field decode's picture where only the end is looked at (no frames, no video): the
// exact lock follows the stream without drawing, and each field is drawn afterwards from the
// lines it located, its samples still in the stream's ring, leaving out the pixels that the next
// field draws over before anything takes them; only the last field of each parity is woven into
// the picture. The field image is drawn over, never cleared, so that a pixel a later field
// leaves alone shows an earlier one's: each field's own pixels are drawn unless the next covers
// them, which makes the picture the same to the byte as drawing and weaving every field.
//
//   field ends ─▶ queue (its runs) ─▶ next field known: drawn where the next does not reach
//                                  └▶ a later field of its parity known: not woven
#ifndef NTSCOPE_PIPELINE_LAST_FIELDS_H
#define NTSCOPE_PIPELINE_LAST_FIELDS_H

#include <SDL.h>
#include <stdint.h>

#include <vector>

#include "video/field_lines.h"
#include "video/stream_decoder.h"
#include "video/sample_ring.h"

// A field woven onto both rows of each line: a non-interlaced source's whole picture.
constexpr int32_t woven_on_both_rows = 2;

// A field the exact lock drew while it was followed without drawing: each row's high run, in
// positions of the stream's ring.
struct pending_field {
    int32_t rows = 0;          // rows 0 to rows − 1 were drawn on
    int32_t woven_parity = -1; // the rows of the picture it is woven onto (0, 1 or
                               // woven_on_both_rows); −1: not woven
    int64_t first = 0;         // the first sample it drew
    int64_t run_start[most_field_rows];
    int64_t run_end[most_field_rows];
    int64_t x_offset[most_field_rows];
};

// The pixels [from, to) of a row's run, counted through the surface's memory as one line of
// pixels, as the exact lock draws it: two a sample from column 2 × (x_offset + 1).
struct pixel_span {
    int64_t from, to;
};

struct last_fields {
    bool on = false;
    SDL_Surface *field_image = nullptr; // what the lock would have drawn into
    SDL_Surface *picture = nullptr;     // what the fields are woven onto
    std::vector<pending_field> queue;   // a ring of the fields waiting
    int32_t oldest = 0;                 // the entry of the oldest of them
    int32_t pending = 0;                // how many are waiting
    std::vector<int16_t> run;           // a row's samples, out of the ring
    std::vector<pixel_span> spans, cover; // the next field's rows, and the pixels they cover
};

// Starts with nothing waiting.
void start_last_fields(last_fields *last, SDL_Surface *field_image, SDL_Surface *picture);

// A field end of the exact lock, followed without drawing (its located lines, `rows_drawn`
// rows of which it drew on, the last of them to `end`, the sample that ended it), at the stream
// position `origin` of the lock's position 0; woven_parity as pending_field's.
void add_last_field(last_fields *last, const located_lines &lines, int32_t rows_drawn,
                    int64_t end, int64_t origin, int32_t woven_parity, const sample_ring &ring);

// Before count more values go into the ring: the fields whose samples they would push out are
// drawn now (and woven, unless a later field of their parity is known). When they would push
// out samples of the field the exact lock is drawing (a field of endless lines, as a dropout at
// blanking makes), every field waiting is drawn, and that field's lines so far: false, and the
// lock is to draw as it goes from then on.
bool make_room_for_values(last_fields *last, const sample_ring &ring, int64_t count,
                          const stream_decoder &decoder, const located_lines &lines,
                          int64_t origin);

// The stream is over: every field still waiting is drawn and, the last of each parity, woven.
void finish_last_fields(last_fields *last, const sample_ring &ring);

// The rows a field end of the exact lock drew on: up to its last line (a cut field's last
// counted one), whatever the lines it located say of whole fields.
int32_t exact_rows_drawn(int32_t lines_counted);

#endif
