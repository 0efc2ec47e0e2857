// A block's field in the chosen picture: the lock's block decode, and the picture drawn from
// the lines it located. What the viewer's block mode and ntscope-decode do with each block.
#ifndef NTSCOPE_VIDEO_BLOCK_DECODE_H
#define NTSCOPE_VIDEO_BLOCK_DECODE_H

#include <SDL.h>
#include <stdint.h>

#include "video/lock.h"
#include "video/picture.h"

// Decodes the first complete field of the block into surface (800×600, 32 bits per pixel) in
// the picture: in samples and keep the lock's own picture (extractFrame, in the exact lock);
// otherwise the rows of a complete field drawn from its located lines (a block without one
// draws nothing of the exact lock's). Returns the field's parity, −1 when there is none, or
// lock_draw_failed when the field image could not be locked.
int32_t decode_block(lock_state *lock, picture_state *picture, SDL_Surface *surface,
                     const int16_t *samples, int32_t count, int32_t options);

#endif
