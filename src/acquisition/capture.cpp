#include "acquisition/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "base/quit.h"

int16_t *streaming_buffer = nullptr;
int32_t streaming_ptr = 0;
int64_t streaming_values_lost = 0;

namespace {

constexpr int no_samples_exit_status = 4;
constexpr double slow_block_s = 10;

int64_t stored_in_block() { return streaming_ptr; }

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

void announce_slow_blocks(int32_t sample_interval_ns) {
    const double block_s = 1e-9 * streamed_interval_ns(sample_interval_ns) * streaming_block_samples;
    if (block_s > slow_block_s)
        std::printf("A block of %d samples at %d ns takes %.0f s to capture\n",
                    streaming_block_samples, sample_interval_ns, block_s);
}

void capture_data(int16_t unit_handle, int32_t sample_interval_ns) {
    streaming_ptr = 0;
    run_delivered = 0;
    run_overflowed = false;
    start_streaming(unit_handle, sample_interval_ns);
    // The run's first sample is taken as the driver returns.
    const auto run_started = std::chrono::steady_clock::now();
    streaming_poll poll;
    poll.stored = stored_in_block;
    poll.goal = streaming_block_samples;
    if (poll_streaming(unit_handle, ps2000FastStreamingReady, sample_interval_ns, &poll) ==
        streaming_stalled) {
        std::fprintf(stderr, "The oscilloscope delivered no samples for %.3g s\n",
                     no_samples_limit_s(sample_interval_ns));
        ps2000_stop(unit_handle);
        ps2000_close_unit(unit_handle);
        quit(no_samples_exit_status);
    }
    ps2000_stop(unit_handle);
    if (run_overflowed)
        streaming_values_lost += values_lost_by_clock(run_started, poll.last_poll,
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
