#include "app/status.h"

#include <algorithm>
#include <cstdio>

#include "base/standard.h"

namespace {

// NTSC-M sends 59.94 fields a second.
constexpr double fields_per_second = ntsc_m.field_rate_hz;

using clock_type = std::chrono::steady_clock;

double seconds_between(clock_type::time_point from, clock_type::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void print_status(status_line *s, int64_t values_lost, int32_t slicing_level, grey_levels levels,
                  clock_type::time_point now) {
    const double since_line = std::max(seconds_between(s->last_line, now), 1e-3);
    // The fields the signal sent since the start that the window did not show.
    const int64_t sent = static_cast<int64_t>(seconds_between(s->started, now) * fields_per_second);
    const int64_t missed = sent > s->shown ? sent - s->shown : 0;
    std::fprintf(stderr,
                 "Status: %.1f fields/s shown, %lld missed, %lld samples lost, black %d, white %d, "
                 "treshold %d\n",
                 static_cast<double>(s->shown - s->shown_at_last_line) / since_line,
                 static_cast<long long>(missed), static_cast<long long>(values_lost), levels.black,
                 levels.white, slicing_level);
    s->last_line = now;
    s->shown_at_last_line = s->shown;
}

} // namespace

void start_status(status_line *status) {
    status->started = status->last_line = clock_type::now();
    status->shown = status->shown_at_last_line = 0;
}

void status_tick(status_line *status, int64_t values_lost, int32_t slicing_level,
                 grey_levels levels) {
    const clock_type::time_point now = clock_type::now();
    if (seconds_between(status->last_line, now) >= 1.0)
        print_status(status, values_lost, slicing_level, levels, now);
}

void status_end(status_line *status, int64_t values_lost, int32_t slicing_level,
                grey_levels levels) {
    print_status(status, values_lost, slicing_level, levels, clock_type::now());
}
