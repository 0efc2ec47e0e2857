// The NTSC-M composite signal of the test card as the scope's front end samples it.
#ifndef NTSCOPE_SIM_NTSC_SIGNAL_H
#define NTSCOPE_SIM_NTSC_SIGNAL_H

#include <stdint.h>

struct front_end {
    double gain;      // on every level; 2.0 is an unterminated 75 ohm source
    double offset_mv; // added before the converter
    double noise_mv;  // rms, Gaussian-like, before the converter
    uint64_t seed;    // the same seed gives the same noise at the same instants
    bool still_box;   // the test card's box held still
};

// Builds the test card's lines once per process; call before rendering.
void prepare_ntsc_signal();

// Samples the signal at the instants first_sample_ns + k × interval_ns, k < count, on the
// driver's scale (8-bit code × 256, clipped at ±5 V). Time 0 is the start of line 1's sync, the
// first line of the frame's vertical interval.
void render_ntsc_signal(const front_end &fe, int64_t first_sample_ns, uint32_t interval_ns,
                        uint32_t count, int16_t *out);

#endif
