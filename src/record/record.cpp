// ntscope-record: records channel A of the oscilloscope to a capture file in one continuous
// streaming run, for a given time or until SIGINT (Ctrl-C), SIGTERM or SIGHUP ends it.
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/block.h"
#include "acquisition/capture.h"
#include "acquisition/driver.h"
#include "acquisition/scope.h"
#include "acquisition/streaming.h"
#include "base/command_line.h"
#include "base/setting_names.h"
#include "base/standard_output.h"
#include "base/stop_signals.h"
#include "files/capture_file.h"
#include "files/output_file.h"
#include "ps2000_api.h"
#include "record/record_options.h"
#include "record/recording.h"

namespace {

constexpr auto progress_every = std::chrono::milliseconds(100);

// What a sample takes on the disk at most: 2 bytes as WAV; as FLAC, 8-bit codes in verbatim
// frames, though the test card compresses to about a ninth of the WAV.
constexpr double wav_bytes_per_sample = 2;
constexpr double flac_bytes_per_sample = 1;
constexpr double header_bytes = 64 * 1024;

enum exit_status {
    exit_recorded = 0,
    exit_bad_arguments = 1,
    exit_file_failed = 1,
    exit_nothing_recorded = 1,
    exit_no_oscilloscope = 4,
};

// What the driver's callback writes to, and how it went.
recording rec;
const capture_writer &writer = rec.writer;
// The run's clock, which tells how many values an overflow lost: the driver says only that its
// overview buffer ran over.
std::chrono::steady_clock::time_point run_started;
streaming_poll poll;

// Shown on a terminal.
bool on_terminal = false;
double seconds_asked = 0; // 0: until a signal
int32_t sampled_ns = 0;
std::chrono::steady_clock::time_point last_shown;

void PS2000_CALL write_values(int16_t **overview_buffers, int16_t overflow, uint32_t, int16_t,
                              int16_t, uint32_t value_count) {
    // The values lost lie before this delivery's first: at least one, whatever the clock.
    const int64_t lost =
        overflow ? std::max<int64_t>(1, values_lost_by_clock(run_started, poll.last_poll,
                                                             sampled_ns,
                                                             rec.values_delivered + value_count +
                                                                 rec.values_lost))
                 : 0;
    record_values(&rec, overview_buffers[0], value_count, lost);
}

int64_t samples_written() { return writer.written; }

bool recording_ends() { return rec.write_failed || stop_signal() != 0; }

double seconds_of(int64_t samples) { return samples * (sampled_ns * 1e-9); }

void show_progress() {
    if (seconds_asked > 0)
        std::fprintf(stderr, "\rRecording %s: %.1f of %g s", writer.path.c_str(),
                     seconds_of(writer.written), seconds_asked);
    else
        std::fprintf(stderr, "\rRecording %s: %.1f s (Ctrl-C ends it)", writer.path.c_str(),
                     seconds_of(writer.written));
    std::fflush(stderr);
}

void show_progress_now_and_then() {
    if (!on_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_shown < progress_every)
        return;
    last_shown = now;
    show_progress();
}

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, bytes < 1e15 ? "%.2f GB" : "%.3g GB", bytes / 1e9);
    return text;
}

// A duration whose samples cannot fit on the disk is refused before anything is recorded; an
// open-ended recording is told (when announce is true) how long fits. False after the message.
bool check_free_space(const std::string &out, double seconds, bool announce) {
    struct statvfs disk;
    if (statvfs(folder_of(out).c_str(), &disk) != 0)
        return true; // the file's creation says what is wrong with the folder
    const double free_bytes = static_cast<double>(disk.f_bavail) * disk.f_frsize;
    const bool flac = names_flac_capture(out);
    const double per_sample = flac ? flac_bytes_per_sample : wav_bytes_per_sample;
    const double fits_s = std::max(0.0, free_bytes - header_bytes) / per_sample * sampled_ns * 1e-9;
    if (seconds == 0) {
        if (announce)
            std::fprintf(stderr,
                         "Recording %s until Ctrl-C, SIGTERM or SIGHUP; the %s free on its disk "
                         "hold %s %.0f s\n",
                         out.c_str(), gigabytes(free_bytes).c_str(), flac ? "at least" : "about",
                         fits_s);
        return true;
    }
    const double needed = header_bytes + per_sample * seconds / (sampled_ns * 1e-9);
    if (needed <= free_bytes)
        return true;
    if (flac) {
        std::fprintf(stderr,
                     "Warning: %g s at %d ns may need up to %s as FLAC, and its disk has %s free: "
                     "if it fills, the recording ends there, complete up to that point\n",
                     seconds, sampled_ns, gigabytes(needed).c_str(),
                     gigabytes(free_bytes).c_str());
        return true;
    }
    std::fprintf(stderr,
                 "ntscope-record: %s: %g s at %d ns need %s, and its disk has %s free: record "
                 "at most %.0f s, or to a .flac file, several times smaller\n",
                 out.c_str(), seconds, sampled_ns, gigabytes(needed).c_str(),
                 gigabytes(free_bytes).c_str(), std::floor(fits_s));
    return false;
}

// The work, once the command line has been read.
int record(const record_options &options) {
    const std::string &out = options.out;
    seconds_asked = options.seconds;
    // The file states the interval the scope really samples at.
    sampled_ns = streamed_interval_ns(options.interval_ns);
    // A duration past any disk still counts its samples in 64 bits: it ends where the disk does.
    const double samples_asked = seconds_asked * 1e9 / sampled_ns;
    rec.wanted =
        seconds_asked > 0 && samples_asked < 9e18 ? std::llround(samples_asked) : INT64_MAX;
    if (seconds_asked > 0 && samples_asked < 1) {
        std::fprintf(stderr,
                     "ntscope-record: Invalid duration %g s: shorter than one sample, which takes "
                     "%d ns\n",
                     seconds_asked, sampled_ns);
        return exit_bad_arguments;
    }
    if (!check_free_space(out, seconds_asked, false))
        return exit_file_failed;
    // Once: a second signal ends a recorder that the driver holds as the signal does.
    catch_stop_signals_once();

    const int16_t unit_handle = open_oscilloscope();
    if (unit_handle <= 0) {
        std::fprintf(stderr, "Couldn't open the oscilloscope: %s\n",
                     unit_handle == 0 ? "no unit found" : "the driver failed");
        return exit_no_oscilloscope;
    }
    std::string error;
    if (!start_recording(&rec, out, sampled_ns, options.force, &error)) {
        std::fprintf(stderr, "ntscope-record: %s\n", error.c_str());
        close_oscilloscope(unit_handle);
        return exit_file_failed;
    }
    std::fprintf(stderr, "%s\n", driver_in_use().c_str());

    if (seconds_asked == 0)
        check_free_space(out, seconds_asked, true);
    on_terminal = isatty(STDERR_FILENO) == 1;
    last_shown = std::chrono::steady_clock::now();
    start_streaming(unit_handle, options.interval_ns);
    // The run's first sample is taken as the driver returns.
    run_started = std::chrono::steady_clock::now();
    poll.stored = samples_written;
    poll.goal = rec.wanted;
    poll.stop = recording_ends;
    poll.after_poll = show_progress_now_and_then;
    const streaming_end end =
        poll_streaming(unit_handle, write_values, options.interval_ns, &poll);
    ps2000_stop(unit_handle);
    close_oscilloscope(unit_handle);
    if (on_terminal) {
        show_progress();
        std::fputc('\n', stderr);
    }

    const int64_t recorded = writer.written;
    const bool replacing = writer.output.replacing;
    const char *unkept = replacing ? "is left as it was" : "was not made";
    if (recorded == 0) {
        // Nothing to keep (a silent scope, a replay at another interval, a full disk, a signal
        // during a slow open): no capture is made of that, and none replaced.
        discard_capture(&rec.writer);
        if (rec.write_failed) {
            std::fprintf(stderr, "ntscope-record: %s: nothing was recorded, and %s %s\n",
                         rec.write_error.c_str(), out.c_str(), unkept);
            return exit_file_failed;
        }
        if (end == streaming_stalled) {
            std::fprintf(stderr,
                         "The oscilloscope delivered no samples for %.3g s: nothing was recorded, "
                         "and %s %s\n",
                         no_samples_limit_s(options.interval_ns), out.c_str(), unkept);
            return exit_no_oscilloscope;
        }
        std::fprintf(stderr, "ntscope-record: %s before any sample was recorded: %s %s\n",
                     strsignal(stop_signal()), out.c_str(), unkept);
        return exit_nothing_recorded;
    }
    if (replacing) {
        const std::string why = why_not_a_replacement(rec, end, strsignal(stop_signal()));
        if (!why.empty()) {
            discard_capture(&rec.writer);
            std::fprintf(stderr,
                         "ntscope-record: %s: %s is left as it was, and the %.3f s recorded "
                         "(%lld samples) were not kept\n",
                         why.c_str(), out.c_str(), seconds_of(recorded),
                         static_cast<long long>(recorded));
            return end == streaming_stalled && !rec.write_failed ? exit_no_oscilloscope
                                                             : exit_nothing_recorded;
        }
    }
    const bool closed = close_capture(&rec.writer, &error);
    const double recorded_s = seconds_of(recorded);
    char holds[160];
    std::snprintf(holds, sizeof holds, "%.3f s (%lld samples, one every %d ns)", recorded_s,
                  static_cast<long long>(recorded), sampled_ns);
    if (rec.write_failed) {
        const std::string incomplete = closed ? "" : ", though it could not be completed: " + error;
        std::fprintf(stderr,
                     "ntscope-record: %s: the recording ends there, and %s holds the %s written"
                     "%s\n",
                     rec.write_error.c_str(), out.c_str(), holds, incomplete.c_str());
        return exit_file_failed;
    }
    if (!closed) {
        std::fprintf(stderr, "ntscope-record: %s\n", error.c_str());
        return exit_file_failed;
    }
    if (end == streaming_stalled) {
        char asked[64] = "";
        if (seconds_asked > 0)
            std::snprintf(asked, sizeof asked, " of the %g s asked for", seconds_asked);
        std::fprintf(stderr,
                     "The oscilloscope delivered no samples for %.3g s: %s holds the %s recorded"
                     "%s\n",
                     no_samples_limit_s(options.interval_ns), out.c_str(), holds, asked);
        return exit_no_oscilloscope;
    }
    if (writer.gaps.count > 0)
        std::fprintf(stderr,
                     "Warning: the oscilloscope's buffer overflowed: values were lost, and %s "
                     "has gaps: %s (by the clock; its comment keeps them)\n",
                     out.c_str(), gaps_said(writer.gaps, static_cast<uint32_t>(sampled_ns)).c_str());
    if (end == streaming_stopped)
        std::printf("%s ended the recording: ", strsignal(stop_signal()));
    std::printf("Recorded %s to %s\n", holds, out.c_str());
    // The capture is whole either way; a report that did not reach its reader is said.
    return standard_output_written("ntscope-record") ? exit_recorded : exit_file_failed;
}

} // namespace

int main(int argc, char *argv[]) {
    record_options options;
    std::string error;
    switch (parse_record_options(argc, argv, &options, &error)) {
    case record_help:
        print_record_usage(stdout);
        return standard_output_written("ntscope-record") ? exit_recorded : exit_bad_arguments;
    case record_version:
        print_version("ntscope-record");
        return standard_output_written("ntscope-record") ? exit_recorded : exit_bad_arguments;
    case record_refused:
        std::fprintf(stderr, "ntscope-record: %s\n", error.c_str());
        print_record_usage(stderr);
        return exit_bad_arguments;
    case record_run:
        break;
    }
    // The simulated scope's settings are read from here on.
    warn_of_misspelt_settings();
    return record(options);
}
