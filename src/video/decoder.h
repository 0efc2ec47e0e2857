// Finds one complete field in a block of samples and writes its lines as grey pixels.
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
