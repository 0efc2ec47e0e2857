// The NTSC-M composite signal of the test card as the scope's front end samples it.
#ifndef NTSCOPE_SIM_NTSC_SIGNAL_H
#define NTSCOPE_SIM_NTSC_SIGNAL_H

#include <stdint.h>

struct front_end {
    double gain;      // on every level; 2.0 is an unterminated 75 ohm source
    double offset_mv; // added before the converter
    double noise_mv;  // rms, Gaussian, before the converter
    uint64_t seed;    // the same seed gives the same noise on the same samples
    bool still_box;   // the test card's box held still
};

// Builds the test card's lines once per process; call before rendering.
void prepare_ntsc_signal();
// Builds the noise of this seed, so that rendering does not have to.
void prepare_ntsc_noise(uint64_t seed);

// Samples number first_sample to first_sample + count − 1, sample n taken at n × interval_ns,
// on the driver's scale (8-bit code × 256, clipped at ±5 V). Time 0 is the start of line 1's
// sync, the first line of the frame's vertical interval.
void render_ntsc_signal(const front_end &fe, int64_t first_sample, uint32_t interval_ns,
                        uint32_t count, int16_t *out);

#endif
