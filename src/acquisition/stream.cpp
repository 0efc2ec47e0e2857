#include "acquisition/stream.h"

#include <algorithm>

#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#endif

#include "acquisition/capture.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The values the driver keeps between polls, as start_streaming asks for them, and the chunks
// one poll can fill.
constexpr int64_t overview_values = 200000;
constexpr int64_t chunks_per_poll = (overview_values + stream_chunk_values - 1) / stream_chunk_values;

// 1 s of signal in the queue, within these bounds (1,024 chunks are 32 MiB).
constexpr double queued_signal_s = 1;
constexpr int64_t fewest_chunks = 3 * chunks_per_poll, most_chunks = 1024;

constexpr auto longest_pause = std::chrono::microseconds(4000);
constexpr auto shortest_sleep = std::chrono::microseconds(200);

// The capture the driver's callback fills: the one being polled, on the polling thread.
stream_capture *polled = nullptr;

stream_chunk &chunk_at(stream_capture *c, int64_t position) {
    return c->ring[static_cast<size_t>(position % static_cast<int64_t>(c->ring.size()))];
}

// The driver's callback for the run: the poll's values into the chunks from `filling` on, which
// poll_stream_once has made sure are free, after the gap of the values its buffer lost.
void PS2000_CALL stream_ready(int16_t **overview_buffers, int16_t overflow, uint32_t, int16_t,
                              int16_t, uint32_t value_count) {
    stream_capture *c = polled;
    // Lost by the poll: what the clock says was sampled by then, less what came up to and with
    // this poll's values.
    if (overflow) {
        const int64_t loss = values_lost_by_clock(c->run_started, c->poll_started, c->interval_ns,
                                                  c->received + c->lost + value_count);
        c->pending_loss += loss;
        c->lost += loss;
    }
    const int16_t *from = overview_buffers[0];
    int64_t left = value_count;
    // More than a whole overview buffer is never delivered; should it be, what finds no room
    // counts as lost after the values kept.
    const int64_t no_room = std::max<int64_t>(0, left - chunks_per_poll * stream_chunk_values);
    left -= no_room;
    while (left > 0) {
        stream_chunk &chunk = chunk_at(c, c->filling);
        chunk.first = c->received + c->lost;
        chunk.lost_before = c->pending_loss;
        chunk.count = static_cast<int32_t>(std::min<int64_t>(left, stream_chunk_values));
        std::copy_n(from, chunk.count, chunk.values);
        from += chunk.count;
        left -= chunk.count;
        c->received += chunk.count;
        c->pending_loss = 0;
        ++c->filling;
    }
    c->pending_loss += no_room;
    c->lost += no_room;
}

// Waits on the thread's condition for up to `pause`; true when the thread is to end.
bool pause_or_end(stream_capture *c, std::unique_lock<std::mutex> &lock,
                  std::chrono::microseconds pause) {
    if (pause.count() == 0) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
        return c->ending;
    }
    return c->wake.wait_for(lock, pause, [c] { return c->ending; });
}

// The thread asks for the lowest real-time priority, where the system grants it (root, or a
// user's RLIMIT_RTPRIO above 0): on a machine where every core is busy a normal thread may wait
// longer for a core than the driver's buffer lasts (15 ms at 75 ns), and a real-time one does
// not. It sleeps between polls, so that it takes no more of a core than polling needs; where it
// would not sleep (a pause of 0) it keeps its normal priority, lest it hold a core.
void ask_real_time_priority(stream_capture *c) {
#if !defined(_WIN32)
    if (c->pause.count() == 0)
        return;
    sched_param parameter{};
    parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
    c->real_time = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
#else
    (void)c;
#endif
}

void capture_thread(stream_capture *c) {
    ask_real_time_priority(c);
    std::unique_lock<std::mutex> lock(c->mutex);
    while (!c->ending) {
        lock.unlock();
        const bool delivering = poll_stream_once(c);
        lock.lock();
        if (!delivering)
            break;
        if (pause_or_end(c, lock, c->pause))
            break;
    }
    lock.unlock();
    c->arrived.notify_all();
}

} // namespace

int64_t stream_ring_chunks(int32_t sample_interval_ns) {
    const double values = queued_signal_s * 1e9 / streamed_interval_ns(sample_interval_ns);
    const auto chunks = static_cast<int64_t>(values / stream_chunk_values) + 1;
    return std::clamp(chunks, fewest_chunks, most_chunks);
}

std::chrono::microseconds stream_poll_pause(int32_t sample_interval_ns) {
    const double overview_us = 1e-3 * overview_values * streamed_interval_ns(sample_interval_ns);
    const auto pause = std::chrono::microseconds(static_cast<int64_t>(overview_us / 8));
    if (pause < shortest_sleep)
        return std::chrono::microseconds(0);
    return std::min(pause, longest_pause);
}

void start_stream_run(stream_capture *c, int16_t unit_handle, int32_t sample_interval_ns) {
    c->unit_handle = unit_handle;
    c->interval_ns = streamed_interval_ns(sample_interval_ns);
    // The chunks are read only once published: a ring of the right size is kept as it is.
    const auto chunks = static_cast<size_t>(stream_ring_chunks(sample_interval_ns));
    if (c->ring.size() != chunks)
        c->ring = std::vector<stream_chunk>(chunks);
    c->published = c->taken = 0;
    c->values_queued = c->received_published = 0;
    c->values_lost = 0;
    c->ending = c->stalled = false;
    c->real_time = false;
    c->pause = stream_poll_pause(sample_interval_ns);
    c->received = c->lost = c->pending_loss = c->filling = 0;
    start_streaming(unit_handle, sample_interval_ns);
    // The run's first sample is taken as the driver returns.
    c->run_started = clock_type::now();
    start_watchdog(&c->watchdog, sample_interval_ns, 0, c->run_started);
}

bool poll_stream_once(stream_capture *c) {
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        // A poll may bring a whole overview buffer: with less room the driver keeps its values
        // (and loses those the wait makes it lose, which it says as it says any loss).
        if (c->published - c->taken > static_cast<int64_t>(c->ring.size()) - chunks_per_poll)
            return true;
    }
    c->poll_started = clock_type::now();
    polled = c;
    ps2000_get_streaming_last_values(c->unit_handle, stream_ready);
    polled = nullptr;
    bool expired = false;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->values_queued += c->received - c->received_published;
        c->received_published = c->received;
        c->published = c->filling;
        c->values_lost = c->lost;
        expired = watchdog_expired(&c->watchdog, c->received, c->poll_started);
        c->stalled = c->stalled || expired;
    }
    c->arrived.notify_one();
    return !expired;
}

void start_stream_capture(stream_capture *c, int16_t unit_handle, int32_t sample_interval_ns) {
    start_stream_run(c, unit_handle, sample_interval_ns);
    c->thread = std::thread(capture_thread, c);
}

void end_stream_capture(stream_capture *c) {
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->ending = true;
    }
    c->wake.notify_all();
    if (c->thread.joinable())
        c->thread.join();
    ps2000_stop(c->unit_handle);
}

const stream_chunk *next_stream_chunk(stream_capture *c, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(c->mutex);
    const bool some = c->arrived.wait_for(lock, wait, [c] {
        return c->published > c->taken || c->stalled || c->ending;
    });
    if (!some || c->published == c->taken)
        return nullptr;
    return &chunk_at(c, c->taken);
}

void take_stream_chunk(stream_capture *c) {
    // The thread sees the room at its next poll: waking it for each chunk would cost more.
    std::lock_guard<std::mutex> lock(c->mutex);
    c->values_queued -= chunk_at(c, c->taken).count;
    ++c->taken;
}

int64_t stream_values_waiting(stream_capture *c) {
    std::lock_guard<std::mutex> lock(c->mutex);
    return c->published == c->taken ? 0 : c->values_queued - chunk_at(c, c->taken).count;
}

int64_t stream_values_lost(stream_capture *c) {
    std::lock_guard<std::mutex> lock(c->mutex);
    return c->values_lost;
}

bool stream_stalled(stream_capture *c) {
    std::lock_guard<std::mutex> lock(c->mutex);
    return c->stalled;
}
