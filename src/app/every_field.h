// The viewer at the field rate (NTSCOPE_FIELDS=every): after the calibration block, one
// streaming run that is never stopped; each poll's values go through the field stream, and each
// field it completes is woven into the window as the block mode does, and the window updated.
#ifndef NTSCOPE_APP_EVERY_FIELD_H
#define NTSCOPE_APP_EVERY_FIELD_H

#include <SDL.h>
#include <stdint.h>

#include "app/status.h"
#include "video/lock.h"
#include "video/picture.h"

// Runs until a quit event, with the keys as in the block mode; stops the run at the end. The
// lock is started on the calibration block; the picture is the one the fields are shown in.
// False when the field image could not be locked (SDL_GetError says why).
bool run_every_field(int16_t unit_handle, int32_t sample_interval_ns, SDL_Surface *screen,
                     SDL_Surface *frame_surface, const int32_t *histogram, lock_state *lock,
                     picture_state *picture, status_line *status);

#endif
