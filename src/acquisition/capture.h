// The sample block and its capture by fast streaming.
#ifndef NTSCOPE_ACQUISITION_CAPTURE_H
#define NTSCOPE_ACQUISITION_CAPTURE_H

#include <stdint.h>

#include <chrono>

#include "acquisition/block.h"
#include "acquisition/streaming.h"
#include "ps2000_api.h"

// Allocated once at start-up and kept to the end; every capture overwrites it from index 0.
extern int16_t *streaming_buffer;
// Samples stored in the current block; only the callback raises it.
extern int32_t streaming_ptr;

// Values the driver's overview buffer lost inside the runs of capture_data, since the start.
extern int64_t streaming_values_lost;

// Values a run lost by the time of a poll at which the driver said its buffer ran over: those
// sampled since the run started, by the clock, less those delivered.
int64_t values_lost_by_clock(std::chrono::steady_clock::time_point run_started,
                             std::chrono::steady_clock::time_point poll, int32_t interval_ns,
                             int64_t delivered);

// Allocates streaming_buffer; false (errno set) when there is no memory for it.
bool allocate_streaming_buffer();

// Fills streaming_buffer with streaming_block_samples consecutive channel-A samples taken every
// sample_interval_ns. A unit that delivers nothing for the no-samples limit (2 s at the usual
// intervals) ends the program with status 4.
void capture_data(int16_t unit_handle, int32_t sample_interval_ns);

// A block that takes long to fill (over 10 s: intervals past 20 µs) is announced on standard
// output with the time it takes, so that a long wait is not taken for a fault.
void announce_slow_blocks(int32_t sample_interval_ns);

// The driver's fast-streaming callback: appends channel A's values to the block until it is full.
void PS2000_CALL ps2000FastStreamingReady(int16_t **overview_buffers, int16_t overflow,
                                          uint32_t triggered_at, int16_t triggered,
                                          int16_t auto_stop, uint32_t value_count);

#endif
