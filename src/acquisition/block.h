// The size of the sample block the viewer captures, for code that touches no oscilloscope.
#ifndef NTSCOPE_ACQUISITION_BLOCK_H
#define NTSCOPE_ACQUISITION_BLOCK_H

#include <stdint.h>

// 500,000 samples: 75 ms of signal at 150 ns, about four and a half fields.
constexpr int32_t streaming_block_samples = 500000;

#endif
