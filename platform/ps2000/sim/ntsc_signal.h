// The composite signal of the simulated source as the scope's front end samples it: the NTSC-M
// test card, and the other signals a user's source may send.
#ifndef NTSCOPE_SIM_NTSC_SIGNAL_H
#define NTSCOPE_SIM_NTSC_SIGNAL_H

#include <stdint.h>

enum class composite_source {
    testcard,             // NTSC-M, the test card with its box moving
    testcard_still,       // the same with the box held still: every frame the same
    testcard_no_vertical, // the test card's lines, each with an ordinary line sync: no vertical
                          // interval anywhere
    lines625,             // the test card as a 625-line, 50-field monochrome signal
    flat,                 // a constant 0 V: a source that sends nothing
};

struct front_end {
    double gain;      // on every level; 2.0 is an unterminated 75 ohm source, below 0 inverts
    double offset_mv; // added before the converter
    double noise_mv;  // rms, Gaussian, before the converter
    uint64_t seed;    // the same seed gives the same noise on the same samples
    composite_source source;
};

// Builds the source's picture once per process; call before rendering.
void prepare_signal(composite_source source);
// Builds the noise of this seed, so that rendering does not have to.
void prepare_noise(uint64_t seed);

// Samples number first_sample to first_sample + count − 1, sample n taken at n × interval_ns,
// on the driver's scale (8-bit code × 256, clipped at ±5 V). Time 0 is the 0H of line 1 as the
// source's system numbers its lines (in NTSC the first line of the frame's vertical interval).
void render_signal(const front_end &fe, int64_t first_sample, uint32_t interval_ns,
                   uint32_t count, int16_t *out);

#endif
