#include "video/decoder.h"

#include <algorithm>
#include <cstdio>

#include "app/quit.h"
#include "app/timing.h"
#include "video/brightness.h"
#include "video/calibration.h"
#include "video/vector_unit.h"

// The decoder works run by run: it finds where the sliced level next changes, acts on that
// edge, and writes a high run of a counted line in one go. Its pixels and results are those of
// the sample-by-sample reading of the signal, which the tests hold it to.

namespace {

// Where the decoder is in the pattern of the composite signal.
enum sync_state {
    waiting_for_ordinary_line = 0,     // a high run longer than a line's picture part
    waiting_for_vertical_interval = 1, // the first high run shorter than that
    counting_long_pulses = 2,          // equalising pulses, until the first serration
    waiting_for_first_line = 3,        // the first ordinary line after the interval
    drawing_lines = 4,                 // until a short high run starts the next interval
};

// A field of fewer lines than this is not a whole field.
constexpr int32_t fewest_field_lines = 252;
// A vertical interval that begins after a half line counts the half line too: 7 long pulses.
constexpr int32_t long_pulses_after_half_line = 7;
// In the odd alignment lines are placed from their sync pulse's start, less this many samples.
constexpr int32_t odd_alignment_samples = 28;
constexpr int lock_failed_exit_status = 2;

constexpr int32_t lowest_value = -32768, highest_value = 32767;

// The index of the first sample from `from` on whose level is not `high`, or `count`.
#if defined(NTSCOPE_SSE2)
// Sixteen samples at a time, each sliced into a byte of a mask: the first that differs is the
// mask's lowest set bit, found without a walk whose end the processor could not foresee.
int32_t end_of_run(const int16_t *samples, int32_t from, int32_t count, int16_t slicing,
                   bool high) {
    const __m128i level = _mm_set1_epi16(slicing);
    const int same_level = high ? 0xFFFF : 0;
    int32_t i = from;
    for (; i + 16 <= count; i += 16) {
        const __m128i *at = reinterpret_cast<const __m128i *>(samples + i);
        const __m128i first = _mm_cmpgt_epi16(_mm_loadu_si128(at), level);
        const __m128i second = _mm_cmpgt_epi16(_mm_loadu_si128(at + 1), level);
        const int differ = _mm_movemask_epi8(_mm_packs_epi16(first, second)) ^ same_level;
        if (differ != 0)
            return i + __builtin_ctz(static_cast<unsigned>(differ));
    }
    while (i < count && (samples[i] > slicing) == high)
        ++i;
    return i;
}
#else
// Samples are compared in chunks of this many, which the compiler does in vector registers.
constexpr int32_t scan_chunk = 32;

int32_t end_of_run(const int16_t *samples, int32_t from, int32_t count, int16_t slicing,
                   bool high) {
    int32_t i = from;
    while (i + scan_chunk <= count) {
        int differ = 0;
        for (int32_t k = 0; k < scan_chunk; ++k)
            differ |= (samples[i + k] > slicing) != high;
        if (differ)
            break;
        i += scan_chunk;
    }
    while (i < count && (samples[i] > slicing) == high)
        ++i;
    return i;
}
#endif

// The pixel pairs of a counted line's high run, from the sample at `first` on: the k-th sample
// of the run (from 0) goes to columns 2 × (x_offset + k + 1) and the next of row `row`, counted
// through the surface's memory as one line of pixels.
void draw_run(Uint32 *pixels, int64_t pixel_count, int64_t pixels_per_row, int32_t row,
              int32_t x_offset, const int16_t *first, int32_t length) {
    const int64_t start = row * pixels_per_row + 2 * (int64_t{x_offset} + 1);
    if (start >= 0 && start + 2 * int64_t{length} <= pixel_count) {
        write_grey_pairs(pixels + start, first, length);
        return;
    }
    // Partly or wholly outside the surface's memory: those pixels are discarded.
    for (int32_t k = 0; k < length; ++k) {
        const Uint32 p = grey_pixel(first[k]);
        const int64_t at = start + 2 * int64_t{k};
        if (at >= 0 && at < pixel_count)
            pixels[at] = p;
        if (at + 1 >= 0 && at + 1 < pixel_count)
            pixels[at + 1] = p;
    }
}

} // namespace

int32_t extractFrame(SDL_Surface *surface, const int16_t *samples, int32_t sample_count,
                     int32_t options) {
    if (SDL_LockSurface(surface) < 0) {
        std::fprintf(stderr, "Couldn't lock the display surface: %s\n", SDL_GetError());
        quit(lock_failed_exit_status);
    }
    prepare_grey_pixels();
    Uint32 *const pixels = static_cast<Uint32 *>(surface->pixels);
    const int64_t pixels_per_row = surface->pitch / 4;
    const int64_t pixel_count = pixels_per_row * surface->h;
    const bool odd_alignment = (options & 1) != 0;
    // Outside the 16-bit values the slicing level makes every sample high, or none.
    const int16_t slicing = static_cast<int16_t>(std::clamp(treshold, lowest_value, highest_value));
    const bool all_high = treshold < lowest_value;

    sync_state state = waiting_for_ordinary_line;
    int32_t pulse_count = 0;
    int32_t line_count = 0;
    int32_t x_offset = screen_width;

    // Before the first sample the level counts as low, its run 0 samples long.
    bool high = false;
    int32_t run_start = 0;
    int32_t i = 0;
    while (i < sample_count && line_count < surface->h) {
        const bool sample_high = all_high || samples[i] > slicing;
        if (sample_high != high) {
            // The run of `ended` samples before i is over: act on the edge.
            const int32_t ended = i - run_start;
            if (!sample_high) {
                switch (state) {
                case waiting_for_ordinary_line:
                    if (ended > screen_width)
                        state = waiting_for_vertical_interval;
                    break;
                case waiting_for_vertical_interval:
                    if (ended < screen_width) {
                        state = counting_long_pulses;
                        pulse_count = ended > long_high ? 1 : 0;
                    }
                    break;
                case counting_long_pulses:
                    if (ended > long_high)
                        ++pulse_count;
                    else
                        state = waiting_for_first_line;
                    break;
                case waiting_for_first_line:
                    if (ended > screen_width)
                        state = drawing_lines;
                    break;
                case drawing_lines:
                    if (ended >= screen_width) {
                        ++line_count;
                        x_offset = 0;
                    } else {
                        SDL_UnlockSurface(surface);
                        if (line_count < fewest_field_lines)
                            return -1;
                        return pulse_count == long_pulses_after_half_line ? 0 : 1;
                    }
                    break;
                }
            } else if (state == drawing_lines && odd_alignment) {
                x_offset = ended - odd_alignment_samples; // the sync pulse's length, less 28
            }
            high = sample_high;
            run_start = i;
        }
        // The run that goes on from i, to its end or the block's.
        const int32_t run_end =
            all_high ? sample_count : end_of_run(samples, i, sample_count, slicing, high);
        if (high && state == drawing_lines && x_offset < surface->w)
            draw_run(pixels, pixel_count, pixels_per_row, line_count, x_offset + (i - run_start),
                     samples + i, run_end - i);
        i = run_end;
    }

    std::printf("Ran out of data at %d lines\n", line_count);
    SDL_UnlockSurface(surface);
    return -1;
}
