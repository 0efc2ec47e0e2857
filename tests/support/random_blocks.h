// Blocks of random runs for comparing two decoders on what no signal gives: runs of random
// lengths around the timing thresholds (a short pulse, a line, a vertical pulse, several lines)
// and beyond them, at random levels either side of the slicing level.
#ifndef NTSCOPE_TESTS_RANDOM_BLOCKS_H
#define NTSCOPE_TESTS_RANDOM_BLOCKS_H

#include <stdint.h>

#include <random>
#include <vector>

struct random_runs {
    int size = 0;               // samples in the block
    int treshold = 0;           // the slicing level the runs fall either side of
    int line_samples = 0;       // screen_width: runs of a line, 2 samples either way
    int long_pulse_samples = 0; // long_high: runs of a vertical pulse, 2 samples either way
    std::vector<int> longest;   // further kinds of run, each of 1 to this many samples
    bool speckled = false;      // each sample drawn on its run's side, one in eight anywhere
};

// A block as the runs say, from random's next values.
std::vector<int16_t> random_block(std::mt19937 &random, const random_runs &runs);

#endif
