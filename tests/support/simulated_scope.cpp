/*
 * Streams sample blocks from the oscilloscope API inside the calling process, with the simulation
 * steered by environment variables. simulated_runs saves and clears those variables, applies
 * defaults and the caller's settings, opens the unit, polls it for each run and finally restores
 * the environment. The samples pass through the shared vector received, so calls must not overlap.
 */
#include "simulated_scope.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "ps2000_api.h"

namespace {

// These names are the ones saved, cleared and restored; a variable not listed here keeps the
// caller's value during the runs.
const char *const sim_variables[] = {
    "NTSCOPE_SIM_SOURCE",   "NTSCOPE_SIM_PACE",         "NTSCOPE_SIM_GAIN",
    "NTSCOPE_SIM_OFFSET_MV", "NTSCOPE_SIM_NOISE_MV",    "NTSCOPE_SIM_SEED",
    "NTSCOPE_SIM_LOOP",     "NTSCOPE_SIM_SILENT_AFTER", "NTSCOPE_SIM_REPORT",
    "NTSCOPE_SIM_HUM_MV",   "NTSCOPE_SIM_HUM_HZ",       "NTSCOPE_SIM_BANDWIDTH_MHZ",
    "NTSCOPE_SIM_LINE_PPM", "NTSCOPE_SIM_SCAN",         "NTSCOPE_SIM_JITTER_NS",
    "NTSCOPE_SIM_WOW_US",   "NTSCOPE_SIM_WOW_HZ",       "NTSCOPE_SIM_HEAD_SWITCH_US",
    "NTSCOPE_SIM_DROPOUTS"};

// The callback has no parameter for the caller's own data, so the samples arrive in this shared
// vector.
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
    // An empty optional marks a variable that was not set, as distinct from one set to an empty
    // string. The value is copied before unsetenv can invalidate getenv's pointer.
    std::vector<std::pair<const char *, std::optional<std::string>>> saved;
    for (const char *name : sim_variables) {
        const char *value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    setenv("NTSCOPE_SIM_SOURCE", "still", 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    // Applied after the two defaults, so a caller can override the source or the pace.
    for (const sim_setting &s : settings)
        setenv(s.variable.c_str(), s.value.c_str(), 1);

    std::vector<std::vector<int16_t>> made;
    const int16_t handle = ps2000_open_unit();
    if (handle > 0) {
        ps2000_set_channel(handle, PS2000_CHANNEL_A, 1, 1, PS2000_RANGE_5V);
        ps2000_set_channel(handle, PS2000_CHANNEL_B, 0, 1, PS2000_RANGE_5V);
        ps2000_set_trigger(handle, PS2000_TRIGGER_NONE, 0, 0, 0, 0);
        // Integer division drops the remainder: 1500 ns streams as 1 us, while 999 ns stays in
        // nanoseconds.
        const bool microseconds = interval_ns >= 1000;
        for (int run = 0; run < runs; ++run) {
            received.clear();
            if (!ps2000_run_streaming_ns(handle, microseconds ? interval_ns / 1000 : interval_ns,
                                         microseconds ? PS2000_TIME_UNIT_US : PS2000_TIME_UNIT_NS,
                                         1000000, 0, 1, 200000))
                break;
            // Any new value resets the count, so only consecutive empty polls end a run early.
            for (int empty = 0; received.size() < count && empty < most_empty_polls;) {
                const size_t before = received.size();
                ps2000_get_streaming_last_values(handle, collect);
                empty = received.size() == before ? empty + 1 : 0;
            }
            ps2000_stop(handle);
            // The last poll may deliver more than was asked for; a run that stopped early keeps
            // its shorter length.
            if (received.size() > count)
                received.resize(count);
            made.push_back(received);
        }
        ps2000_close_unit(handle);
    }
    // Runs after the unit is closed, and also when it did not open.
    for (const auto &[name, value] : saved)
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    return made;
}

std::vector<int16_t> simulated_samples(uint32_t interval_ns, size_t count,
                                       const std::vector<sim_setting> &settings, int runs) {
    std::vector<std::vector<int16_t>> made = simulated_runs(interval_ns, count, settings, runs);
    return made.empty() ? std::vector<int16_t>() : made.back();
}
