/*
 * Fills a block with runs of samples above or below the slicing level until it holds the requested
 * size. Each round draws a kind of run, its length, its side and its level, all from the caller's
 * generator, so the order of the draws decides the block.
 */
#include "random_blocks.h"

#include <algorithm>

std::vector<int16_t> random_block(std::mt19937 &random, const random_runs &runs) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Kinds 0 to 3 are built in and each entry of longest adds one: two entries make six kinds,
    // with kind 5 reading longest[1].
    const int line = runs.line_samples, kinds = 4 + static_cast<int>(runs.longest.size());
    // A level above or below the slicing level, as a sample holds it.
    auto level = [&](bool high) {
        return high ? uniform(std::min(runs.treshold + 1, 32767), 32767)
                    : uniform(-32768, std::max(-32768, std::min(runs.treshold, 32767)));
    };
    std::vector<int16_t> block;
    while (static_cast<int>(block.size()) < runs.size) {
        const int kind = uniform(0, kinds - 1);
        const int length = kind == 0   ? uniform(1, 40)
                           : kind == 1 ? line + uniform(-2, 2)
                           : kind == 2 ? runs.long_pulse_samples + uniform(-2, 2)
                           : kind == 3 ? uniform(1, 3 * line + 3)
                                       : uniform(1, runs.longest[static_cast<size_t>(kind - 4)]);
        const bool high = uniform(0, 1);
        if (!runs.speckled) {
            const int16_t value = static_cast<int16_t>(level(high));
            // The last run is cut to fit: with 90 of 100 samples filled, a run of 40 adds 10.
            block.insert(block.end(),
                         static_cast<size_t>(std::min(length, runs.size - static_cast<int>(block.size()))),
                         value);
            continue;
        }
        for (int i = 0; i < length && static_cast<int>(block.size()) < runs.size; ++i) {
            const int value = level(high);
            block.push_back(static_cast<int16_t>(uniform(0, 7) ? value : uniform(-32768, 32767)));
        }
    }
    return block;
}
