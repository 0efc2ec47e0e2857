#ifndef NTSCOPE_APP_EVENTS_H
#define NTSCOPE_APP_EVENTS_H

#include <stdint.h>

#include "video/lock.h"

// Empties SDL's event queue: logs every key press, applies the arrow keys in order (Up and Down
// step the lock's black level, through the values in histogram in the exact lock, Left and
// Right the alignment) and sets *done on a quit event, without stopping before the queue is
// empty.
void drain_events(bool *done, int32_t *align_counter, const int32_t *histogram, lock_state *lock);

#endif
