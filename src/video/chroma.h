// The colour subcarrier in a line's samples: taken out of the grey picture (the trap), or
// decoded into the two colour difference signals.
#ifndef NTSCOPE_VIDEO_CHROMA_H
#define NTSCOPE_VIDEO_CHROMA_H

#include <stdint.h>

// Whether samples this far apart carry the chroma band (the subcarrier ± 1.3 MHz below half
// the sampling rate): 100 ns or less.
bool interval_carries_colour(int32_t interval_ns);

// Makes the filters for the interval; cheap when it has not changed. Lines of up to
// longest_segment samples may then be processed.
void prepare_chroma(int32_t interval_ns, int32_t longest_segment);

// The grey picture of samples from, from + 1, …, to − 1 with the subcarrier notched out, as it
// lies sampled (its alias beyond 139.7 ns), into luma[0 .. to − from). Samples before the
// block's first or after its last count as those.
void trap_line(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to,
               float *luma);

// trap_line's luma and the colour of the same samples: u and v, the subcarrier's components at
// 180° from the burst (B − Y) and 90° from that (R − Y), as the composite signal carries them
// (0.493 (B − Y) and 0.877 (R − Y) on its scale), brought to the burst amplitude given. The
// burst is read from samples burst_from to burst_to − 1, which must lie inside from..to. False,
// with u and v left alone, when the burst is weaker than a third of that amplitude: the line
// is shown grey.
bool colour_line(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to,
                 int32_t burst_from, int32_t burst_to, float burst_amplitude, float *luma,
                 float *u, float *v);

#endif
