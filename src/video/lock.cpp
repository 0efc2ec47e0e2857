#include "video/lock.h"

#include <algorithm>
#include <cstdio>

#include "base/progress.h"
#include "base/standard.h"
#include "video/calibration.h"

namespace {
// The converter's step, which each of the tolerant lock's black steps moves black by.
constexpr int64_t converter_step = 256;
// The exact lock counts a field's lines from the second ordinary line after its vertical
// interval: the interval's 9 lines and that one line more are not counted.
constexpr int32_t uncounted_lines = 10;
// A non-interlaced source's fields are 262 (or 263) whole lines.
constexpr int32_t fewest_non_interlaced_lines = 262, most_non_interlaced_lines = 263;

// Said once, on standard error, when this many fields found in a row are a non-interlaced
// source's, all of as many lines: one now and then may be pieced together across a dropout or
// misread in noise.
constexpr int32_t non_interlaced_fields_to_say = 4;

// A field's line period is fitted through at least this many of its rows' line syncs.
constexpr double fewest_rows_to_time_a_field = 100;

void say_non_interlaced(lock_state *lock, bool non_interlaced, int32_t lines) {
    const bool same_run = non_interlaced && lines == lock->non_interlaced_lines;
    lock->non_interlaced_in_a_row =
        same_run ? lock->non_interlaced_in_a_row + 1 : non_interlaced ? 1 : 0;
    lock->non_interlaced_lines = lines;
    if (lock->non_interlaced_told || lock->non_interlaced_in_a_row < non_interlaced_fields_to_say)
        return;
    lock->non_interlaced_told = true;
    clear_progress(stderr);
    std::fprintf(stderr,
                 "A non-interlaced source: %d lines a field, every vertical interval alike; "
                 "each field is a whole picture\n",
                 lines);
}

// The exact lock's field is a non-interlaced source's when the interval that ends it is of the
// same kind as the one it began after. It began after a whole line when its parity is 1 (field
// 1's); it ends before an interval that follows a whole line when its last row's pulse is an
// equalising pulse (2.3 µs), after a half line when it is a line sync (4.7 µs, the half line's).
void note_exact_field(lock_state *lock, int32_t parity, int32_t counted_lines) {
    located_lines &lines = lock->exact_lines;
    lines.progressive = false;
    if (parity < 0 || lines.rows < 1)
        return;
    const int32_t last = lines.rows - 1;
    if (lines.run_end[last] <= lines.run_start[last]) {
        say_non_interlaced(lock, false, 0);
        return;
    }
    const double pulse_ns = static_cast<double>(lines.run_start[last] - lines.sync_start[last]) *
                            lock->interval_ns;
    const bool ends_before_whole_line_interval =
        pulse_ns < (ntsc_m.equalising_ns + ntsc_m.line_sync_ns) / 2;
    const int32_t field_lines = counted_lines + uncounted_lines;
    lines.progressive = (parity == 1) == ends_before_whole_line_interval &&
                        field_lines >= fewest_non_interlaced_lines &&
                        field_lines <= most_non_interlaced_lines;
    say_non_interlaced(lock, lines.progressive, field_lines);
}
} // namespace

bool tolerant_lock_finds_field(lock_state *lock, const int16_t *samples, int32_t count) {
    tolerant_lock *t = &lock->tolerant;
    tolerant_start(t, lock->interval_ns);
    tolerant_measure(t, samples, count);
    int32_t fed = 0;
    while (fed < count && t->report.fields == 0) {
        tolerant_field field;
        fed += tolerant_feed(t, nullptr, samples + fed, count - fed, 0, &field);
    }
    return t->report.fields > 0;
}

const located_lines &lock_located_lines(const lock_state &lock) {
    return lock.kind == lock_tolerant ? lock.tolerant.lines : lock.exact_lines;
}

bool lock_doubles_lines(const lock_state &lock) {
    return lock.kind == lock_tolerant && lock.tolerant.lines.progressive;
}

double lock_field_rate(const lock_state &lock) {
    const located_lines &lines = lock_located_lines(lock);
    if (!lines.progressive || lock.non_interlaced_lines <= 0)
        return 0;
    // The rows' sync starts against their row numbers, the last row (the pulse that ends the
    // field) left out; sums taken about the first placed row's, to keep their precision.
    double n = 0, sum_r = 0, sum_s = 0, sum_rr = 0, sum_rs = 0;
    int64_t origin = -1;
    for (int32_t r = 0; r + 1 < lines.rows; ++r) {
        if (lines.run_end[r] <= lines.run_start[r])
            continue;
        if (origin < 0)
            origin = lines.sync_start[r];
        const double s = static_cast<double>(lines.sync_start[r] - origin);
        n += 1;
        sum_r += r;
        sum_s += s;
        sum_rr += static_cast<double>(r) * r;
        sum_rs += r * s;
    }
    const double spread = n * sum_rr - sum_r * sum_r;
    if (n < fewest_rows_to_time_a_field || !(spread > 0))
        return 0;
    const double line_samples = (n * sum_rs - sum_r * sum_s) / spread;
    if (!(line_samples > 0))
        return 0;
    return 1e9 / (line_samples * lock.interval_ns * lock.non_interlaced_lines);
}

void start_lock(lock_state *lock, lock_kind kind, int32_t interval_ns, grey_levels calibrated) {
    lock->kind = kind;
    lock->interval_ns = interval_ns;
    lock->tolerant.picture_levels = calibrated;
    lock->tolerant.black_steps = 0;
    start_stream_decoder(&lock->exact);
    clear_located_lines(&lock->exact_lines, false);
    tolerant_start(&lock->tolerant, interval_ns);
}

void restart_lock(lock_state *lock) {
    switch (lock->kind) {
    case lock_exact:
        start_stream_decoder(&lock->exact);
        break;
    case lock_tolerant:
        tolerant_start(&lock->tolerant, lock->interval_ns);
        break;
    }
}

void measure_lock(lock_state *lock, const int16_t *samples, int32_t count) {
    switch (lock->kind) {
    case lock_exact:
        break;
    case lock_tolerant:
        tolerant_measure(&lock->tolerant, samples, count);
        break;
    }
}

void follow_picture_levels(lock_state *lock) {
    switch (lock->kind) {
    case lock_exact:
        break;
    case lock_tolerant:
        tolerant_picture_levels(&lock->tolerant);
        break;
    }
}

field_levels lock_levels(const lock_state &lock) {
    switch (lock.kind) {
    case lock_tolerant:
        return {lock.tolerant.picture_levels,
                static_cast<int32_t>(std::clamp<int64_t>(
                    int64_t{lock.tolerant.black_steps} * converter_step, INT32_MIN, INT32_MAX))};
    case lock_exact:
        break;
    }
    return {{level_black, level_white},
            static_cast<int32_t>(std::clamp<int64_t>(int64_t{level_black} - calibrated_level_black,
                                                     INT32_MIN, INT32_MAX))};
}

int32_t lock_slicing_level(const lock_state &lock) {
    switch (lock.kind) {
    case lock_tolerant:
        return lock.tolerant.slicing;
    case lock_exact:
        break;
    }
    return treshold;
}

int32_t feed_lock(lock_state *lock, SDL_Surface *surface, const int16_t *samples, int32_t count,
                  int32_t options, bool *ended, locked_field *field) {
    *ended = false;
    switch (lock->kind) {
    case lock_exact: {
        field_end end;
        const int32_t taken =
            exact_feed(&lock->exact, surface, surface ? surface->h : most_field_rows, samples,
                       count, options, ended, &end, &lock->exact_lines);
        if (*ended) {
            note_exact_field(lock, end.result, end.lines);
            *field = {end.result, end.lines, end.at, &lock->exact_lines, lock_levels(*lock)};
        }
        return taken;
    }
    case lock_tolerant: {
        tolerant_field found;
        const int32_t taken =
            tolerant_feed(&lock->tolerant, surface, samples, count, options, &found);
        if (taken == tolerant_lock_failed)
            return lock_draw_failed;
        *ended = found.parity != -1;
        if (found.parity >= 0)
            say_non_interlaced(lock, found.non_interlaced_lines > 0, found.non_interlaced_lines);
        if (*ended)
            *field = {found.parity, lock->tolerant.field_lines, lock->tolerant.position - 1,
                      &lock->tolerant.lines, lock_levels(*lock)};
        return taken;
    }
    }
    return 0;
}

int32_t lock_block(lock_state *lock, SDL_Surface *surface, bool draw, const int16_t *samples,
                   int32_t count, int32_t options, locked_field *field) {
    int32_t parity = -1;
    switch (lock->kind) {
    case lock_exact:
        parity = exact_block(draw ? surface : nullptr, surface->h, samples, count, options,
                             &lock->exact_lines);
        note_exact_field(lock, parity, lock->exact_lines.rows - 1);
        *field = {parity, 0, -1, &lock->exact_lines, lock_levels(*lock)};
        return parity;
    case lock_tolerant:
        parity = tolerant_extractFrame(&lock->tolerant, surface, samples, count, options);
        if (parity < -1)
            return lock_draw_failed;
        if (parity >= 0)
            say_non_interlaced(lock, lock->tolerant.lines.progressive,
                               lock->tolerant.non_interlaced_lines);
        *field = {parity, lock->tolerant.field_lines, lock->tolerant.position - 1,
                  &lock->tolerant.lines, lock_levels(*lock)};
        return parity;
    }
    return parity;
}

void step_black_level(lock_state *lock, int32_t steps, const int32_t *histogram) {
    switch (lock->kind) {
    case lock_exact:
        if (steps < 0)
            black_level_down(histogram);
        else if (steps > 0)
            black_level_up(histogram);
        break;
    case lock_tolerant:
        lock->tolerant.black_steps += steps;
        break;
    }
}
