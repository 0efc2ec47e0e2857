#include "video/tolerant_lock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/quit.h"
#include "video/brightness.h"
#include "video/calibration.h"

int32_t tolerant_black_steps = 0;

namespace {

constexpr double line_ns = 63555.556;
constexpr double line_sync_ns = 4700, equalising_ns = 2300, broad_ns = 27100;
// The low-pass before slicing, and the shortest run that is not merged into its neighbours.
constexpr double low_pass_ns = 600, shortest_run_ns = 450;
// Pulse widths are accepted this far from the standard's, plus a sample.
constexpr double line_sync_tolerance_ns = 1200, equalising_tolerance_ns = 1000;
constexpr double broad_shortest_ns = 18000, broad_longest_ns = 31000;
// Where the front porch, at blanking, lies before a line sync's start (it is 1.5 µs long).
constexpr double porch_from_ns = 1300, porch_to_ns = 400;

// The slicing level lies this share of the sync amplitude above the tip: halfway would reach
// the colour burst's troughs.
constexpr int32_t slicing_share_percent = 30;
// NTSC-M, in IRE above blanking, with the sync tip 40 IRE below it.
constexpr double sync_ire = 40, black_ire = 7.5, white_ire = 100;
constexpr int32_t converter_step = 256;
// Below two converter steps of sync there is no signal to lock to.
constexpr int32_t smallest_amplitude = 2 * converter_step;

// Fields are 262.5 lines apart; the first line sync after an interval is 6 or 6.5 lines after
// its first broad pulse.
constexpr double field_lines = 262.5;
constexpr double first_line_after_interval_field1 = 6, first_line_after_interval_field2 = 6.5;
// A field spaced off its 262.5 lines by more than this share of a line is no field.
constexpr double field_spacing_tolerance = 0.1;
// A phase within this share of a line of the grid (or of half a line off it) is told for sure.
constexpr double phase_tolerance = 0.15;
// A field with fewer lines drawn than this lost too many of its line syncs.
constexpr int32_t fewest_field_lines = 230;
// The line before the interval's first broad pulse lies at most this many lines before it.
constexpr double farthest_line_before_interval = 5;

constexpr int odd_alignment_samples = 28;
constexpr int lock_failed_exit_status = 2;

constexpr int64_t history_mask = tolerant_history_samples - 1;
constexpr int32_t levels_changed_by = converter_step / 2;

// How the levels are bootstrapped from the counts: the tip is where the lowest 1 % end, blanking
// the lowest code above it that holds at least a quarter of the most counted code within 40 codes.
constexpr double tip_share = 0.01;
constexpr int32_t blanking_search_codes = 40;
constexpr int32_t syncs_that_keep_the_levels = 20;
// Every fourth sample is counted: the levels need no more.
constexpr int32_t measure_stride = 4;

int32_t samples_of(double ns, int32_t interval_ns) {
    return static_cast<int32_t>(std::lround(ns / interval_ns));
}

// 0: on the line grid, 1: half a line off it, −1: neither for sure.
int32_t phase_of(double distance, double line_samples) {
    const double lines = distance / line_samples;
    const double fraction = lines - std::floor(lines);
    if (fraction < phase_tolerance || fraction > 1 - phase_tolerance)
        return 0;
    if (std::fabs(fraction - 0.5) < phase_tolerance)
        return 1;
    return -1;
}

int16_t sample_at(const tolerant_lock *lock, int64_t n) { return lock->history[n & history_mask]; }

// The low-passed value of sample n: the rounded-up mean of 2^shift samples ending at n, halved
// pairwise, in the converter's unsigned scale.
int32_t low_passed_at(const tolerant_lock *lock, int64_t n) {
    const int32_t width = 1 << lock->low_pass_shift;
    int32_t v[8];
    for (int32_t k = 0; k < width; ++k)
        v[k] = sample_at(lock, n - width + 1 + k) + 32768;
    for (int32_t w = width; w > 1; w /= 2)
        for (int32_t k = 0; k < w / 2; ++k)
            v[k] = (v[2 * k] + v[2 * k + 1] + 1) >> 1;
    return v[0] - 32768;
}

// The mean of the raw samples from `from` to `to` − 1 that the history still holds.
int32_t mean_of(const tolerant_lock *lock, int64_t from, int64_t to) {
    from = std::max(from, lock->position - tolerant_history_samples + 1);
    if (to <= from)
        return 0;
    int64_t sum = 0;
    for (int64_t n = from; n < to; ++n)
        sum += sample_at(lock, n);
    return static_cast<int32_t>(sum / (to - from));
}

void forget_pattern(tolerant_lock *lock) {
    lock->last_line_sync = -1;
    lock->line_start = -1;
    lock->in_interval = false;
    lock->field_reference = -1;
    lock->field_parity = -1;
}

// Draws the high run [from, to) as the line that begins at the last line sync.
void draw_line(tolerant_lock *lock, SDL_Surface *surface, int32_t options, int64_t from,
               int64_t to) {
    const double after_reference =
        static_cast<double>(lock->last_line_sync - lock->field_reference) / lock->line_samples;
    const double first_line = lock->field_parity == 1 ? first_line_after_interval_field1
                                                      : first_line_after_interval_field2;
    // Row 0 holds the second line after the interval.
    const int64_t row = std::lround(after_reference - first_line) - 1;
    if (row < 0 || row >= surface->h)
        return;
    // The raw samples of the run, where the low-passed ones say it is.
    const int32_t delay = ((1 << lock->low_pass_shift) - 1) / 2;
    from -= delay;
    to -= delay;
    from = std::max(from, lock->position - tolerant_history_samples + 1);
    const int64_t x_offset =
        (options & 1) != 0 ? lock->line_sync_length - odd_alignment_samples : 0;
    Uint32 *pixels = static_cast<Uint32 *>(surface->pixels) + row * (surface->pitch / 4);
    for (int64_t n = from; n < to; ++n) {
        const int64_t column = 2 * (x_offset + (n - from) + 1);
        if (column + 1 >= surface->w)
            break;
        if (column < 0)
            continue;
        const Uint32 p = grey_pixel(sample_at(lock, n));
        pixels[column] = p;
        pixels[column + 1] = p;
    }
    ++lock->field_lines;
    lock->field_rows = std::max<int32_t>(lock->field_rows, static_cast<int32_t>(row) + 1);
}

// A line sync from `from` to `to`: the tip and blanking levels follow it.
void follow_levels(tolerant_lock *lock, int64_t from, int64_t to) {
    const int32_t delay = ((1 << lock->low_pass_shift) - 1) / 2;
    const int64_t start = from - delay;
    const int32_t porch_from = samples_of(porch_from_ns, lock->sample_interval_ns);
    const int32_t porch_to = std::max(1, samples_of(porch_to_ns, lock->sample_interval_ns));
    const int32_t blanking = mean_of(lock, start - porch_from, start - porch_to + 1);
    const int32_t tip = static_cast<int32_t>(lock->low_sum / std::max<int64_t>(1, lock->low_count));
    (void)to;
    const int32_t amplitude = blanking - tip;
    if (amplitude < smallest_amplitude)
        return;
    lock->amplitude += (amplitude - lock->amplitude) / 8;
    lock->blanking += (blanking - lock->blanking) / 8;
    ++lock->syncs_measured;
}

// A low run from `from` to `to` has ended. True when it completed a field, then in *field.
bool low_run_ended(tolerant_lock *lock, int64_t from, int64_t to, tolerant_field *field) {
    const int64_t length = to - from;
    const double h = lock->line_samples;
    if (length >= lock->line_sync_shortest && length <= lock->line_sync_longest) {
        ++lock->report.line_syncs;
        follow_levels(lock, from, to);
        if (lock->in_interval) {
            // The interval's end: its first line sync is on the grid of its broad pulses
            // (field 2) or half a line off it (field 1).
            const int32_t end_phase = phase_of(static_cast<double>(from - lock->last_broad), h);
            int32_t parity = -1;
            const int32_t by_start = lock->start_phase < 0 ? -1 : lock->start_phase == 0 ? 1 : 0;
            const int32_t by_end = end_phase < 0 ? -1 : end_phase == 1 ? 1 : 0;
            if (by_start >= 0 && by_end >= 0)
                parity = by_start == by_end ? by_start : -1;
            else
                parity = by_start >= 0 ? by_start : by_end;
            lock->in_interval = false;
            lock->field_reference = lock->first_broad;
            lock->field_parity = parity;
            lock->field_lines = 0;
            lock->field_rows = 0;
        }
        lock->last_line_sync = from;
        lock->line_start = to;
        lock->line_sync_length = static_cast<int32_t>(length);
        return false;
    }
    if (length >= lock->broad_shortest && length <= lock->broad_longest) {
        bool completed = false;
        if (!lock->in_interval) {
            ++lock->report.vertical_intervals;
            if (lock->field_reference >= 0) {
                const double spacing =
                    static_cast<double>(from - lock->field_reference) / h - field_lines;
                if (std::fabs(spacing) <= field_spacing_tolerance && lock->field_parity >= 0 &&
                    lock->field_lines >= fewest_field_lines) {
                    field->parity = lock->field_parity;
                    field->rows = lock->field_rows;
                    ++lock->report.fields;
                    completed = true;
                } else {
                    ++lock->report.broken_fields;
                }
            }
            lock->in_interval = true;
            lock->first_broad = from;
            lock->broad_count = 0;
            lock->start_phase =
                lock->last_line_sync >= 0 &&
                        from - lock->last_line_sync <= farthest_line_before_interval * h
                    ? phase_of(static_cast<double>(from - lock->last_line_sync), h)
                    : -1;
            lock->field_reference = -1;
        }
        lock->last_broad = from;
        ++lock->broad_count;
        return completed;
    }
    if (length > lock->broad_longest) {
        // Far longer than any pulse: whatever came before is no guide to what follows.
        forget_pattern(lock);
    }
    return false;
}

void high_run_ended(tolerant_lock *lock, SDL_Surface *surface, int32_t options, int64_t from,
                    int64_t to) {
    if (lock->field_reference >= 0 && lock->field_parity >= 0 && from == lock->line_start) {
        draw_line(lock, surface, options, from, to);
        // A field that runs on past the next interval lost it.
        if (static_cast<double>(from - lock->field_reference) >
            (field_lines + 1) * lock->line_samples) {
            ++lock->report.broken_fields;
            lock->field_reference = -1;
        }
    }
}

void update_slicing(tolerant_lock *lock) {
    const int32_t clamp =
        std::min({lock->clamp_current, lock->clamp_previous, lock->clamp_before});
    lock->slicing = clamp + lock->amplitude * slicing_share_percent / 100;
}

// The lowest code from which the counts reach `share` of them all.
int32_t quantile_code(const tolerant_lock *lock, double share) {
    const int64_t target = static_cast<int64_t>(share * static_cast<double>(lock->level_samples));
    int64_t sum = 0;
    for (int32_t c = 0; c < tolerant_level_bins; ++c) {
        sum += lock->level_counts[c];
        if (sum > target)
            return c;
    }
    return tolerant_level_bins - 1;
}

void bootstrap_levels(tolerant_lock *lock) {
    const int32_t tip = quantile_code(lock, tip_share);
    int64_t most = 0;
    const int32_t last = std::min(tolerant_level_bins - 1, tip + blanking_search_codes);
    for (int32_t c = tip + 2; c <= last; ++c)
        most = std::max(most, lock->level_counts[c]);
    int32_t blanking = tip;
    for (int32_t c = tip + 2; c <= last; ++c) {
        if (lock->level_counts[c] * 4 >= most && most > 0) {
            blanking = c;
            while (blanking < last && lock->level_counts[blanking + 1] > lock->level_counts[blanking])
                ++blanking;
            break;
        }
    }
    lock->amplitude = (blanking - tip) * converter_step;
    lock->blanking = (blanking - 128) * converter_step;
}

} // namespace

void tolerant_start(tolerant_lock *lock, int32_t sample_interval_ns) {
    const int32_t dt = std::max(1, sample_interval_ns);
    lock->sample_interval_ns = dt;
    lock->line_samples = line_ns / dt;
    int32_t shift = 0;
    while (shift < 3 && (2 << shift) * dt <= low_pass_ns)
        ++shift;
    lock->low_pass_shift = shift;
    lock->shortest_run = std::max(1, samples_of(shortest_run_ns, dt));
    lock->line_sync_shortest = samples_of(line_sync_ns - line_sync_tolerance_ns, dt) - 1;
    lock->line_sync_longest = samples_of(line_sync_ns + line_sync_tolerance_ns, dt) + 1;
    lock->equalising_shortest =
        std::max(1, samples_of(equalising_ns - equalising_tolerance_ns, dt) - 1);
    lock->equalising_longest = samples_of(equalising_ns + equalising_tolerance_ns, dt) + 1;
    lock->broad_shortest = samples_of(broad_shortest_ns, dt);
    lock->broad_longest = samples_of(broad_longest_ns, dt) + 1;
    lock->clamp_segment = std::max(1, static_cast<int32_t>(lock->line_samples / 2));

    lock->position = 0;
    lock->clamp_current = lock->clamp_previous = lock->clamp_before = 32767;
    lock->clamp_segment_end = lock->clamp_segment;
    lock->raw_high = false;
    lock->raw_start = 0;
    lock->high = false;
    lock->run_start = 0;
    lock->low_sum = 0;
    lock->low_count = 0;
    forget_pattern(lock);
    lock->report = tolerant_signal_report{};
    lock->report.lowest = 32767;
    lock->report.highest = -32768;
}

void tolerant_measure(tolerant_lock *lock, const int16_t *samples, int32_t count) {
    for (int32_t i = 0; i < count; i += measure_stride)
        ++lock->level_counts[(samples[i] >> 8) + 128];
    lock->level_samples += (std::max(count, 0) + measure_stride - 1) / measure_stride;
    const int64_t field_samples =
        static_cast<int64_t>(field_lines * lock->line_samples) / measure_stride;
    if (lock->level_samples < field_samples)
        return;
    if (lock->syncs_measured < syncs_that_keep_the_levels || lock->amplitude < smallest_amplitude)
        bootstrap_levels(lock);
    lock->syncs_measured = 0;
    std::fill(lock->level_counts, lock->level_counts + tolerant_level_bins, 0);
    lock->level_samples = 0;
}

void tolerant_picture_levels(const tolerant_lock *lock) {
    if (lock->amplitude < smallest_amplitude)
        return;
    const double ire = lock->amplitude / sync_ire;
    const int32_t black = lock->blanking + static_cast<int32_t>(black_ire * ire) +
                          tolerant_black_steps * converter_step;
    const int32_t white = lock->blanking + static_cast<int32_t>(white_ire * ire);
    // Small changes are left alone: each new pair of levels makes the table of greys anew.
    if (std::abs(black - level_black) >= levels_changed_by ||
        std::abs(white - level_white) >= levels_changed_by) {
        level_black = black;
        level_white = white;
    }
}

int32_t tolerant_feed(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples,
                      int32_t count, int32_t options, tolerant_field *field) {
    field->parity = -1;
    field->rows = 0;
    if (SDL_LockSurface(surface) < 0) {
        std::fprintf(stderr, "Couldn't lock the display surface: %s\n", SDL_GetError());
        quit(lock_failed_exit_status);
    }
    prepare_grey_pixels();
    const bool measured = lock->amplitude >= smallest_amplitude;
    int32_t i = 0;
    for (; i < count; ++i) {
        const int64_t n = lock->position;
        const int16_t s = samples[i];
        if (n == 0)
            std::fill(lock->history, lock->history + tolerant_history_samples, s);
        lock->history[n & history_mask] = s;
        ++lock->position;
        lock->report.lowest = std::min<int32_t>(lock->report.lowest, s);
        lock->report.highest = std::max<int32_t>(lock->report.highest, s);
        lock->report.clipped += s == -32768 || s >= 32512;
        if (!measured)
            continue;

        const int32_t f = low_passed_at(lock, n);
        lock->clamp_current = std::min(lock->clamp_current, f);
        if (n >= lock->clamp_segment_end) {
            lock->clamp_before = lock->clamp_previous;
            lock->clamp_previous = lock->clamp_current;
            lock->clamp_current = f;
            lock->clamp_segment_end += lock->clamp_segment;
        }
        update_slicing(lock);
        const bool raw_high = f > lock->slicing;
        if (raw_high != lock->raw_high) {
            lock->raw_high = raw_high;
            lock->raw_start = n;
        }
        if (!lock->high)
            lock->low_sum += s, ++lock->low_count;
        if (lock->raw_high != lock->high && n - lock->raw_start + 1 >= lock->shortest_run) {
            const int64_t from = lock->run_start, to = lock->raw_start;
            bool completed = false;
            if (lock->high)
                high_run_ended(lock, surface, options, from, to);
            else
                completed = low_run_ended(lock, from, to, field);
            lock->high = lock->raw_high;
            lock->run_start = lock->raw_start;
            if (!lock->high) {
                lock->low_sum = 0;
                lock->low_count = 0;
                for (int64_t k = lock->raw_start; k <= n; ++k)
                    lock->low_sum += sample_at(lock, k), ++lock->low_count;
            }
            if (completed) {
                ++i;
                break;
            }
        }
    }
    lock->report.samples += i;
    SDL_UnlockSurface(surface);
    return i;
}

int32_t tolerant_extractFrame(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples,
                              int32_t sample_count, int32_t options) {
    tolerant_start(lock, lock->sample_interval_ns);
    tolerant_measure(lock, samples, sample_count);
    tolerant_picture_levels(lock);
    tolerant_field field;
    tolerant_feed(lock, surface, samples, sample_count, options, &field);
    return field.parity;
}
