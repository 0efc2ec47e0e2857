/*
 * Stands in for the driver by logging each call's name and arguments and answering from the global
 * script. Starting a run rewinds the scripted deliveries and the value numbering, and each poll
 * then takes the next count, fills a shared buffer with values computed from run and position, and
 * hands it to the callback before returning. The poll number alone carries on across runs. State
 * is global, so a test calls reset_driver first and adjusts the script afterwards.
 */
#include "recording_ps2000.h"

#include <algorithm>
#include <cstdio>
#include <vector>

driver_script script;
std::vector<driver_call> calls;

namespace {
int runs_started = 0;
int polls = 0;
size_t delivery_index = 0;
uint32_t values_in_run = 0;
// The callback receives a pointer into this buffer, and the next poll overwrites or reallocates
// it, so samples must be copied out before then.
std::vector<int16_t> values;

int16_t record(const char *operation, std::vector<long long> arguments) {
    // Polls are left out of the echo but still enter the record below.
    if (script.echo && std::string(operation) != "ps2000_get_streaming_last_values")
        std::fprintf(stderr, "driver: %s\n", operation);
    calls.push_back({operation, std::move(arguments)});
    return 1;
}
} // namespace

void reset_driver() {
    script = driver_script();
    calls.clear();
    runs_started = 0;
    polls = 0;
    delivery_index = 0;
    values_in_run = 0;
}

int16_t delivered_value(int run, uint32_t i) {
    // Run 0 counts 0, 1, 2 and so on, while run 1 starts at 7919. The remainder wraps at 32768, so
    // i = 32768 in run 0 gives 0 again and the result fits int16_t.
    return static_cast<int16_t>((run * 7919 + static_cast<long long>(i)) % 32768);
}

std::vector<driver_call> calls_of(const std::string &operation) {
    std::vector<driver_call> found;
    for (const auto &call : calls)
        if (call.operation == operation)
            found.push_back(call);
    return found;
}

extern "C" {

int16_t PS2000_CALL ps2000_open_unit(void) {
    record("ps2000_open_unit", {});
    return script.open_result;
}

int16_t PS2000_CALL ps2000_set_channel(int16_t handle, int16_t channel, int16_t enabled,
                                       int16_t dc, int16_t range) {
    return record("ps2000_set_channel", {handle, channel, enabled, dc, range});
}

int16_t PS2000_CALL ps2000_set_trigger(int16_t handle, int16_t source, int16_t threshold,
                                       int16_t direction, int16_t delay,
                                       int16_t auto_trigger_ms) {
    return record("ps2000_set_trigger",
                  {handle, source, threshold, direction, delay, auto_trigger_ms});
}

int16_t PS2000_CALL ps2000_run_streaming_ns(int16_t handle, uint32_t sample_interval,
                                            int32_t time_units, uint32_t max_samples,
                                            int16_t auto_stop, uint32_t samples_per_aggregate,
                                            uint32_t overview_buffer_size) {
    ++runs_started;
    delivery_index = 0;
    values_in_run = 0;
    return record("ps2000_run_streaming_ns",
                  {handle, sample_interval, time_units, max_samples, auto_stop,
                   samples_per_aggregate, overview_buffer_size});
}

int16_t PS2000_CALL ps2000_get_streaming_last_values(int16_t handle,
                                                     ps2000_streaming_ready callback) {
    record("ps2000_get_streaming_last_values", {handle});
    // The hook runs before the overflow list and delivery count are read, so it can still change
    // what this very poll does. It sees the number before the increment: 0 for the first poll.
    if (script.on_poll)
        script.on_poll(polls);
    const bool overflowed = std::find(script.overflowed_polls.begin(), script.overflowed_polls.end(),
                                      polls) != script.overflowed_polls.end();
    ++polls;
    const uint32_t count = delivery_index < script.deliveries.size()
                               ? script.deliveries[delivery_index++]
                               : script.then_deliver;
    values.resize(count);
    // The numbering continues across polls of one run: deliveries of 100 and 50 carry positions 0
    // to 99, then 100 to 149. A count of zero still reaches the callback, with no values.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = delivered_value(runs_started - 1, values_in_run + i);
    values_in_run += count;
    int16_t *buffers[2] = {values.data(), nullptr};
    callback(buffers, overflowed ? 1 : 0, 0, 0, 0, count);
    return 1;
}

int16_t PS2000_CALL ps2000_stop(int16_t handle) { return record("ps2000_stop", {handle}); }

int16_t PS2000_CALL ps2000_close_unit(int16_t handle) {
    return record("ps2000_close_unit", {handle});
}

} // extern "C"
