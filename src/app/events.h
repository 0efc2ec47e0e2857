#ifndef NTSCOPE_APP_EVENTS_H
#define NTSCOPE_APP_EVENTS_H

#include <stdint.h>

// Empties SDL's event queue: logs every key press, applies the arrow keys in order and sets
// *done on a quit event, without stopping before the queue is empty.
void drain_events(bool *done, int32_t *align_counter);

#endif
