// Finds every field of a continuous stream of samples, fed in chunks of any size, and writes
// each field's lines as grey pixels, by the block decoder's rules: a field is complete when the
// next vertical interval begins, and that interval then begins the next field.
#ifndef NTSCOPE_VIDEO_STREAM_DECODER_H
#define NTSCOPE_VIDEO_STREAM_DECODER_H

#include <SDL.h>
#include <stdint.h>

#include "video/exact_lock.h"
#include "video/field_lines.h"

// Everything the decoder carries from one chunk to the next.
struct stream_decoder {
    exact_lock lock;
    bool high = false;     // the level of the last sample fed
    int64_t position = 0;  // samples fed so far
    int64_t run_start = 0; // the position where the current run of equal level began
};

// How a field ended.
struct field_end {
    // The field's parity (0: the even window rows, 1: the odd ones), or −1 for one that is not
    // whole: fewer than 252 lines before a short high run, or cut at the field image's height.
    int32_t result;
    int32_t lines; // counted
    bool cut;      // it filled the field image's height without ending
    int64_t at;    // the position of the sample that ended it
};

// A decoder at the start of a stream, waiting for an ordinary line.
void start_stream_decoder(stream_decoder *decoder);

// Feeds the next `count` samples of the stream, writing into surface (800×600, 32 bits per
// pixel) as extractFrame does. Stops after the sample that ends a field: returns the number of
// samples taken, with *ended true and *end saying how it ended; the rest of the chunk goes to
// the next call. Returns count with *ended false when the chunk ends inside a field. The lowest
// bit of options chooses the alignment, as extractFrame's.
int32_t stream_decode(stream_decoder *decoder, SDL_Surface *surface, const int16_t *samples,
                      int32_t count, int32_t options, bool *ended, field_end *end);

// The same, drawing into surface only when it is not null, a field being cut at rows_limit
// rows (the field image's height), and, where lines is not null, noting where each line lies
// in the stream: lines->rows is set when a whole field ends, and 0 when another ends.
int32_t exact_feed(stream_decoder *decoder, SDL_Surface *surface, int32_t rows_limit,
                   const int16_t *samples, int32_t count, int32_t options, bool *ended,
                   field_end *end, located_lines *lines);

// extractFrame's decode of a block, drawing and noting lines as exact_feed does: the first
// complete field's parity, or −1 with the line "Ran out of data at N lines" when the block ends
// or fills rows_limit rows first.
int32_t exact_block(SDL_Surface *surface, int32_t rows_limit, const int16_t *samples,
                    int32_t sample_count, int32_t options, located_lines *lines);

#endif
