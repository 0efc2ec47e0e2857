// The tolerant lock's pulse pattern: low pulses told apart by their width, a field's parity by
// where its broad pulses fall, and the lines placed on the field's rows. Each line's back porch
// is measured where its line is found: the levels follow it, and the clamp takes it.
#include "video/tolerant_parts.h"

namespace tolerant_parts {
namespace {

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

// The tip of the low pulse [from, to): the mean of its raw samples inside its edges.
int32_t tip_of(const tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to) {
    const int64_t raw_from = from - lock->low_pass_delay, raw_to = to - lock->low_pass_delay;
    const int64_t inner_from = raw_from + lock->edge_samples, inner_to = raw_to - lock->edge_samples;
    if (inner_to > inner_from)
        return mean_of(v, inner_from, inner_to, lock->tip);
    return mean_of(v, raw_from, raw_to, lock->tip);
}

void follow_tip(tolerant_lock *lock, int32_t tip, int64_t at) {
    lock->tip = tip;
    lock->tip_position = at;
    update_slicing(lock);
}

// Parity of the field whose interval ended with a line sync at `at`, or −1 when it cannot be
// told for sure: the broad pulses lie on the grid of the line syncs before them and half a line
// off those after them in field 1 (parity 1), the other way round in field 2 (parity 0).
int32_t parity_of_interval(const tolerant_lock *lock, int64_t at) {
    const double h = lock->line_samples;
    const int32_t end_phase = phase_of(static_cast<double>(at - lock->last_broad), h);
    const int32_t by_start = lock->start_phase < 0 ? -1 : lock->start_phase == 0 ? 1 : 0;
    const int32_t by_end = end_phase < 0 ? -1 : end_phase == 1 ? 1 : 0;
    if (by_start >= 0 && by_end >= 0)
        return by_start == by_end ? by_start : -1;
    return by_start >= 0 ? by_start : by_end;
}

// True when a line sync at `from` would lie a whole number of lines after the chain's last.
bool on_line_chain(const tolerant_lock *lock, int64_t from) {
    if (lock->chain_first < 0 || lock->chain_lines < chain_shortest)
        return false;
    const double lines = static_cast<double>(from - lock->chain_last) / lock->line_samples;
    const double whole = std::floor(lines + 0.5);
    return whole >= 1 && whole <= chain_bridge_lines && std::fabs(lines - whole) <= grid_tolerance;
}

// Follows the line period with the line sync that began at `from`: one a whole number of lines
// after the chain's last lengthens the chain, and H is the chain's span over its lines.
void follow_line_period(tolerant_lock *lock, int64_t from) {
    if (lock->chain_first < 0) {
        lock->chain_first = lock->chain_last = from;
        return;
    }
    const double lines = static_cast<double>(from - lock->chain_last) / lock->line_samples;
    const double whole = std::floor(lines + 0.5);
    if (whole < 1 || whole > chain_bridge_lines || std::fabs(lines - whole) > grid_tolerance) {
        if (++lock->off_chain >= chain_off_grid_restart) {
            forget_line_chain(lock);
            lock->chain_first = lock->chain_last = from;
        }
        return;
    }
    lock->off_chain = 0;
    lock->chain_last = from;
    lock->chain_lines += static_cast<int32_t>(whole);
    if (lock->chain_middle < 0 && lock->chain_lines >= chain_longest / 2) {
        lock->chain_middle = from;
        lock->chain_middle_lines = lock->chain_lines;
    }
    if (lock->chain_lines >= chain_longest && lock->chain_middle >= 0) {
        lock->chain_first = lock->chain_middle;
        lock->chain_lines -= lock->chain_middle_lines;
        lock->chain_middle = -1;
    }
    if (lock->chain_lines < chain_shortest)
        return;
    lock->line_samples =
        static_cast<double>(lock->chain_last - lock->chain_first) / lock->chain_lines;
    if (std::fabs(lock->line_samples / lock->widths_line_samples - 1) > widths_rescale_share)
        scale_pulse_widths(lock, lock->line_samples);
}

void line_sync_ended(tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to) {
    follow_line_period(lock, from);
    const double h = lock->line_samples;
    if (lock->in_interval) {
        const double after_broad = static_cast<double>(from - lock->last_broad) / h;
        // An equalising pulse that looks like a line sync.
        if (after_broad < nearest_sync_to_broad)
            return;
        lock->in_interval = false;
        if (after_broad <= farthest_sync_to_broad) {
            lock->field_reference = lock->first_broad;
            lock->field_parity = parity_of_interval(lock, from);
            lock->field_lines = 0;
            lock->field_rows = 0;
        }
    }
    ++lock->report.line_syncs;
    if (lock->last_line_sync >= 0 &&
        std::fabs(static_cast<double>(from - lock->last_line_sync) / h - 1) <= grid_tolerance)
        lock->last_grid_sync = from;
    lock->last_line_sync = from;
    lock->line_start = to;
    lock->line_sync_length = static_cast<int32_t>(to - from);
    lock->line_tip = tip_of(lock, v, from, to);
    follow_tip(lock, lock->line_tip, to);
}

// A broad pulse from `from` on. True when it completed a field, then in *field.
bool broad_pulse_ended(tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to,
                       tolerant_field *field) {
    const double h = lock->line_samples;
    bool completed = false;
    if (!lock->in_interval) {
        ++lock->report.vertical_intervals;
        if (lock->field_reference >= 0) {
            const double lines = static_cast<double>(from - lock->field_reference) / h;
            const double tolerance = field_spacing_tolerance + field_spacing_tolerance_samples / h;
            const double whole = std::floor(lines + 0.5);
            const bool non_interlaced = whole >= fewest_non_interlaced_lines &&
                                        whole <= most_non_interlaced_lines &&
                                        std::fabs(lines - whole) <= tolerance;
            if ((std::fabs(lines - field_lines) <= tolerance || non_interlaced) &&
                lock->field_parity >= 0 && lock->field_lines >= fewest_field_lines) {
                field->parity = lock->field_parity;
                field->rows = lock->field_rows;
                field->start = lock->field_reference;
                field->non_interlaced_lines = non_interlaced ? static_cast<int32_t>(whole) : 0;
                lock->non_interlaced_lines = field->non_interlaced_lines;
                lock->lines.rows = std::clamp(lock->field_rows, 0, most_field_rows);
                lock->lines.progressive = non_interlaced;
                lock->lines_taken = true;
                ++lock->report.fields;
                completed = true;
            } else {
                ++lock->report.broken_fields;
            }
        }
        lock->in_interval = true;
        lock->first_broad = from;
        const double before = lock->last_grid_sync >= 0
                                  ? static_cast<double>(from - lock->last_grid_sync) / h
                                  : 0;
        lock->start_phase = before >= nearest_sync_to_broad && before <= farthest_sync_to_broad
                                ? phase_of(static_cast<double>(from - lock->last_grid_sync), h)
                                : -1;
        lock->field_reference = -1;
    }
    lock->last_broad = from;
    follow_tip(lock, tip_of(lock, v, from, to), to);
    return completed;
}

// A low run [from, to) has ended. True when it completed a field, then in *field.
bool low_run_ended(tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to,
                   tolerant_field *field) {
    const int64_t length = to - from;
    if (length >= lock->line_sync_shortest && length <= lock->line_sync_longest) {
        line_sync_ended(lock, v, from, to);
        return false;
    }
    if (length >= lock->broad_shortest && length <= lock->broad_longest)
        return broad_pulse_ended(lock, v, from, to, field);
    if (length >= lock->equalising_shortest && length < lock->line_sync_shortest &&
        lock->syncs_by_grid && on_line_chain(lock, from)) {
        line_sync_ended(lock, v, from, to);
        return false;
    }
    if (length >= lock->equalising_shortest && length < lock->line_sync_shortest) {
        if (length >= samples_of(equalising_with_tip_ns, lock->sample_interval_ns))
            follow_tip(lock, tip_of(lock, v, from, to), to);
        return false;
    }
    // Far longer than any pulse: what came before is no guide to what follows.
    if (length > lock->broad_longest)
        forget_pattern(lock);
    return false;
}

void high_run_ended(tolerant_lock *lock, const stream_view &v, SDL_Surface *surface,
                    int32_t options, int64_t from, int64_t to) {
    // Only what follows a line sync, and is no longer than a line and a little, is a line.
    if (from != lock->line_start ||
        static_cast<double>(to - from) > longest_line_lines * lock->line_samples)
        return;
    const int64_t raw = from - lock->low_pass_delay;
    if (to - from > lock->clamp_porch_to) {
        const bool follows = lock->line_blanking_at >= 0 &&
                             static_cast<double>(lock->last_line_sync - lock->line_blanking_at) <=
                                 line_blanking_gap_lines * lock->line_samples;
        const int32_t porch = mean_of(v, raw + lock->clamp_porch_from, raw + lock->clamp_porch_to,
                                      follows ? lock->line_blanking : lock->blanking);
        lock->line_blanking =
            follows ? lock->line_blanking + (porch - lock->line_blanking) / line_blanking_divisor
                    : porch;
        lock->line_blanking_at = lock->last_line_sync;
    }
    // After a line sync: its back porch is at blanking.
    if (to - from > lock->porch_to) {
        const int32_t blanking =
            mean_of(v, raw + lock->porch_from, raw + lock->porch_to, lock->blanking);
        const int32_t amplitude = blanking - lock->line_tip;
        if (amplitude >= smallest_amplitude) {
            lock->amplitude += (amplitude - lock->amplitude) / level_following_divisor;
            lock->blanking += (blanking - lock->blanking) / level_following_divisor;
            ++lock->syncs_measured;
        }
    }
    if (lock->field_reference >= 0 && lock->field_parity >= 0) {
        draw_line(lock, v, surface, options, from, to);
        // A field that runs on past where the next interval should have begun lost it.
        if (static_cast<double>(from - lock->field_reference) >
            (field_lines + 1) * lock->line_samples) {
            ++lock->report.broken_fields;
            lock->field_reference = -1;
        }
    }
}

} // namespace

// The unmerged run that began at raw_start has lasted long enough: the committed run before it
// ends where it began. True when that completed a field.
bool commit(feed_context &c) {
    tolerant_lock *lock = c.lock;
    const int64_t from = lock->run_start, to = lock->raw_start;
    const bool ended_high = lock->high;
    lock->high = lock->raw_high;
    lock->run_start = lock->raw_start;
    if (ended_high) {
        high_run_ended(lock, c.view, c.surface, c.options, from, to);
        return false;
    }
    return low_run_ended(lock, c.view, from, to, c.field);
}

} // namespace tolerant_parts
