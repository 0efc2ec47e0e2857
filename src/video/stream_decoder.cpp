/*
 * Cuts a stream of samples into runs above and below a slicing level and hands each run's length
 * to the exact lock as the run ends. The lock's state then decides whether high samples are drawn
 * and when a field is over. Level, run start and position live in the decoder, so a run may span
 * chunks. A decoder must be started before its first feed, and a feed that stops at a field's end
 * leaves the remaining samples for the next call.
 */
#include "video/stream_decoder.h"

#include <algorithm>
#include <cstdio>

#include "base/progress.h"
#include "base/quit.h"
#include "video/field_decoding.h"

namespace {
constexpr int lock_failed_exit_status = 2;
} // namespace

void start_stream_decoder(stream_decoder *decoder) {
    *decoder = stream_decoder();
    start_exact_lock(&decoder->lock);
}

int32_t stream_decode(stream_decoder *decoder, SDL_Surface *surface, const int16_t *samples,
                      int32_t count, int32_t options, bool *ended, field_end *end) {
    // The surface's height is the row limit, so surface must not be null here, unlike in
    // exact_feed.
    return exact_feed(decoder, surface, surface->h, samples, count, options, ended, end, nullptr);
}

int32_t exact_feed(stream_decoder *decoder, SDL_Surface *surface, int32_t rows_limit,
                   const int16_t *samples, int32_t count, int32_t options, bool *ended,
                   field_end *end, located_lines *lines) {
    *ended = false;
    // The line count indexes the arrays in lines, so the cut must come before it passes their
    // rows.
    if (lines)
        rows_limit = std::min(rows_limit, most_field_rows);
    if (surface && SDL_LockSurface(surface) < 0) {
        clear_progress(stderr);
        std::fprintf(stderr, "Couldn't lock the display surface: %s\n", SDL_GetError());
        quit(lock_failed_exit_status);
    }
    Uint32 *pixels = nullptr;
    int64_t pixels_per_row = 0, pixel_count = 0, width = 0;
    if (surface) {
        prepare_grey_pixels();
        pixels = static_cast<Uint32 *>(surface->pixels);
        // Pitch is in bytes and a pixel takes four: 3200 bytes make 800 pixels. A row may be
        // longer than the visible width.
        pixels_per_row = surface->pitch / 4;
        pixel_count = pixels_per_row * surface->h;
        width = surface->w;
    }
    const bool odd_alignment = (options & 1) != 0;
    const slicing_level slicing = slicing_level_of(treshold);
    exact_lock &lock = decoder->lock;
    // Positions in the stream of this chunk's samples are `base` + their index.
    const int64_t base = decoder->position;

    int32_t i = 0;
    while (i < count) {
        // A sample equal to the level counts as low. With all_high no falling edge can come, so no
        // field ends.
        const bool sample_high = slicing.all_high || samples[i] > slicing.level;
        if (sample_high != decoder->high) {
            // Measured in stream positions: with base 1000, a run begun at 990 and ending at index
            // 5 is 15 samples long.
            const int64_t ended_run = base + i - decoder->run_start;
            decoder->high = sample_high;
            decoder->run_start = base + i;
            if (!sample_high) {
                const sync_state before = lock.state;
                // Taken before the edge, which may advance the line count: the high run now ending
                // belongs to this earlier row.
                const int32_t row = lock.line_count;
                const bool field_over = exact_lock_falling_edge(&lock, ended_run);
                const bool cut = !field_over && lock.line_count >= rows_limit;
                if (field_over || cut) {
                    *ended = true;
                    *end = {field_over ? exact_lock_parity(lock) : -1, lock.line_count, cut,
                            base + i};
                    if (lines) {
                        if (end->result != -1)
                            lines->run_end[row] = base + i;
                        // The last row's index plus one: ending on row 261 gives 262 rows.
                        lines->rows = end->result != -1 ? row + 1 : 0;
                        lines->within_rows = false;
                    }
                    // The short high run that ended a whole field begins the next vertical
                    // interval, as it would after ordinary lines; after anything else the
                    // search starts again from an ordinary line.
                    start_exact_lock(&lock);
                    if (end->result != -1) {
                        lock.state = waiting_for_vertical_interval;
                        exact_lock_falling_edge(&lock, ended_run);
                    }
                    // The ending sample is consumed too. The decoder already holds it as the start
                    // of a low run, so the next call carries on from there.
                    ++i;
                    break;
                }
                if (lines && lock.state == drawing_lines) {
                    // At the first drawn line's sync no earlier line has a run to close.
                    if (before == drawing_lines)
                        lines->run_end[row] = base + i;
                    lines->sync_start[lock.line_count] = base + i;
                }
            } else {
                exact_lock_rising_edge(&lock, ended_run, odd_alignment);
                if (lines && lock.state == drawing_lines) {
                    lines->run_start[lock.line_count] = base + i;
                    lines->x_offset[lock.line_count] = lock.x_offset;
                }
            }
        }
        // The run that goes on from i, to its end or the chunk's.
        const int32_t run_end = slicing.all_high
                                    ? count
                                    : end_of_run(samples, i, count, slicing.level, decoder->high);
        // A high run is drawn piece by piece before its length is known. One begun 10 samples
        // before this chunk resumes at x_offset + 10.
        if (pixels && decoder->high && lock.state == drawing_lines && lock.x_offset < width)
            draw_run(pixels, pixel_count, pixels_per_row, lock.line_count,
                     lock.x_offset + (base + i - decoder->run_start), samples + i, run_end - i);
        i = run_end;
    }
    decoder->position = base + i;
    if (surface)
        SDL_UnlockSurface(surface);
    return i;
}

// The block is a stream of its own, decoded from its first sample to the end of its first
// field: the pixels and results are those of the sample-by-sample reading of the signal, which
// the tests hold it to.
int32_t exact_block(SDL_Surface *surface, int32_t rows_limit, const int16_t *samples,
                    int32_t sample_count, int32_t options, located_lines *lines) {
    stream_decoder decoder;
    start_stream_decoder(&decoder);
    bool ended = false;
    field_end end;
    // exact_feed leaves rows untouched when the samples run out inside a field, so it is cleared
    // beforehand.
    if (lines)
        lines->rows = 0;
    exact_feed(&decoder, surface, rows_limit, samples, sample_count, options, &ended, &end, lines);
    // A field that ended with too few lines also returns here, giving −1 without the message
    // below.
    if (ended && !end.cut)
        return end.result;
    clear_progress(stdout);
    // end is filled in only when a field ended; otherwise the count comes from the lock.
    std::printf("Ran out of data at %d lines\n", ended ? end.lines : decoder.lock.line_count);
    return -1;
}
