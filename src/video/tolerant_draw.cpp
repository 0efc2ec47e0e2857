// The tolerant lock's drawing: a line's raw samples, clamped, as grey pixel pairs on its row.
#include "video/tolerant_parts.h"

namespace tolerant_parts {
namespace {

// Pixels of one line, gathered from the history and the chunk.
int16_t line_samples[tolerant_history_samples];

} // namespace

// Draws the high run [from, to) as the line that begins at the last line sync, when that lies
// on the field's grid of lines.
void draw_line(tolerant_lock *lock, const stream_view &v, SDL_Surface *surface, int32_t options,
               int64_t from, int64_t to) {
    const double row0 =
        lock->field_parity == 1 ? row0_after_interval_field1 : row0_after_interval_field2;
    const double rows =
        static_cast<double>(lock->last_line_sync - lock->field_reference) / lock->line_samples -
        row0;
    // Half a line above row 0 and more the nearest line is the interval's own or before it.
    if (!(rows >= -0.5))
        return;
    const double nearest = static_cast<double>(static_cast<int64_t>(rows + 0.5));
    if (std::fabs(rows - nearest) > grid_tolerance)
        return;
    const int64_t row = static_cast<int64_t>(nearest);
    if (row > last_field_row)
        return;
    if (row < 0 || row >= (surface ? surface->h : tolerant_field_rows))
        return;
    if (!surface) {
        ++lock->field_lines;
        lock->field_rows = std::max<int32_t>(lock->field_rows, static_cast<int32_t>(row) + 1);
        return;
    }
    const int64_t x_offset =
        (options & 1) != 0 ? lock->line_sync_length - odd_alignment_samples : 0;
    if (row < most_field_rows) {
        const int64_t delay = lock->low_pass_delay;
        lock->lines.sync_start[row] = lock->last_line_sync - delay;
        lock->lines.run_start[row] = from - delay;
        lock->lines.run_end[row] = to - delay;
        lock->lines.x_offset[row] = x_offset;
    }
    // Sample k of the run goes to columns 2 (x_offset + k + 1) and the next, inside the row.
    const int64_t first_k = std::max<int64_t>(0, -(x_offset + 1));
    const int64_t last_k = std::min<int64_t>(to - from, surface->w / 2 - x_offset - 1);
    if (last_k > first_k) {
        const int64_t raw_from = from - lock->low_pass_delay + first_k;
        const int64_t raw_to = from - lock->low_pass_delay + last_k;
        const int32_t shift = line_shift(lock);
        int32_t count = 0;
        for_pieces(v, raw_from, raw_to, [&](const int16_t *p, int32_t n) {
            copy_shifted(line_samples + count, p, n, shift);
            count += n;
        });
        const int64_t skipped = (raw_to - raw_from) - count; // older than the history
        Uint32 *pixels = static_cast<Uint32 *>(surface->pixels) + row * (surface->pitch / 4);
        write_grey_pairs_with(lock->greys, pixels + 2 * (x_offset + first_k + skipped + 1),
                              line_samples, count);
    }
    ++lock->field_lines;
    lock->field_rows = std::max<int32_t>(lock->field_rows, static_cast<int32_t>(row) + 1);
}

} // namespace tolerant_parts
