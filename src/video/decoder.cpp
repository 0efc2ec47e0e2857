#include "video/decoder.h"

#include <algorithm>
#include <cstdio>

#include "app/quit.h"
#include "app/timing.h"
#include "video/calibration.h"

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
constexpr Uint32 grey_step = 0x010101;

// The pixel of every sample value for the current black and white levels, made again only when
// a level has changed. It is kept by the value with its two bytes swapped: the converter's
// values are codes × 256, which then lie side by side in one kilobyte instead of a kilobyte
// apart, and their loads wait less on the stores into the picture that fall on the same
// place of a 4 KB page.
Uint32 pixel_of_value[highest_value - lowest_value + 1];

inline uint16_t table_index(int32_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    return static_cast<uint16_t>(bits >> 8 | bits << 8);
}
bool pixel_table_made = false;
int32_t table_black = 0, table_white = 0;

// In 64 bits, so that no pair of levels overflows; the levels the calibration makes never would.
Uint32 pixel_of(int32_t value) {
    int64_t g;
    if (level_white == level_black)
        g = value >= level_white ? 255 : 0;
    else
        g = ((int64_t{value} - level_black) * 256) / (int64_t{level_white} - level_black);
    return static_cast<Uint32>(std::clamp<int64_t>(g, 0, 255)) * grey_step;
}

void make_pixel_table() {
    if (pixel_table_made && table_black == level_black && table_white == level_white)
        return;
    // At or below black a value is 0 and at or above white 255: only the values between divide.
    const bool ordered = level_white > level_black;
    for (int32_t v = lowest_value; v <= highest_value; ++v) {
        Uint32 pixel;
        if (ordered && v <= level_black)
            pixel = 0;
        else if (ordered && v >= level_white)
            pixel = 255 * grey_step;
        else
            pixel = pixel_of(v);
        pixel_of_value[table_index(v)] = pixel;
    }
    pixel_table_made = true;
    table_black = level_black;
    table_white = level_white;
}

// Samples are compared in chunks of this many, which the compiler does in vector registers.
constexpr int32_t scan_chunk = 32;

// The index of the first sample from `from` on whose level is not `high`, or `count`.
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

// The pixel pairs of a counted line's high run, from the sample at `first` on: the k-th sample
// of the run (from 0) goes to columns 2 × (x_offset + k + 1) and the next of row `row`, counted
// through the surface's memory as one line of pixels.
void draw_run(Uint32 *pixels, int64_t pixel_count, int64_t pixels_per_row, int32_t row,
              int32_t x_offset, const int16_t *first, int32_t length) {
    const int64_t start = row * pixels_per_row + 2 * (int64_t{x_offset} + 1);
    if (start >= 0 && start + 2 * int64_t{length} <= pixel_count) {
        Uint32 *out = pixels + start;
        for (int32_t k = 0; k < length; ++k) {
            const Uint32 p = pixel_of_value[table_index(first[k])];
            out[2 * k] = p;
            out[2 * k + 1] = p;
        }
        return;
    }
    // Partly or wholly outside the surface's memory: those pixels are discarded.
    for (int32_t k = 0; k < length; ++k) {
        const Uint32 p = pixel_of_value[table_index(first[k])];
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
    make_pixel_table();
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
