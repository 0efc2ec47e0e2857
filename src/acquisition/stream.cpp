#include "acquisition/stream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "acquisition/capture.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The values not yet taken are queue[read, end); a gap lies before each index in gaps, and
// gap_lost holds the values lost in each.
std::vector<int16_t> queue;
size_t read = 0;
std::deque<size_t> gaps;
std::deque<int64_t> gap_lost;
int64_t last_gap_lost = 0;
bool poll_overflowed = false;

int32_t interval_ns = 0;
clock_type::time_point run_started;
sample_watchdog watchdog;
int64_t values_received = 0;
int64_t values_lost = 0;

} // namespace

void PS2000_CALL ps2000StreamReady(int16_t **overview_buffers, int16_t overflow, uint32_t,
                                   int16_t, int16_t, uint32_t value_count) {
    // The values taken are dropped once they are half the queue: a reader that leaves each
    // poll's values for its next pass never drains it, and the queue would grow without end.
    if (read > 0 && read >= queue.size() - read) {
        for (size_t &gap : gaps)
            gap -= read;
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(read));
        read = 0;
    }
    queue.insert(queue.end(), overview_buffers[0], overview_buffers[0] + value_count);
    values_received += value_count;
    poll_overflowed = poll_overflowed || overflow != 0;
}

void start_continuous_stream(int16_t unit_handle, int32_t sample_interval_ns) {
    interval_ns = streamed_interval_ns(sample_interval_ns);
    queue.clear();
    read = 0;
    gaps.clear();
    gap_lost.clear();
    last_gap_lost = 0;
    values_received = 0;
    values_lost = 0;
    start_streaming(unit_handle, sample_interval_ns);
    // The run's first sample is taken as the driver returns.
    run_started = clock_type::now();
    start_watchdog(&watchdog, sample_interval_ns, 0, run_started);
}

bool poll_stream(int16_t unit_handle) {
    poll_overflowed = false;
    const int64_t received_before = values_received;
    const clock_type::time_point before = clock_type::now();
    ps2000_get_streaming_last_values(unit_handle, ps2000StreamReady);

    if (poll_overflowed) {
        const int64_t lost = values_lost_by_clock(run_started, before, interval_ns,
                                                  values_received + values_lost);
        if (lost > 0) {
            values_lost += lost;
            // The values this poll added follow the gap; polls that lost values and brought
            // none in between make one gap, so that a count of 0 still means an empty queue.
            const size_t at = queue.size() - static_cast<size_t>(values_received - received_before);
            if (gaps.empty() || gaps.back() != at) {
                gaps.push_back(at);
                gap_lost.push_back(0);
            }
            gap_lost.back() += lost;
        }
    }

    if (watchdog_expired(&watchdog, values_received, before)) {
        std::fprintf(stderr, "The oscilloscope delivered no samples for %.3g s\n",
                     watchdog.limit.count());
        ps2000_stop(unit_handle);
        ps2000_close_unit(unit_handle);
        return false;
    }
    return true;
}

const int16_t *queued_values(int32_t *count, bool *after_gap) {
    *after_gap = false;
    if (!gaps.empty() && gaps.front() == read) {
        gaps.pop_front();
        last_gap_lost = gap_lost.front();
        gap_lost.pop_front();
        *after_gap = true;
    }
    const size_t end = gaps.empty() ? queue.size() : gaps.front();
    *count = static_cast<int32_t>(std::min<size_t>(end - read, INT32_MAX));
    return queue.data() + read;
}

int64_t lost_before_queued() { return last_gap_lost; }

int64_t queued_count() { return static_cast<int64_t>(queue.size() - read); }

int64_t queue_kept() { return static_cast<int64_t>(queue.size()); }

void take_queued(int32_t count) { read += static_cast<size_t>(count); }

int64_t stream_values_lost() { return values_lost; }
