// A streaming run that is never stopped, polled by a capture thread of its own: each poll's
// values go into a bounded queue of chunks, from which the viewer takes them in time order, so
// that the signal is seen whole however long the window takes to draw.
//
//   driver ─▶ capture thread: poll, a timed wait, poll ... ─▶ chunks ─▶ the viewer's loop
#ifndef NTSCOPE_ACQUISITION_STREAM_H
#define NTSCOPE_ACQUISITION_STREAM_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/streaming.h"
#include "ps2000_api.h"

// A chunk holds up to 16,384 values: 1.2 ms of signal at 75 ns; a poll fills as many as it needs.
constexpr int32_t stream_chunk_values = 1 << 14;

struct stream_chunk {
    int64_t first = 0;       // the stream position of values[0], the values lost before counted
    int64_t lost_before = 0; // values the driver lost right before values[0]: a gap, or 0
    int32_t count = 0;
    int16_t values[stream_chunk_values];
};

// The run, its queue and its capture thread. The queue is the chunks from `taken` to
// `published`, in ring[position % ring.size()]; the chunks from `published` on are the capture
// thread's to fill, those before `taken` are free again.
struct stream_capture {
    int16_t unit_handle = 0;
    int32_t interval_ns = 0;
    std::vector<stream_chunk> ring;

    // Shared, under mutex.
    std::mutex mutex;
    std::condition_variable arrived; // a chunk was published, or the thread ended
    std::condition_variable wake;    // the thread is to end
    int64_t published = 0, taken = 0;
    int64_t values_queued = 0; // in the chunks from taken to published
    int64_t values_lost = 0; // by the driver, since the run started
    bool ending = false;     // asked of the thread
    bool stalled = false;    // the unit delivered nothing for the no-samples limit

    // The polling thread's own.
    std::thread thread;
    std::chrono::steady_clock::time_point run_started, poll_started;
    sample_watchdog watchdog;
    std::chrono::microseconds pause{0}; // between polls
    bool real_time = false;             // the thread got a real-time priority
    int64_t received = 0;               // values delivered
    int64_t received_published = 0;     // of them, in chunks published
    int64_t lost = 0;                   // values lost, as values_lost once published
    int64_t pending_loss = 0;           // lost before the next value delivered
    int64_t filling = 0;                // the chunk the next value goes into
};

// The queue's length: chunks for 1 s of signal, at least room for three polls' overview buffers.
int64_t stream_ring_chunks(int32_t sample_interval_ns);

// The wait between two polls: an eighth of the time the driver's overview buffer spans (1.9 ms at
// 75 ns), at most 4 ms; none (a yield) where that is under 0.2 ms, too short to sleep reliably.
std::chrono::microseconds stream_poll_pause(int32_t sample_interval_ns);

// Starts the run (the queue empty) without a thread: the polls are then the caller's.
void start_stream_run(stream_capture *c, int16_t unit_handle, int32_t sample_interval_ns);

// One poll of the driver into the queue, made by the thread or, without one, by the caller:
// where the queue has no room for a whole overview buffer the driver is left to keep its
// values. False once the unit has delivered nothing for the no-samples limit (stalled is set).
bool poll_stream_once(stream_capture *c);

// The run, polled from a thread of its own until end_stream_capture, at the lowest real-time
// priority where the system grants it. The unit is left running.
void start_stream_capture(stream_capture *c, int16_t unit_handle, int32_t sample_interval_ns);

// Ends the thread (if any) and stops the unit.
void end_stream_capture(stream_capture *c);

// The oldest chunk not yet taken, waiting up to `wait` for one; null when none came in that
// time, or none is left once the thread has ended (stalled says if it ended for want of samples).
const stream_chunk *next_stream_chunk(stream_capture *c, std::chrono::milliseconds wait);

// The chunk next_stream_chunk gave is done with: its room is the capture thread's again.
void take_stream_chunk(stream_capture *c);

// The values in the queue behind the oldest chunk.
int64_t stream_values_waiting(stream_capture *c);

// Values the driver lost since the run started, and whether the unit stalled.
int64_t stream_values_lost(stream_capture *c);
bool stream_stalled(stream_capture *c);

#endif
