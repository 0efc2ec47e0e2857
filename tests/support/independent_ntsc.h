// A second NTSC-M composite generator, written apart from the simulated scope and from the
// decoder, from the published figures alone and with numbers of its own: simple and slow, sample
// by sample. It sends a still picture of grey bars at known IRE levels and a white box, with the
// time base of a real source (line rate off, non-interlaced fields, jitter, wow, head switch),
// on the scope's scale. Tests hold the simulator's signal, and later the decoder's timing,
// against it.
#ifndef NTSCOPE_TESTS_INDEPENDENT_NTSC_H
#define NTSCOPE_TESTS_INDEPENDENT_NTSC_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The published NTSC-M figures this generator is built from, in nanoseconds and IRE.
namespace independent_ntsc {
constexpr double line_ns = 1e9 / (4.5e6 / 286); // 63 555.56 ns: 286 cycles of the sound carrier
constexpr int frame_lines = 525;
constexpr double line_sync_ns = 4700;
constexpr double equalizing_ns = 2300;
constexpr double serration_ns = 4700;
constexpr double front_porch_ns = 1500;
constexpr double blanking_end_ns = 9400; // the active line begins
constexpr double subcarrier_hz = 315e6 / 88;
constexpr double burst_start_ns = 5300;
constexpr int burst_cycles = 9;
constexpr double rise_10_90_ns = 140;
constexpr double sync_ire = -40, black_ire = 7.5, white_ire = 100, burst_ire = 20;
constexpr double mv_per_ire = 1000.0 / 140; // 1 V from sync tip to white

// The picture, on rows of the 486-row frame (field 1's lines on the odd rows, field 2's on the
// even ones; a non-interlaced source sends field 1's) and across the active line from 0 to 1.
constexpr int frame_rows = 486;
// Grey bars at these levels, left to right, from the top row down to bars_bottom_row.
constexpr int bars = 6;
constexpr double bar_ire[bars] = {7.5, 20, 40, 60, 80, 100};
constexpr int bars_top_row = 20, bars_bottom_row = 200;
// A white box on black below them.
constexpr int box_top_row = 260, box_bottom_row = 400;
constexpr double box_left = 0.3, box_right = 0.7;
} // namespace independent_ntsc

struct independent_ntsc_options {
    double interval_ns = 75;
    double start_ns = 0; // the first sample's time; 0 is the 0H of line 1 of the frame
    double line_ppm = 0; // the line rate off the standard's, the whole time base scaled with it
    bool progressive = false; // fields of 262 lines, every vertical interval as field 1's
    double jitter_ns = 0;     // rms, each line's 0H on its own
    uint64_t seed = 1;        // of the jitter and the noise
    double wow_us = 0, wow_hz = 15;
    // The jump at the head switch, 6.5 lines before each vertical interval: lines from the one
    // before field 2's interval on come this much later, until the one before field 1's.
    double head_switch_us = 0;
    double gain = 1, offset_mv = 0, noise_mv = 0;
};

// `count` samples, sample n at start_ns + n × interval_ns: 8-bit codes of ±5 V, times 256.
std::vector<int16_t> independent_ntsc_block(const independent_ntsc_options &options,
                                            size_t count);

// Where the generator puts line k's 0H (k counted from 0 at line 1 of the first frame), in ns.
double independent_ntsc_0h_ns(const independent_ntsc_options &options, int64_t k);

#endif
