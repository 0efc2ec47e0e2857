// The simulated oscilloscope behind the ps2000 driver's interface: one unit on channel A,
// watching the test card's NTSC signal (or another a user's source may send, or a capture file),
// streaming in real time or, for tests, at full speed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "files/output_file.h"
#include "ntsc_signal.h"
#include "ps2000_api.h"
#include "replay.h"
#include "settings.h"

namespace {

constexpr int16_t the_handle = 1;

// At full pace every poll delivers this many values, and each run starts this long after the
// previous one stopped: 12.3 ms, about three quarters of a field, so that consecutive runs begin
// at different points of the frame.
constexpr uint32_t fast_chunk_values = 50000;
constexpr int64_t fast_gap_between_runs_ns = 12345679;

// The largest overview buffer the simulator is willing to allocate.
constexpr uint32_t largest_overview_buffer = 1u << 24;

struct channel_setup {
    bool enabled;
    bool dc;
    int16_t range;
};

struct unit_state {
    bool open = false;
    sim_settings settings;
    std::chrono::steady_clock::time_point opened_at;
    channel_setup channel_a = {true, true, PS2000_RANGE_5V};

    bool streaming = false;
    bool run_open = false; // started and not yet stopped
    uint32_t interval_ns = 0;
    bool auto_stop = false;
    uint32_t max_samples = 0;
    uint32_t overview_size = 0;
    int64_t next_sample = 0;      // index of the next sample to deliver, from the signal's time 0
    int64_t delivered = 0;        // values delivered in this run
    int64_t fast_signal_ns = 0;   // the signal's time at full pace, where the next run starts
    std::vector<int16_t> overview;

    replay_file file; // the file source's capture
    uint32_t file_interval_ns = 0;
    bool interval_mismatch = false;    // this run's interval is not the file's: it delivers nothing
    bool end_reported = false;
    int64_t values_since_open = 0;
    int64_t runs_served = 0; // streaming runs started since the open
    int64_t values_lost = 0; // overwritten in the overview buffer before a poll took them
};

unit_state unit;

void say(const char *what) { std::fprintf(stderr, "ps2000 simulator: %s\n", what); }

bool check_handle(int16_t handle, const char *operation) {
    if (unit.open && handle == the_handle)
        return true;
    std::fprintf(stderr, "ps2000 simulator: %s: handle %d is not an open unit\n", operation,
                 handle);
    return false;
}

int64_t signal_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now() - unit.opened_at)
        .count();
}

front_end front_end_of(const sim_settings &s) {
    return {s.gain,   s.offset_mv, s.noise_mv,     s.seed,
            &s.source->signal, s.hum_mv, s.hum_hz, s.bandwidth_mhz, s.timing};
}

// Rewrites the report as a whole, through a file beside it, so that a reader never sees half of
// it; only ever a regular file. False, with *error, when it cannot be written.
bool write_report(const std::string &path, int64_t runs, int64_t values, int64_t lost,
                  std::string *error) {
    output_file out;
    std::FILE *f = open_output_stream(path, true, &out, error);
    if (!f)
        return false;
    std::fprintf(f, "runs %lld\nsamples %lld\nlost %lld\n", static_cast<long long>(runs),
                 static_cast<long long>(values), static_cast<long long>(lost));
    return close_output_stream(f, &out, true, error);
}

void update_report() {
    std::string error;
    if (!unit.settings.report_path.empty())
        write_report(unit.settings.report_path, unit.runs_served, unit.values_since_open,
                     unit.values_lost, &error);
}

// How many of `due` values from the next sample on the source still has.
int64_t values_left(int64_t due) {
    if (unit.settings.silent_after >= 0)
        due = std::min(due, unit.settings.silent_after - unit.values_since_open);
    if (unit.settings.source->unit == source_unit::file && !unit.settings.loop) {
        const int64_t length = unit.file.length;
        const int64_t left = std::max<int64_t>(0, length - unit.next_sample);
        // Said at the first poll that finds nothing left, once all the file was delivered.
        if (left == 0 && due > 0 && !unit.end_reported) {
            std::fprintf(stderr, "ps2000 simulator: the end of %s is reached after %lld samples\n",
                         unit.settings.file_path.c_str(), static_cast<long long>(length));
            unit.end_reported = true;
        }
        due = std::min(due, left);
    }
    return std::max<int64_t>(0, due);
}

// The seven operations; the driver's interface below calls each through a guard.

int16_t open_unit() {
    if (unit.open)
        return 0; // the one unit is taken
    sim_settings settings;
    if (!read_sim_settings(&settings))
        return -1;
    if (settings.source->unit == source_unit::no_unit)
        return 0;
    std::string error;
    if (!settings.report_path.empty() && !write_report(settings.report_path, 0, 0, 0, &error)) {
        if (error.rfind(settings.report_path + ": ", 0) == 0)
            error.erase(0, settings.report_path.size() + 2);
        std::fprintf(stderr,
                     "ps2000 simulator: NTSCOPE_SIM_REPORT='%s' cannot be written (%s): expected "
                     "the path of a regular file the simulator may create or replace\n",
                     settings.report_path.c_str(), error.c_str());
        return -1;
    }
    unit = unit_state();
    if (settings.source->unit == source_unit::file) {
        if (!open_replay(settings.file_path, &unit.file, &error)) {
            std::fprintf(stderr, "ps2000 simulator: %s\n", error.c_str());
            return -1;
        }
        unit.file_interval_ns = unit.file.reader.interval_ns;
    } else {
        prepare_signal(settings.source->signal);
        prepare_noise(settings.seed);
    }
    unit.open = true;
    unit.settings = settings;
    unit.opened_at = std::chrono::steady_clock::now();
    return the_handle;
}

int16_t set_channel(int16_t handle, int16_t channel, int16_t enabled, int16_t dc, int16_t range) {
    if (!check_handle(handle, "ps2000_set_channel"))
        return 0;
    if (channel == PS2000_CHANNEL_B) {
        if (!enabled)
            return 1;
        say("channel B is not simulated: only channel A carries the video; enable channel A and "
            "leave B off");
        return 0;
    }
    if (channel != PS2000_CHANNEL_A) {
        std::fprintf(stderr, "ps2000 simulator: channel %d does not exist: expected 0 (A) or 1 (B)\n",
                     channel);
        return 0;
    }
    if (enabled && !dc) {
        say("AC coupling of channel A is not simulated: the video needs DC coupling (dc = 1)");
        return 0;
    }
    if (enabled && range != PS2000_RANGE_5V) {
        std::fprintf(stderr,
                     "ps2000 simulator: range code %d of channel A is not simulated: only 8 "
                     "(±5 V) is\n",
                     range);
        return 0;
    }
    unit.channel_a = {enabled != 0, dc != 0, range};
    return 1;
}

int16_t set_trigger(int16_t handle, int16_t source) {
    if (!check_handle(handle, "ps2000_set_trigger"))
        return 0;
    if (source != PS2000_TRIGGER_NONE) {
        std::fprintf(stderr,
                     "ps2000 simulator: trigger source %d is not simulated: only 5 (no trigger) "
                     "is\n",
                     source);
        return 0;
    }
    return 1;
}

int16_t run_streaming_ns(
    int16_t handle, uint32_t sample_interval, int32_t time_units, uint32_t max_samples,
    int16_t auto_stop, uint32_t samples_per_aggregate, uint32_t overview_buffer_size) {
    if (!check_handle(handle, "ps2000_run_streaming_ns"))
        return 0;
    uint64_t interval_ns = 0;
    if (time_units == PS2000_TIME_UNIT_NS) {
        interval_ns = sample_interval;
    } else if (time_units == PS2000_TIME_UNIT_US) {
        interval_ns = uint64_t{sample_interval} * 1000;
    } else {
        std::fprintf(stderr,
                     "ps2000 simulator: time unit code %d is not simulated: expected 2 (ns) or 3 "
                     "(µs)\n",
                     time_units);
        return 0;
    }
    if (interval_ns == 0 || interval_ns > UINT32_MAX) {
        std::fprintf(stderr,
                     "ps2000 simulator: a sample interval of %u in time unit %d is not possible: "
                     "expected 1 ns to 4.29 s\n",
                     sample_interval, time_units);
        return 0;
    }
    if (samples_per_aggregate != 1) {
        std::fprintf(stderr,
                     "ps2000 simulator: %u samples per aggregate is not simulated: only 1 is\n",
                     samples_per_aggregate);
        return 0;
    }
    if (overview_buffer_size == 0 || overview_buffer_size > largest_overview_buffer) {
        std::fprintf(stderr,
                     "ps2000 simulator: an overview buffer of %u values is not possible: expected "
                     "1 to %u\n",
                     overview_buffer_size, largest_overview_buffer);
        return 0;
    }
    if (!unit.channel_a.enabled) {
        say("streaming needs channel A enabled");
        return 0;
    }

    // First what may fail for want of memory, so that a failed start leaves no run behind.
    unit.overview.assign(overview_buffer_size, 0);
    unit.interval_mismatch = false;
    if (unit.settings.source->unit == source_unit::file && interval_ns != unit.file_interval_ns) {
        std::fprintf(stderr,
                     "ps2000 simulator: %s holds samples every %u ns, but streaming was asked for "
                     "every %llu ns: nothing is delivered\n",
                     unit.settings.file_path.c_str(), unit.file_interval_ns,
                     static_cast<unsigned long long>(interval_ns));
        unit.interval_mismatch = true;
    }
    unit.streaming = true;
    unit.run_open = true;
    unit.interval_ns = static_cast<uint32_t>(interval_ns);
    unit.auto_stop = auto_stop != 0;
    unit.max_samples = max_samples;
    unit.overview_size = overview_buffer_size;
    unit.delivered = 0;
    ++unit.runs_served;
    // Sampling instants are whole multiples of the interval on the signal's clock.
    const int64_t start_ns =
        unit.settings.pace == sim_pace::fast ? unit.fast_signal_ns : signal_now_ns();
    unit.next_sample = (start_ns + unit.interval_ns - 1) / unit.interval_ns;
    return 1;
}

int16_t get_streaming_last_values(int16_t handle, ps2000_streaming_ready callback) {
    if (!check_handle(handle, "ps2000_get_streaming_last_values"))
        return 0;
    if (!unit.streaming || !callback)
        return 0;
    if (unit.settings.source->unit == source_unit::silent || unit.interval_mismatch)
        return 1;

    int64_t due = 0;
    bool overflow = false;
    if (unit.settings.pace == sim_pace::fast) {
        due = std::min(fast_chunk_values, unit.overview_size);
    } else {
        due = signal_now_ns() / unit.interval_ns + 1 - unit.next_sample;
        if (due > unit.overview_size) {
            // The overview buffer keeps the newest values; the older ones are lost.
            unit.next_sample += due - unit.overview_size;
            unit.delivered += due - unit.overview_size;
            unit.values_lost += due - unit.overview_size;
            due = unit.overview_size;
            overflow = true;
        }
    }
    bool stopped_now = false;
    if (unit.auto_stop) {
        const int64_t left = int64_t{unit.max_samples} - unit.delivered;
        if (due >= left) {
            due = left > 0 ? left : 0;
            stopped_now = true;
        }
    }
    due = values_left(due);
    if (due <= 0 && !stopped_now)
        return 1;

    uint32_t count = static_cast<uint32_t>(due);
    if (unit.settings.source->unit == source_unit::file) {
        // A damaged stretch of the file passes as its time does, with no values.
        int64_t passed_over = 0;
        count = play_replay(&unit.file, unit.next_sample, count, unit.settings.loop,
                            unit.overview.data(), &passed_over);
        unit.next_sample += passed_over;
    } else {
        render_signal(front_end_of(unit.settings), unit.next_sample, unit.interval_ns, count,
                      unit.overview.data());
    }
    unit.next_sample += count;
    unit.delivered += count;
    unit.values_since_open += count;
    if (stopped_now)
        unit.streaming = false;

    int16_t *buffers[2] = {unit.overview.data(), nullptr};
    callback(buffers, overflow ? 1 : 0, 0, 0, stopped_now ? 1 : 0, count);
    return 1;
}

int16_t stop(int16_t handle) {
    if (!check_handle(handle, "ps2000_stop"))
        return 0;
    // At full pace a file's next run goes on from the next value; the test card's leaves a gap.
    if (unit.run_open && unit.settings.pace == sim_pace::fast)
        unit.fast_signal_ns = unit.next_sample * unit.interval_ns +
                              (unit.settings.source->unit == source_unit::file ? 0 : fast_gap_between_runs_ns);
    unit.streaming = false;
    unit.run_open = false;
    update_report();
    return 1;
}

int16_t close_unit(int16_t handle) {
    if (!check_handle(handle, "ps2000_close_unit"))
        return 0;
    update_report();
    close_replay(&unit.file);
    unit = unit_state();
    return 1;
}

// No exception may leave through the driver's C interface: a failure the simulator cannot
// handle where it happens (no memory for a signal table or an overview buffer, say) fails the
// call, after a message, as a driver's refusal does.
template <typename Operation>
int16_t guarded(const char *name, int16_t failed, Operation operation) {
    try {
        return operation();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ps2000 simulator: %s: out of memory\n", name);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ps2000 simulator: %s: %s\n", name, e.what());
    }
    return failed;
}

} // namespace

extern "C" {

PS2000_EXPORT int16_t PS2000_CALL ps2000_open_unit(void) {
    return guarded("ps2000_open_unit", -1, [] { return open_unit(); });
}

PS2000_EXPORT int16_t PS2000_CALL ps2000_set_channel(int16_t handle, int16_t channel,
                                                     int16_t enabled, int16_t dc,
                                                     int16_t range) {
    return guarded("ps2000_set_channel", 0,
                   [=] { return set_channel(handle, channel, enabled, dc, range); });
}

PS2000_EXPORT int16_t PS2000_CALL ps2000_set_trigger(int16_t handle, int16_t source, int16_t,
                                                     int16_t, int16_t, int16_t) {
    return guarded("ps2000_set_trigger", 0, [=] { return set_trigger(handle, source); });
}

PS2000_EXPORT int16_t PS2000_CALL ps2000_run_streaming_ns(
    int16_t handle, uint32_t sample_interval, int32_t time_units, uint32_t max_samples,
    int16_t auto_stop, uint32_t samples_per_aggregate, uint32_t overview_buffer_size) {
    return guarded("ps2000_run_streaming_ns", 0, [=] {
        return run_streaming_ns(handle, sample_interval, time_units, max_samples, auto_stop,
                                samples_per_aggregate, overview_buffer_size);
    });
}

PS2000_EXPORT int16_t PS2000_CALL ps2000_get_streaming_last_values(
    int16_t handle, ps2000_streaming_ready callback) {
    return guarded("ps2000_get_streaming_last_values", 0,
                   [=] { return get_streaming_last_values(handle, callback); });
}

PS2000_EXPORT int16_t PS2000_CALL ps2000_stop(int16_t handle) {
    return guarded("ps2000_stop", 0, [=] { return stop(handle); });
}

PS2000_EXPORT int16_t PS2000_CALL ps2000_close_unit(int16_t handle) {
    return guarded("ps2000_close_unit", 0, [=] { return close_unit(handle); });
}

} // extern "C"
