#include "video/lock.h"

#include <algorithm>

#include "video/calibration.h"

namespace {
// The converter's step, which each of the tolerant lock's black steps moves black by.
constexpr int64_t converter_step = 256;
} // namespace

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
        const int32_t taken = exact_feed(&lock->exact, surface, surface->h, samples, count,
                                         options, ended, &end, &lock->exact_lines);
        if (*ended)
            *field = {end.result, end.lines, end.at, &lock->exact_lines, lock_levels(*lock)};
        return taken;
    }
    case lock_tolerant: {
        tolerant_field found;
        const int32_t taken =
            tolerant_feed(&lock->tolerant, surface, samples, count, options, &found);
        if (taken == tolerant_lock_failed)
            return lock_draw_failed;
        *ended = found.parity != -1;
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
        *field = {parity, 0, -1, &lock->exact_lines, lock_levels(*lock)};
        return parity;
    case lock_tolerant:
        parity = tolerant_extractFrame(&lock->tolerant, surface, samples, count, options);
        if (parity < -1)
            return lock_draw_failed;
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
