#include "acquisition/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "app/quit.h"

int16_t *streaming_buffer = nullptr;
int32_t streaming_ptr = 0;
int64_t streaming_values_lost = 0;

namespace {

// The driver streams in nanoseconds up to 999 ns, in whole microseconds from 1 µs on.
constexpr int32_t longest_interval_in_ns = 999;

// Ample room for the driver's fresh values between two polls.
constexpr uint32_t overview_buffer_values = 200000;
constexpr uint32_t streaming_max_samples = 1000000;

constexpr std::chrono::seconds no_sample_timeout(no_samples_seconds);
constexpr int no_samples_exit_status = 4;

// In the current run: values the driver delivered, the block's and those dropped after it, and
// whether its overview buffer ran over.
int64_t run_delivered = 0;
bool run_overflowed = false;

} // namespace

bool allocate_streaming_buffer() {
    streaming_buffer = new (std::nothrow) int16_t[streaming_block_samples];
    return streaming_buffer != nullptr;
}

void PS2000_CALL ps2000FastStreamingReady(int16_t **overview_buffers, int16_t overflow, uint32_t,
                                          int16_t, int16_t, uint32_t value_count) {
    run_delivered += value_count;
    run_overflowed = run_overflowed || overflow != 0;
    // Straight into the block, as many values as it has room for; the rest are dropped.
    const int32_t room = streaming_block_samples - streaming_ptr;
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(value_count, static_cast<uint32_t>(room)));
    std::copy_n(overview_buffers[0], count, streaming_buffer + streaming_ptr);
    streaming_ptr += count;
}

int32_t streamed_interval_ns(int32_t sample_interval_ns) {
    if (sample_interval_ns <= longest_interval_in_ns)
        return sample_interval_ns;
    return sample_interval_ns / 1000 * 1000;
}

void start_streaming(int16_t unit_handle, int32_t sample_interval_ns) {
    const bool in_ns = sample_interval_ns <= longest_interval_in_ns;
    ps2000_run_streaming_ns(unit_handle,
                            static_cast<uint32_t>(in_ns ? sample_interval_ns
                                                        : sample_interval_ns / 1000),
                            in_ns ? PS2000_TIME_UNIT_NS : PS2000_TIME_UNIT_US,
                            streaming_max_samples, 0, 1, overview_buffer_values);
}

void capture_data(int16_t unit_handle, int32_t sample_interval_ns) {
    streaming_ptr = 0;
    run_delivered = 0;
    run_overflowed = false;
    start_streaming(unit_handle, sample_interval_ns);
    // The run's first sample is taken as the driver returns.
    const auto run_started = std::chrono::steady_clock::now();

    int32_t stored_at_last_progress = 0;
    auto last_progress = run_started, last_poll = run_started;
    while (streaming_ptr < streaming_block_samples) {
        last_poll = std::chrono::steady_clock::now();
        ps2000_get_streaming_last_values(unit_handle, ps2000FastStreamingReady);
        std::this_thread::yield();

        const auto now = std::chrono::steady_clock::now();
        if (streaming_ptr != stored_at_last_progress) {
            stored_at_last_progress = streaming_ptr;
            last_progress = now;
        } else if (now - last_progress >= no_sample_timeout) {
            std::fprintf(stderr, "The oscilloscope delivered no samples for %d s\n",
                         no_samples_seconds);
            ps2000_stop(unit_handle);
            ps2000_close_unit(unit_handle);
            quit(no_samples_exit_status);
        }
    }
    ps2000_stop(unit_handle);
    if (run_overflowed)
        streaming_values_lost += values_lost_by_clock(run_started, last_poll,
                                                      streamed_interval_ns(sample_interval_ns),
                                                      run_delivered);
}

int64_t values_lost_by_clock(std::chrono::steady_clock::time_point run_started,
                             std::chrono::steady_clock::time_point poll, int32_t interval_ns,
                             int64_t delivered) {
    // The driver says that its buffer ran over, not by how much: what the clock says was taken
    // by the time of the poll, less what arrived.
    const int64_t taken =
        std::chrono::duration_cast<std::chrono::nanoseconds>(poll - run_started).count() /
        interval_ns;
    return std::max<int64_t>(0, taken - delivered);
}
