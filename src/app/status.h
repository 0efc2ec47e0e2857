// The viewer's status line (NTSCOPE_STATUS=1): once a second on standard error, what the window
// shows of the signal, in either mode.
#ifndef NTSCOPE_APP_STATUS_H
#define NTSCOPE_APP_STATUS_H

#include <stdint.h>

#include <chrono>

#include "video/brightness.h"

struct status_line {
    std::chrono::steady_clock::time_point started, last_line;
    // Fields shown since the start (the window sink counts them), and at the last line.
    int64_t shown = 0, shown_at_last_line = 0;
};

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
