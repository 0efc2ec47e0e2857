#include "app/status.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/standard.h"
#include "video/calibration.h"

namespace {

// NTSC-M sends 59.94 fields a second.
constexpr double fields_per_second = ntsc_m.field_rate_hz;

using clock_type = std::chrono::steady_clock;

clock_type::time_point started, last_line;
int64_t shown = 0, shown_at_last_line = 0;

double seconds_between(clock_type::time_point from, clock_type::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void print_status(int64_t values_lost, int32_t slicing_level, clock_type::time_point now) {
    const double since_line = std::max(seconds_between(last_line, now), 1e-3);
    // The fields the signal sent since the start that the window did not show.
    const int64_t sent = static_cast<int64_t>(seconds_between(started, now) * fields_per_second);
    const int64_t missed = sent > shown ? sent - shown : 0;
    std::fprintf(stderr,
                 "Status: %.1f fields/s shown, %lld missed, %lld samples lost, black %d, white %d, "
                 "treshold %d\n",
                 static_cast<double>(shown - shown_at_last_line) / since_line,
                 static_cast<long long>(missed), static_cast<long long>(values_lost), level_black,
                 level_white, slicing_level);
    last_line = now;
    shown_at_last_line = shown;
}

} // namespace

void start_status() {
    started = last_line = clock_type::now();
    shown = shown_at_last_line = 0;
}

void status_field_shown() { ++shown; }

void status_tick(int64_t values_lost, int32_t slicing_level) {
    const clock_type::time_point now = clock_type::now();
    if (seconds_between(last_line, now) >= 1.0)
        print_status(values_lost, slicing_level, now);
}

void status_end(int64_t values_lost, int32_t slicing_level) {
    print_status(values_lost, slicing_level, clock_type::now());
}
