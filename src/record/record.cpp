// ntscope-record: records channel A of the oscilloscope to a capture file in one continuous
// streaming run.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "acquisition/capture.h"
#include "acquisition/scope.h"
#include "app/timing.h"
#include "capture/capture_file.h"
#include "ps2000_api.h"

namespace {

constexpr double default_seconds = 2;
constexpr double longest_recording_s = 3600;
constexpr auto progress_every = std::chrono::milliseconds(100);

enum exit_status {
    exit_recorded = 0,
    exit_bad_arguments = 1,
    exit_file_failed = 1,
    exit_no_oscilloscope = 4,
};

void usage() {
    std::fprintf(stderr,
                 "usage: ntscope-record [--force] OUT.wav|OUT.flac [interval_ns [seconds]]\n"
                 "  records channel A every interval_ns (150 when absent) for the given seconds "
                 "(2 when absent)\n");
}

bool read_seconds(const char *text, double *seconds) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0 ||
        value > longest_recording_s)
        return false;
    *seconds = value;
    return true;
}

// What the driver's callback writes to, and how it went.
capture_writer writer;
int64_t wanted = 0;
bool write_failed = false;
bool values_lost = false;
std::string write_error;

void PS2000_CALL write_values(int16_t **overview_buffers, int16_t overflow, uint32_t, int16_t,
                              int16_t, uint32_t value_count) {
    if (overflow)
        values_lost = true;
    if (write_failed || writer.written >= wanted)
        return;
    const int64_t room = wanted - writer.written;
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(value_count, room));
    if (!write_capture(&writer, overview_buffers[0], count, &write_error))
        write_failed = true;
}

void show_progress(double seconds_done, double seconds) {
    std::fprintf(stderr, "\rRecording %s: %.1f of %g s", writer.path.c_str(), seconds_done,
                 seconds);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[]) {
    bool force = false;
    const char *positional[3] = {nullptr, nullptr, nullptr};
    int positional_count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else if (positional_count < 3 && (argv[i][0] != '-' || positional_count > 0)) {
            positional[positional_count++] = argv[i];
        } else {
            std::fprintf(stderr, "ntscope-record: unexpected argument '%s'\n", argv[i]);
            usage();
            return exit_bad_arguments;
        }
    }
    if (positional_count == 0) {
        usage();
        return exit_bad_arguments;
    }
    const std::string out = positional[0];
    int32_t interval_ns = default_sample_interval_ns;
    if (positional[1] && !read_sample_interval(positional[1], &interval_ns)) {
        std::fprintf(stderr,
                     "Invalid sample interval '%s': expected a positive number of nanoseconds\n",
                     positional[1]);
        return exit_bad_arguments;
    }
    double seconds = default_seconds;
    if (positional[2] && !read_seconds(positional[2], &seconds)) {
        std::fprintf(stderr, "Invalid duration '%s': expected a number of seconds above 0, up to %g\n",
                     positional[2], longest_recording_s);
        return exit_bad_arguments;
    }
    // The file states the interval the scope really samples at.
    const int32_t sampled_ns = streamed_interval_ns(interval_ns);
    wanted = std::llround(seconds * 1e9 / sampled_ns);

    const int16_t unit_handle = open_oscilloscope();
    if (unit_handle <= 0) {
        std::fprintf(stderr, "Couldn't open the oscilloscope: %s\n",
                     unit_handle == 0 ? "no unit found" : "the driver failed");
        return exit_no_oscilloscope;
    }
    std::string error;
    if (!open_capture(out, static_cast<uint32_t>(sampled_ns), force, &writer, &error)) {
        std::fprintf(stderr, "ntscope-record: %s\n", error.c_str());
        close_oscilloscope(unit_handle);
        return exit_file_failed;
    }

    const bool on_terminal = isatty(STDERR_FILENO) == 1;
    start_streaming(unit_handle, interval_ns);
    int64_t written_at_last_progress = 0;
    auto last_progress = std::chrono::steady_clock::now();
    auto last_shown = last_progress;
    bool stalled = false;
    while (writer.written < wanted && !write_failed) {
        ps2000_get_streaming_last_values(unit_handle, write_values);
        std::this_thread::yield();
        const auto now = std::chrono::steady_clock::now();
        if (writer.written != written_at_last_progress) {
            written_at_last_progress = writer.written;
            last_progress = now;
        } else if (now - last_progress >= std::chrono::seconds(no_samples_seconds)) {
            stalled = true;
            break;
        }
        if (on_terminal && now - last_shown >= progress_every) {
            show_progress(writer.written * (sampled_ns * 1e-9), seconds);
            last_shown = now;
        }
    }
    ps2000_stop(unit_handle);
    close_oscilloscope(unit_handle);
    if (on_terminal) {
        show_progress(writer.written * (sampled_ns * 1e-9), seconds);
        std::fputc('\n', stderr);
    }

    const int64_t recorded = writer.written;
    const bool closed = close_capture(&writer, &error);
    const double recorded_s = recorded * (sampled_ns * 1e-9);
    if (write_failed || !closed) {
        std::fprintf(stderr, "ntscope-record: %s\n", (write_failed ? write_error : error).c_str());
        return exit_file_failed;
    }
    if (stalled) {
        std::fprintf(stderr,
                     "The oscilloscope delivered no samples for %d s: %s holds the %.3f s "
                     "(%lld samples) recorded of the %g s asked for\n",
                     no_samples_seconds, out.c_str(), recorded_s,
                     static_cast<long long>(recorded), seconds);
        return exit_no_oscilloscope;
    }
    if (values_lost)
        std::fprintf(stderr,
                     "Warning: the oscilloscope's buffer overflowed: values were lost, and %s "
                     "has gaps\n",
                     out.c_str());
    std::printf("Recorded %.3f s (%lld samples, one every %d ns) to %s\n", recorded_s,
                static_cast<long long>(recorded), sampled_ns, out.c_str());
    return exit_recorded;
}
