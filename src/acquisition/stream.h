// A streaming run that is never stopped: each poll adds the values that arrived since the last
// one to a queue, from which they are taken in time order, so that the signal is seen whole.
#ifndef NTSCOPE_ACQUISITION_STREAM_H
#define NTSCOPE_ACQUISITION_STREAM_H

#include <stdint.h>

#include "ps2000_api.h"

// Starts the run. The values the driver keeps between polls (its overview buffer) span
// 200,000 samples: 30 ms at 150 ns, 15 ms at 75 ns.
void start_continuous_stream(int16_t unit_handle, int32_t sample_interval_ns);

// Polls the driver once, adding what arrived to the queue. False once the unit has delivered
// nothing for 2 s: that is said on standard error, and the unit is stopped and closed.
bool poll_stream(int16_t unit_handle);

// The queue's oldest values, up to the end or to a gap where the driver lost values: *count of
// them (0 when the queue is empty). *after_gap is true once, for the first values after a gap.
const int16_t *queued_values(int32_t *count, bool *after_gap);

// The values lost in the gap that queued_values last said the values follow (*after_gap).
int64_t lost_before_queued();

// All the values in the queue.
int64_t queued_count();

// The values the queue keeps in memory: those not yet taken, and taken ones not yet dropped.
int64_t queue_kept();

// Takes the first `count` values queued_values gave off the queue.
void take_queued(int32_t count);

// Values lost since the run started.
int64_t stream_values_lost();

// The driver's callback for the run: queues the poll's values.
void PS2000_CALL ps2000StreamReady(int16_t **overview_buffers, int16_t overflow,
                                   uint32_t triggered_at, int16_t triggered, int16_t auto_stop,
                                   uint32_t value_count);

#endif
