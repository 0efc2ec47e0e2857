// Finds one complete field in a block of samples and writes its lines as grey pixels.
//
// The samples are sliced at treshold, and the decoder follows the lengths of the high runs
// between the low pulses (the thresholds at 150 ns per sample: screen_width 386 samples, 58 µs;
// long_high 100 samples, 15 µs):
//
//   field 2's interval, after the half line 263 (field 1's lacks the half line's high run):
//
//   line    line    half     6 equalising        6 broad, serrated         6 equalising     line
//  ▔▔▔▔▔▏▁▏▔▔▔▔▔▏▁▏▔▔▔▔▏▁▏▔▔▔▔▔▏▁▏ … ▔▔▔▏▁▁▁▁▁▁▁▏▔▏▁▁▁▁▁▁▁▏▔ … ▏▁▏▔▔▔▔▔▏ … ▁▏▔▔▔▔▔▔▔▔▏▁▏▔▔
//  58.9 µs high    27.1    29.5 µs high         27.1 µs low, 4.7 µs high     29.5 µs      58.9
//  392 samples     180     197 samples          181 low, 31 high             197          392
//        4.7 µs line syncs, 31 samples low; equalising pulses 2.3 µs, 15 samples low
//
//   state 0: a high run longer than screen_width (an ordinary line)
//   state 1: the first high run shorter than it starts the interval: state 2
//   state 2: counts the high runs longer than long_high (7 after a half line, else 6) until the
//            first short one, a serration: state 3
//   state 3: the first high run longer than screen_width after the interval: state 4
//   state 4: counts the lines (each high run of screen_width or more), drawing them, until a
//            high run shorter than a line starts the next interval: the field's end
#ifndef NTSCOPE_VIDEO_DECODER_H
#define NTSCOPE_VIDEO_DECODER_H

#include <SDL.h>
#include <stdint.h>

// Decodes the first complete field of the block into surface (800×600, 32 bits per pixel), a
// line a row from row 0, two pixels a sample. The lowest bit of options chooses the alignment:
// even, each line is placed from the end of its sync pulse; odd, from the pulse's start, less 28
// samples. Returns the field's parity (0: it belongs on the even window rows, 1: on the odd
// ones), or −1 when the block holds no complete field.
int32_t extractFrame(SDL_Surface *surface, const int16_t *samples, int32_t sample_count,
                     int32_t options);

#endif
