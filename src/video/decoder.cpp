/*
 * Finds a block's field through exact_block, giving it the surface's own height.
 */
#include "video/decoder.h"

#include "video/stream_decoder.h"

int32_t extractFrame(SDL_Surface *surface, const int16_t *samples, int32_t sample_count,
                     int32_t options) {
    return exact_block(surface, surface->h, samples, sample_count, options, nullptr);
}
