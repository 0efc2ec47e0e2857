// The straightforward decoder that the viewer's own must match, pixel for pixel.
#ifndef NTSCOPE_BENCH_REFERENCE_DECODER_H
#define NTSCOPE_BENCH_REFERENCE_DECODER_H

#include <SDL.h>
#include <stdint.h>

// extractFrame as first written, with the same surface, samples, options and result.
int32_t reference_extractFrame(SDL_Surface *surface, const int16_t *samples,
                               int32_t sample_count, int32_t options);

#endif
