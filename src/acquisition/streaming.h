// Fast streaming of channel A: starting a run, and polling the driver until the caller has what
// it wants, the caller stops, or the unit has delivered nothing for too long.
#ifndef NTSCOPE_ACQUISITION_STREAMING_H
#define NTSCOPE_ACQUISITION_STREAMING_H

#include <stdint.h>

#include <chrono>

#include "ps2000_api.h"

// The interval the driver streams at: nanoseconds up to 999 ns, whole microseconds from 1 µs on
// (1999 ns streams every 1000 ns).
int32_t streamed_interval_ns(int32_t sample_interval_ns);

// Starts fast streaming of channel A, one sample per value, every sample_interval_ns as the
// driver can take it.
void start_streaming(int16_t unit_handle, int32_t sample_interval_ns);

// How long a unit may deliver nothing before it counts as stopped: a live scope delivers every
// few milliseconds, so 2 s, and longer where a single sample takes longer (two intervals more).
double no_samples_limit_s(int32_t sample_interval_ns);

// The no-samples watchdog: a count of the values a unit delivered, and when it last grew.
struct sample_watchdog {
    int64_t count = 0;
    std::chrono::steady_clock::time_point last_progress;
    std::chrono::duration<double> limit{0};
};

void start_watchdog(sample_watchdog *watchdog, int32_t sample_interval_ns, int64_t count,
                    std::chrono::steady_clock::time_point now);

// True once count has not grown for the no-samples limit, as of `now`.
bool watchdog_expired(sample_watchdog *watchdog, int64_t count,
                      std::chrono::steady_clock::time_point now);

enum streaming_end {
    streaming_complete, // stored() reached the goal
    streaming_stopped,  // stop() said so
    streaming_stalled,  // nothing arrived for the no-samples limit
};

struct streaming_poll {
    int64_t (*stored)();             // what the callback has kept so far (the watchdog's count)
    int64_t goal = INT64_MAX;        // polling ends once stored() reaches it
    bool (*stop)() = nullptr;        // asked after every poll: true ends the polling
    void (*after_poll)() = nullptr;  // called after every poll (progress, events)
    std::chrono::steady_clock::time_point last_poll; // set: when the last poll began
};

// Polls the running stream with callback, giving up the rest of the time slice after every
// poll, until one of the ends above. The first poll happens whatever stored() says. Streaming
// goes on: the caller stops it.
streaming_end poll_streaming(int16_t unit_handle, ps2000_streaming_ready callback,
                             int32_t sample_interval_ns, streaming_poll *poll);

#endif
