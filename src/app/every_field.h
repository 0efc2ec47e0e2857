// The viewer at the field rate (NTSCOPE_FIELDS=every): after the calibration block, one
// streaming run that is never stopped; each poll's values go through the pipeline's stream, and
// each field it completes is handed to the window as the block mode does.
#ifndef NTSCOPE_APP_EVERY_FIELD_H
#define NTSCOPE_APP_EVERY_FIELD_H

#include <SDL.h>
#include <stdint.h>

#include "app/status.h"
#include "pipeline/pipeline.h"

// Runs until a quit event, with the keys as in the block mode; stops the run at the end. The
// pipeline's lock is started on the calibration block; its sinks are the window's. False when
// the field image could not be locked (SDL_GetError says why).
bool run_every_field(int16_t unit_handle, int32_t sample_interval_ns, pipeline *p,
                     const int32_t *histogram, status_line *status);

#endif
