// The blocks the benchmarks work on, from the simulated scope, each with its levels.
#ifndef NTSCOPE_BENCH_BLOCKS_H
#define NTSCOPE_BENCH_BLOCKS_H

#include <stdint.h>

#include <string>
#include <vector>

struct bench_block {
    std::string name;
    int32_t interval_ns;
    std::vector<int16_t> samples; // 500,000
    int32_t treshold, level_black, level_white;
};

// Still test card at 75, 150 and 1000 ns, the moving card at 150 ns with 6 mV of noise, and no
// signal at all (an input with nothing connected), and the colour bars at 75 ns. Calibrated as
// the viewer does.
const std::vector<bench_block> &bench_blocks();

// The memory limit of any pass over samples: each read once, those above the slicing level
// counted.
int64_t count_high(const int16_t *samples, int32_t count, int16_t slicing);

// Makes the block's levels and thresholds the program's.
void use_block(const bench_block &b);

#endif
