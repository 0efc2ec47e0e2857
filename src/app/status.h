// The viewer's status line (NTSCOPE_STATUS=1): once a second on standard error, what the window
// shows of the signal, in either mode; with NTSCOPE_STATUS=window drawn into the window's band
// below the picture instead, with the word when there is no picture.
#ifndef NTSCOPE_APP_STATUS_H
#define NTSCOPE_APP_STATUS_H

#include <stdint.h>

#include <SDL.h>

#include <chrono>
#include <string>

#include "app/no_picture.h"
#include "record/recording.h"
#include "video/brightness.h"

struct status_line {
    std::chrono::steady_clock::time_point started, last_line;
    // Fields shown since the start (the window sink counts them), and at the last line.
    int64_t shown = 0, shown_at_last_line = 0;
    // Set for NTSCOPE_STATUS=window: the window whose band the line is drawn in, instead of
    // standard error, and the watch whose word it shows there.
    SDL_Surface *band = nullptr;
    const no_picture_watch *watch = nullptr;
    // A recording made meanwhile, whose length the line says; or null.
    const recording *rec = nullptr;
};

// The line: "Status: F fields/s shown, M missed, L samples lost, black B, white W, treshold T"
// (", recorded S s (N values) to FILE" after it while a recording is made).
std::string status_text(const status_line &status, double fields_a_second, int64_t missed,
                        int64_t values_lost, int32_t slicing_level, grey_levels levels);

// From now on the signal's fields are counted against the ones shown.
void start_status(status_line *status);

// Prints the line when a second has passed since the last one: "Status: F fields/s shown,
// M missed, L samples lost, black B, white W, treshold T", F over the last second, M and L since
// the start (values_lost: the driver's losses since then), the lock's levels as they stand.
void status_tick(status_line *status, int64_t values_lost, int32_t slicing_level,
                 grey_levels levels);

// The line once more as the viewer ends, over the time since the last one, so that the counts
// cover the whole run.
void status_end(status_line *status, int64_t values_lost, int32_t slicing_level,
                grey_levels levels);

#endif
