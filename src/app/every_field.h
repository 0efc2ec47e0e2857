// The viewer at the field rate (NTSCOPE_FIELDS=every): after the calibration block, one
// streaming run that is never stopped, polled by a capture thread; the values go through the
// pipeline's stream as they come, and each field it completes is handed to the window as the
// block mode does, unless the next one is complete already.
#ifndef NTSCOPE_APP_EVERY_FIELD_H
#define NTSCOPE_APP_EVERY_FIELD_H

#include <SDL.h>
#include <stdint.h>

#include "app/status.h"
#include "pipeline/pipeline.h"

// How the run ended.
enum class every_field_end {
    running,            // not yet
    closed,             // the window was closed; the run is stopped
    field_image_failed, // the field image could not be locked (SDL_GetError says why)
    no_samples,         // the unit delivered nothing for 2 s: said, and the unit closed
    recording_failed,   // NTSCOPE_RECORD's file could not be made: said, and the unit closed
};

// Runs until a quit event, with the keys as in the block mode; stops the run at the end. The
// pipeline's lock is started on the calibration block; its sinks are the window's. With
// NTSCOPE_RECORD every value of the run is recorded, and the recording ended with the run.
every_field_end run_every_field(int16_t unit_handle, int32_t sample_interval_ns, pipeline *p,
                                const int32_t *histogram, status_line *status);

#endif
