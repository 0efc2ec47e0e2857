// The tolerant lock's start, feed and block decode. Its jobs are in files of their own:
// tolerant_slicer (low-pass and slicing), tolerant_pattern (pulses, parity, placing the lines),
// tolerant_levels, tolerant_clamp (the back-porch clamp), tolerant_draw and tolerant_report.
#include "video/tolerant_lock.h"

#include "video/tolerant_parts.h"

using namespace tolerant_parts;

namespace tolerant_parts {

// A source whose lines run off the standard's runs its pulses off by the same share: the widths
// are the standard's times that share longer or shorter.
void scale_pulse_widths(tolerant_lock *lock, double line_samples) {
    const int32_t dt = lock->sample_interval_ns;
    const double scale = line_samples / lock->nominal_line_samples;
    const auto scaled = [&](double ns) { return samples_of(ns * scale, dt); };
    lock->widths_line_samples = line_samples;
    lock->line_sync_shortest = std::max(2, scaled(line_sync_shortest_ns));
    lock->line_sync_longest = scaled(line_sync_longest_ns) + 1;
    lock->equalising_shortest = std::max(1, scaled(equalising_shortest_ns));
    lock->broad_shortest = std::max(lock->line_sync_longest + 1, scaled(broad_shortest_ns));
    lock->broad_longest = scaled(broad_longest_ns) + 1;
}

} // namespace tolerant_parts

void tolerant_start(tolerant_lock *lock, int32_t sample_interval_ns) {
    const int32_t dt = std::max(1, sample_interval_ns);
    lock->sample_interval_ns = dt;
    lock->nominal_line_samples = line_ns / dt;
    lock->line_samples = lock->nominal_line_samples;
    int32_t shift = 0;
    while (shift < 3 && (2 << shift) * static_cast<double>(dt) <= low_pass_ns)
        ++shift;
    lock->low_pass_shift = shift;
    lock->low_pass_delay = ((1 << shift) - 1) / 2;
    lock->shortest_run = std::max(1, samples_of(shortest_run_ns, dt));
    scale_pulse_widths(lock, lock->line_samples);
    lock->syncs_by_grid = ntsc_m.line_sync_ns / dt - width_error_samples <=
                          ntsc_m.equalising_ns / dt + width_error_samples;
    lock->edge_samples = samples_of(edge_ns, dt);
    lock->porch_from = samples_of(porch_from_ns, dt);
    lock->porch_to = std::max(lock->porch_from + 1, samples_of(porch_to_ns, dt));
    lock->clamp_porch_from = lock->porch_from;
    lock->clamp_porch_to = std::max(lock->porch_to, samples_of(clamp_porch_to_ns, dt));
    lock->clamp_segment = std::max(shortest_clamp_segment, static_cast<int32_t>(lock->line_samples / 2));
    // A line, its porches and the low-pass's reach, twice over.
    lock->history_span = static_cast<int32_t>(
        std::min<double>(tolerant_history_samples, 2 * lock->line_samples + 64));

    start_sample_ring(&lock->history, tolerant_history_samples);
    lock->position = 0;
    lock->history_from = 0;
    clear_located_lines(&lock->lines, true);
    lock->lines_taken = false;
    lock->non_interlaced_lines = 0;
    // The last stream's tip is the best guess until the first pulse.
    lock->tip_position = lock->amplitude >= smallest_amplitude ? 0 : -1;
    lock->line_blanking_at = -1;
    lock->clamp_current = lock->clamp_previous = lock->clamp_before = 32767;
    lock->clamp_segment_end = lock->clamp_segment;
    lock->raw_high = false;
    lock->raw_start = 0;
    lock->high = false;
    lock->run_start = 0;
    forget_pattern(lock);
    lock->report = tolerant_signal_report{};
    lock->report.lowest = 32767;
    lock->report.highest = -32768;
    update_slicing(lock);
}
