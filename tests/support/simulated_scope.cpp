#include "simulated_scope.h"

#include <cstdlib>
#include <utility>

#include "ps2000_api.h"
#include "settings_environment.h"

namespace {

std::vector<int16_t> received;

void PS2000_CALL collect(int16_t **buffers, int16_t, uint32_t, int16_t, int16_t, uint32_t count) {
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

// A poll delivers at least one value at full pace: a run that brings nothing this many times in
// a row has stopped.
constexpr int most_empty_polls = 1000;

} // namespace

std::vector<std::vector<int16_t>> simulated_runs(uint32_t interval_ns, size_t count,
                                                 const std::vector<sim_setting> &settings,
                                                 int runs) {
    const std::vector<std::pair<std::string, std::string>> saved = ntscope_settings();
    clear_ntscope_settings();
    setenv("NTSCOPE_SIM_SOURCE", "still", 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    for (const sim_setting &s : settings)
        setenv(s.variable.c_str(), s.value.c_str(), 1);

    std::vector<std::vector<int16_t>> made;
    const int16_t handle = ps2000_open_unit();
    if (handle > 0) {
        ps2000_set_channel(handle, PS2000_CHANNEL_A, 1, 1, PS2000_RANGE_5V);
        ps2000_set_channel(handle, PS2000_CHANNEL_B, 0, 1, PS2000_RANGE_5V);
        ps2000_set_trigger(handle, PS2000_TRIGGER_NONE, 0, 0, 0, 0);
        const bool microseconds = interval_ns >= 1000;
        for (int run = 0; run < runs; ++run) {
            received.clear();
            if (!ps2000_run_streaming_ns(handle, microseconds ? interval_ns / 1000 : interval_ns,
                                         microseconds ? PS2000_TIME_UNIT_US : PS2000_TIME_UNIT_NS,
                                         1000000, 0, 1, 200000))
                break;
            for (int empty = 0; received.size() < count && empty < most_empty_polls;) {
                const size_t before = received.size();
                ps2000_get_streaming_last_values(handle, collect);
                empty = received.size() == before ? empty + 1 : 0;
            }
            ps2000_stop(handle);
            if (received.size() > count)
                received.resize(count);
            made.push_back(received);
        }
        ps2000_close_unit(handle);
    }
    restore_ntscope_settings(saved);
    return made;
}

std::vector<int16_t> simulated_samples(uint32_t interval_ns, size_t count,
                                       const std::vector<sim_setting> &settings, int runs) {
    std::vector<std::vector<int16_t>> made = simulated_runs(interval_ns, count, settings, runs);
    return made.empty() ? std::vector<int16_t>() : made.back();
}
