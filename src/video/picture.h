// The picture a field is shown as: the decoder's own (two pixels a sample from the end of each
// line's sync pulse, grey), or line-locked and fitted to the window, and either with the colour
// subcarrier as it comes, trapped out of the grey picture, or decoded into colour.
#ifndef NTSCOPE_VIDEO_PICTURE_H
#define NTSCOPE_VIDEO_PICTURE_H

#include <SDL.h>
#include <stdint.h>

#include "base/modes.h"
#include "video/tolerant_lock.h"

extern picture_mode picture_choice;
extern chroma_mode chroma_choice;

// Decodes the first complete field of the block into surface as picture_choice and
// chroma_choice say, with extractFrame's result. With samples and keep it is extractFrame;
// otherwise the rows of a complete field are drawn from the samples (a block without one draws
// nothing), and in fit options is a shift of the picture to the right in pixels.
int32_t decode_picture(SDL_Surface *surface, const int16_t *samples, int32_t sample_count,
                       int32_t options, int32_t interval_ns);

// The same on the lines the tolerant lock finds: with samples and keep it is
// tolerant_extractFrame; otherwise the lock's field is drawn again as the modes say. In the
// samples picture each line stays on its own row, as the lock draws it.
int32_t decode_picture_tolerant(tolerant_lock *lock, SDL_Surface *surface,
                                const int16_t *samples, int32_t sample_count, int32_t options,
                                int32_t interval_ns);

#endif
