// The composite signal of the simulated source as the scope's front end samples it: the NTSC-M
// test card, and the other signals a user's source may send.
#ifndef NTSCOPE_SIM_NTSC_SIGNAL_H
#define NTSCOPE_SIM_NTSC_SIGNAL_H

#include <stdint.h>

// The television system a signal follows: its line and field timing and its levels.
enum class line_system {
    ntsc_m,                           // 525 lines, 59.94 fields, colour burst, 7.5 IRE set-up
    ntsc_m_without_vertical_interval, // the same lines, each with an ordinary line sync
    lines_625,                        // 625 lines, 50 fields, monochrome, black at blanking
};

// A still picture: luma from 0 (black) to 1 (white) at x from 0 (left) to 1 (right) across the
// active line and y from 0 (top) to 1 (bottom) across the frame.
using picture_function = double (*)(double x, double y);

// A picture's colour at x, y: the colour difference signals as the composite signal carries
// them, u = 0.493 (B − Y) and v = 0.877 (R − Y), on the luma's scale.
using chroma_function = void (*)(double x, double y, double *u, double *v);

// The test card's box, which crosses the bottom of the picture.
enum class box_motion { none, moving, still };

// What a source sends: a constant 0 V, or a picture in a television system.
struct composite_signal {
    bool flat;
    line_system system;
    picture_function picture;
    box_motion box;
    chroma_function chroma = nullptr; // a monochrome picture without
};

// How a source's time base departs from the standard's, as real sources' do. All zero and
// interlaced is the standard's own time base, exact to the sample.
struct time_base {
    // The line rate's offset: lines, pulses and subcarrier scaled together, as a console's are
    // (+700 ppm: lines of 63.511 µs).
    double line_ppm = 0;
    // Fields of 262 whole lines, every vertical interval as field 1's, field 1's picture lines
    // sent in each.
    bool progressive = false;
    double jitter_ns = 0; // rms, of each line's 0H on its own, from the seed
    double wow_us = 0;    // peak, of a sinusoidal wander of the time base at wow_hz
    double wow_hz = 15;
    // The jump 6.5 lines before each vertical interval where a VCR's two heads take over from
    // each other: this sign before field 2's interval, the other before field 1's.
    double head_switch_us = 0;
    // Stretches of dropout_us where noise replaces the signal, dropouts_per_s a second on
    // average, at random places from the seed.
    double dropouts_per_s = 0;
    double dropout_us = 0;
};

struct front_end {
    double gain;      // on every level; 2.0 is an unterminated 75 ohm source, below 0 inverts
    double offset_mv; // added before the converter
    double noise_mv;  // rms, Gaussian, before the converter
    uint64_t seed;    // the same seed gives the same noise on the same samples
    const composite_signal *signal;
    double hum_mv;        // peak, of a sine at hum_hz on every level
    double hum_hz;
    double bandwidth_mhz; // of a first-order low-pass before the converter; 0: none
    time_base timing = {};
};

// Builds the source's picture once per process; call before rendering.
void prepare_signal(const composite_signal &signal);
// Builds the noise of this seed, so that rendering does not have to.
void prepare_noise(uint64_t seed);

// Samples number first_sample to first_sample + count − 1, sample n taken at n × interval_ns,
// on the driver's scale (8-bit code × 256, clipped at ±5 V). Time 0 is the 0H of line 1 as the
// source's system numbers its lines (in NTSC the first line of the frame's vertical interval).
void render_signal(const front_end &fe, int64_t first_sample, uint32_t interval_ns,
                   uint32_t count, int16_t *out);

#endif
