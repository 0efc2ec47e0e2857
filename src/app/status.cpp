/*
 * Turns the count of shown fields, the driver's losses and the lock's levels into one line of
 * text, sent to standard error or drawn into the window's band. start_status has to run first, as
 * it sets the clock and the counters that the later calls measure from. status_tick and status_end
 * both go through print_status, which moves the last-line marks so that each rate covers only the
 * time since the line before.
 */
#include "app/status.h"

#include <algorithm>
#include <cstdio>

#include "app/status_band.h"
#include "base/standard.h"

namespace {

// NTSC-M sends 59.94 fields a second.
constexpr double fields_per_second = ntsc_m.field_rate_hz;

using clock_type = std::chrono::steady_clock;

double seconds_between(clock_type::time_point from, clock_type::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// What the band says while there is no picture: how long, and the signal's description.
std::string no_picture_word(const no_picture_watch *watch) {
    // An empty word makes the band show the status line alone.
    if (!watch || !watch->said || watch->word.empty())
        return "";
    char head[64];
    // The subtraction holds only while last_field_ms is kept on SDL_GetTicks' clock. Whole seconds
    // are cut, not rounded: 2999 ms reads as 2 s.
    std::snprintf(head, sizeof head, "No picture for %lld s: ",
                  static_cast<long long>((SDL_GetTicks() - watch->last_field_ms) / 1000));
    return head + watch->word;
}

void print_status(status_line *s, int64_t values_lost, int32_t slicing_level, grey_levels levels,
                  clock_type::time_point now) {
    // At least 1 ms, so that a last line right after a tick does not divide by zero. 30 fields
    // over 0.5 s give 60.0.
    const double since_line = std::max(seconds_between(s->last_line, now), 1e-3);
    // The fields the signal sent since the start that the window did not show.
    const int64_t sent = static_cast<int64_t>(seconds_between(s->started, now) * fields_per_second);
    // The sent count is worked out from the clock, so it can fall behind the fields really shown;
    // missed then stays at 0. After 10 s, 599 sent and 590 shown make 9 missed.
    const int64_t missed = sent > s->shown ? sent - s->shown : 0;
    const std::string line =
        status_text(*s, static_cast<double>(s->shown - s->shown_at_last_line) / since_line, missed,
                    values_lost, slicing_level, levels);
    if (s->band)
        draw_status_band(s->band, line, no_picture_word(s->watch));
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    s->last_line = now;
    s->shown_at_last_line = s->shown;
}

} // namespace

std::string status_text(const status_line &status, double fields_a_second, int64_t missed,
                        int64_t values_lost, int32_t slicing_level, grey_levels levels) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Status: %.1f fields/s shown, %lld missed, %lld samples lost, black %d, white %d, "
                  "treshold %d",
                  fields_a_second, static_cast<long long>(missed),
                  static_cast<long long>(values_lost), levels.black, levels.white, slicing_level);
    std::string line = text;
    if (status.rec && status.rec->open) {
        std::snprintf(text, sizeof text, ", recorded %.1f s (%lld values) to ",
                      recorded_seconds(*status.rec),
                      static_cast<long long>(recorded_samples(*status.rec)));
        // The path is appended outside the fixed buffer, so a long one is not cut.
        line += text + status.rec->writer.path;
    }
    return line;
}

void start_status(status_line *status) {
    status->started = status->last_line = clock_type::now();
    status->shown = status->shown_at_last_line = 0;
}

void status_tick(status_line *status, int64_t values_lost, int32_t slicing_level,
                 grey_levels levels) {
    const clock_type::time_point now = clock_type::now();
    // A late tick prints one line, not one for each second passed, and its rate is the mean over
    // the whole gap.
    if (seconds_between(status->last_line, now) >= 1.0)
        print_status(status, values_lost, slicing_level, levels, now);
}

void status_end(status_line *status, int64_t values_lost, int32_t slicing_level,
                grey_levels levels) {
    print_status(status, values_lost, slicing_level, levels, clock_type::now());
}
