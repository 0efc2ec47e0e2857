#include "video/stream_decoder.h"

#include <cstdio>

#include "base/quit.h"

namespace {
constexpr int lock_failed_exit_status = 2;
} // namespace

void start_stream_decoder(stream_decoder *decoder) {
    *decoder = stream_decoder();
    start_exact_lock(&decoder->lock);
}

int32_t stream_decode(stream_decoder *decoder, SDL_Surface *surface, const int16_t *samples,
                      int32_t count, int32_t options, bool *ended, field_end *end) {
    *ended = false;
    if (SDL_LockSurface(surface) < 0) {
        std::fprintf(stderr, "Couldn't lock the display surface: %s\n", SDL_GetError());
        quit(lock_failed_exit_status);
    }
    prepare_grey_pixels();
    Uint32 *const pixels = static_cast<Uint32 *>(surface->pixels);
    const int64_t pixels_per_row = surface->pitch / 4;
    const int64_t pixel_count = pixels_per_row * surface->h;
    const bool odd_alignment = (options & 1) != 0;
    const slicing_level slicing = slicing_level_of(treshold);
    exact_lock &lock = decoder->lock;
    // Positions in the stream of this chunk's samples are `base` + their index.
    const int64_t base = decoder->position;

    int32_t i = 0;
    while (i < count) {
        const bool sample_high = slicing.all_high || samples[i] > slicing.level;
        if (sample_high != decoder->high) {
            const int64_t ended_run = base + i - decoder->run_start;
            decoder->high = sample_high;
            decoder->run_start = base + i;
            if (!sample_high) {
                const bool field_over = exact_lock_falling_edge(&lock, ended_run);
                const bool cut = !field_over && lock.line_count >= surface->h;
                if (field_over || cut) {
                    *ended = true;
                    *end = {field_over ? exact_lock_parity(lock) : -1, lock.line_count, cut,
                            base + i};
                    // The short high run that ended a whole field begins the next vertical
                    // interval, as it would after ordinary lines; after anything else the
                    // search starts again from an ordinary line.
                    start_exact_lock(&lock);
                    if (end->result != -1) {
                        lock.state = waiting_for_vertical_interval;
                        exact_lock_falling_edge(&lock, ended_run);
                    }
                    ++i;
                    break;
                }
            } else {
                exact_lock_rising_edge(&lock, ended_run, odd_alignment);
            }
        }
        // The run that goes on from i, to its end or the chunk's.
        const int32_t run_end = slicing.all_high
                                    ? count
                                    : end_of_run(samples, i, count, slicing.level, decoder->high);
        if (decoder->high && lock.state == drawing_lines && lock.x_offset < surface->w)
            draw_run(pixels, pixel_count, pixels_per_row, lock.line_count,
                     lock.x_offset + (base + i - decoder->run_start), samples + i, run_end - i);
        i = run_end;
    }
    decoder->position = base + i;
    SDL_UnlockSurface(surface);
    return i;
}
