// The viewer's status line (NTSCOPE_STATUS=1): once a second on standard error, what the window
// shows of the signal, in either mode.
#ifndef NTSCOPE_APP_STATUS_H
#define NTSCOPE_APP_STATUS_H

#include <stdint.h>

// From now on the signal's fields are counted against the ones shown.
void start_status();

void status_field_shown();

// Prints the line when a second has passed since the last one: "Status: F fields/s shown,
// M missed, L samples lost, black B, white W, treshold T", F over the last second, M and L since
// the start (values_lost: the driver's losses since then), the levels as they stand.
void status_tick(int64_t values_lost, int32_t slicing_level);

// The line once more as the viewer ends, over the time since the last one, so that the counts
// cover the whole run.
void status_end(int64_t values_lost, int32_t slicing_level);

#endif
