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
#include "app/command_line.h"
#include "app/timing.h"
#include "capture/capture_file.h"
#include "ps2000_api.h"
#include "record/record_options.h"

namespace {

constexpr auto progress_every = std::chrono::milliseconds(100);

enum exit_status {
    exit_recorded = 0,
    exit_bad_arguments = 1,
    exit_file_failed = 1,
    exit_no_oscilloscope = 4,
};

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

// The work, once the command line has been read.
int record(const record_options &options) {
    const std::string &out = options.out;
    const int32_t interval_ns = options.interval_ns;
    const double seconds = options.seconds;
    // The file states the interval the scope really samples at.
    const int32_t sampled_ns = streamed_interval_ns(interval_ns);
    wanted = std::llround(seconds * 1e9 / sampled_ns);
    if (wanted < 1) {
        std::fprintf(stderr,
                     "ntscope-record: Invalid duration %g s: shorter than one sample, which takes "
                     "%d ns\n",
                     seconds, sampled_ns);
        return exit_bad_arguments;
    }

    const int16_t unit_handle = open_oscilloscope();
    if (unit_handle <= 0) {
        std::fprintf(stderr, "Couldn't open the oscilloscope: %s\n",
                     unit_handle == 0 ? "no unit found" : "the driver failed");
        return exit_no_oscilloscope;
    }
    std::string error;
    if (!open_capture(out, static_cast<uint32_t>(sampled_ns), options.force, &writer, &error)) {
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

} // namespace

int main(int argc, char *argv[]) {
    record_options options;
    std::string error;
    switch (parse_record_options(argc, argv, &options, &error)) {
    case record_help:
        print_record_usage(stdout);
        return exit_recorded;
    case record_version:
        print_version("ntscope-record");
        return exit_recorded;
    case record_refused:
        std::fprintf(stderr, "ntscope-record: %s\n", error.c_str());
        print_record_usage(stderr);
        return exit_bad_arguments;
    case record_run:
        break;
    }
    return record(options);
}
