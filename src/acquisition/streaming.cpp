/*
 * Starts a streaming run and polls it on the calling thread until a goal, a stop request or a
 * stall ends it. The driver hands values to the caller's callback inside each poll; the loop sees
 * progress only through stored(), which also feeds the watchdog. The watchdog functions hold no
 * state of their own, so other polling loops can use them with their own counts. start_streaming
 * must come before poll_streaming.
 */
#include "acquisition/streaming.h"

#include <chrono>
#include <thread>

namespace {

// The driver streams in nanoseconds up to 999 ns, in whole microseconds from 1 µs on.
constexpr int32_t longest_interval_in_ns = 999;

// Ample room for the driver's fresh values between two polls.
constexpr uint32_t overview_buffer_values = 200000;
constexpr uint32_t streaming_max_samples = 1000000;

constexpr double shortest_no_samples_limit_s = 2;

bool streams_in_ns(int32_t sample_interval_ns) {
    return sample_interval_ns <= longest_interval_in_ns;
}

} // namespace

int32_t streamed_interval_ns(int32_t sample_interval_ns) {
    if (streams_in_ns(sample_interval_ns))
        return sample_interval_ns;
    // Integer division drops the part below 1 µs, matching what start_streaming requests: 2500 ns
    // gives 2000.
    return sample_interval_ns / 1000 * 1000;
}

void start_streaming(int16_t unit_handle, int32_t sample_interval_ns) {
    const bool in_ns = streams_in_ns(sample_interval_ns);
    // The 0 turns auto-stop off, so the run lasts until ps2000_stop.
    ps2000_run_streaming_ns(unit_handle,
                            static_cast<uint32_t>(in_ns ? sample_interval_ns
                                                        : sample_interval_ns / 1000),
                            in_ns ? PS2000_TIME_UNIT_NS : PS2000_TIME_UNIT_US,
                            streaming_max_samples, 0, 1, overview_buffer_values);
}

double no_samples_limit_s(int32_t sample_interval_ns) {
    // Nanoseconds to seconds, times two: a 1 s interval gives 2 + 2 = 4 s.
    return shortest_no_samples_limit_s + 2e-9 * streamed_interval_ns(sample_interval_ns);
}

void start_watchdog(sample_watchdog *watchdog, int32_t sample_interval_ns, int64_t count,
                    std::chrono::steady_clock::time_point now) {
    watchdog->count = count;
    watchdog->last_progress = now;
    watchdog->limit = std::chrono::duration<double>(no_samples_limit_s(sample_interval_ns));
}

bool watchdog_expired(sample_watchdog *watchdog, int64_t count,
                      std::chrono::steady_clock::time_point now) {
    // Any change of the count restarts the wait.
    if (count != watchdog->count) {
        watchdog->count = count;
        watchdog->last_progress = now;
        return false;
    }
    return now - watchdog->last_progress >= watchdog->limit;
}

streaming_end poll_streaming(int16_t unit_handle, ps2000_streaming_ready callback,
                             int32_t sample_interval_ns, streaming_poll *poll) {
    sample_watchdog watchdog;
    start_watchdog(&watchdog, sample_interval_ns, poll->stored(), std::chrono::steady_clock::now());
    for (;;) {
        poll->last_poll = std::chrono::steady_clock::now();
        ps2000_get_streaming_last_values(unit_handle, callback);
        std::this_thread::yield();
        if (poll->after_poll)
            poll->after_poll();
        const int64_t stored = poll->stored();
        // Tested before stop(), so a poll that reaches the goal counts as complete even if a stop
        // is due.
        if (stored >= poll->goal)
            return streaming_complete;
        if (poll->stop && poll->stop())
            return streaming_stopped;
        // The clock is read afresh, so time spent in after_poll counts towards the limit.
        if (watchdog_expired(&watchdog, stored, std::chrono::steady_clock::now()))
            return streaming_stalled;
    }
}
