// The viewer at the field rate (NTSCOPE_FIELDS=every): after the calibration block, one
// streaming run that is never stopped; each poll's values go to the stream decoder, and each
// field it completes is woven into the window as the block mode does, and the window updated.
#ifndef NTSCOPE_APP_FIELD_RATE_H
#define NTSCOPE_APP_FIELD_RATE_H

#include <SDL.h>
#include <stdint.h>

#include "video/tolerant_lock.h"

// Runs until a quit event, with the keys as in the block mode; stops the run at the end.
void run_every_field(int16_t unit_handle, int32_t sample_interval_ns, SDL_Surface *screen,
                     SDL_Surface *frame_surface, const int32_t *histogram, tolerant_lock *lock);

#endif
