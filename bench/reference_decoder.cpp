// The decoder as first written: one sample at a time, a division for every pixel. The benchmarks
// measure the viewer's decoder against it, and the tests and fuzzers hold the two to the same
// pixels and results.
#include "reference_decoder.h"

#include <cstdio>

#include "base/quit.h"
#include "base/timing.h"
#include "video/calibration.h"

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

constexpr int32_t grey_step = 0x010101;

// In 64 bits, so that no pair of levels overflows; the levels the calibration makes never would.
int32_t brightness(int32_t value) {
    int64_t g;
    if (level_white == level_black) {
        g = value >= level_white ? 255 : 0;
    } else {
        g = ((int64_t{value} - level_black) * 256) / (int64_t{level_white} - level_black);
    }
    return static_cast<int32_t>(g < 0 ? 0 : g > 255 ? 255 : g);
}

} // namespace

int32_t reference_extractFrame(SDL_Surface *surface, const int16_t *samples,
                               int32_t sample_count, int32_t options) {
    if (SDL_LockSurface(surface) < 0) {
        std::fprintf(stderr, "Couldn't lock the display surface: %s\n", SDL_GetError());
        quit(lock_failed_exit_status);
    }
    Uint32 *const pixels = static_cast<Uint32 *>(surface->pixels);
    const int64_t pixels_per_row = surface->pitch / 4;
    const int64_t pixel_count = pixels_per_row * surface->h;
    const bool odd_alignment = (options & 1) != 0;

    bool was_high = false;
    int32_t run_length = 0;
    sync_state state = waiting_for_ordinary_line;
    int32_t pulse_count = 0;
    int32_t line_count = 0;
    int32_t x_offset = screen_width;

    for (int32_t i = 0; i < sample_count && line_count < surface->h; ++i) {
        const int32_t value = samples[i];
        const bool high = value > treshold;
        if (high != was_high) {
            const int32_t ended = run_length;
            if (!high) {
                // A falling edge: a high run of `ended` samples is over.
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
                // A rising edge: the sync pulse of `ended` samples is over.
                x_offset = ended - odd_alignment_samples;
            }
            run_length = 1;
        } else {
            ++run_length;
        }
        was_high = high;

        if (state == drawing_lines && high && x_offset < surface->w) {
            const Uint32 pixel = static_cast<Uint32>(brightness(value) * grey_step);
            const int64_t at = line_count * pixels_per_row + 2 * (int64_t{x_offset} + run_length);
            // Columns past the row run on into the next rows; none may leave the surface.
            if (at >= 0 && at < pixel_count)
                pixels[at] = pixel;
            if (at + 1 >= 0 && at + 1 < pixel_count)
                pixels[at + 1] = pixel;
        }
    }

    std::printf("Ran out of data at %d lines\n", line_count);
    SDL_UnlockSurface(surface);
    return -1;
}
