/*
 * Makes the benchmarks' input from the simulated scope and keeps each block's calibration beside
 * its samples. The calibration works through the program's global levels, which hold one block's
 * values at a time, so a benchmark calls use_block before decoding. count_high is the baseline the
 * other costs are set against.
 */
#include "bench_blocks.h"

#include <cstdio>
#include <cstdlib>

#include "base/timing.h"
#include "simulated_scope.h"
#include "video/calibration.h"

namespace {

bench_block simulated(const std::string &name, int32_t interval_ns, const char *source,
                      const char *noise_mv, const char *gain) {
    std::vector<int16_t> received = simulated_samples(
        static_cast<uint32_t>(interval_ns), 500000,
        {{"NTSCOPE_SIM_SOURCE", source}, {"NTSCOPE_SIM_NOISE_MV", noise_mv},
         {"NTSCOPE_SIM_GAIN", gain}});
    if (received.size() != 500000) {
        std::fprintf(stderr, "the simulated scope did not deliver a block\n");
        std::exit(1);
    }

    static int32_t histogram[histogram_size];
    calibrate_treshold(received.data(), 500000, histogram);
    calibrate_levels(histogram);
    // Calibration leaves its results in globals, so they are copied before the next block
    // overwrites them.
    return {name, interval_ns, received, treshold, level_black, level_white};
}

} // namespace

const std::vector<bench_block> &bench_blocks() {
    // Built on the first call; later calls return the same vector, so pointers to its blocks stay
    // valid.
    static const std::vector<bench_block> blocks = {
        simulated("card_75ns", 75, "still", "2", "1"),
        simulated("card_150ns", 150, "still", "2", "1"),
        simulated("card_1000ns", 1000, "still", "2", "1"),
        simulated("noisy_150ns", 150, "testcard", "6", "1"),
        simulated("no_signal", 150, "still", "2", "0"),
        simulated("bars_75ns", 75, "colourbars", "2", "1"),
    };
    return blocks;
}

void use_block(const bench_block &b) {
    set_timing_thresholds(b.interval_ns);
    treshold = b.treshold;
    level_black = b.level_black;
    level_white = b.level_white;
}

// The memory limit of any pass over a block: read every sample once, count those above the
// slicing level.
int64_t count_high(const int16_t *samples, int32_t count, int16_t slicing) {
    int64_t high = 0;
    int32_t i = 0;
    // Counted in 16-bit lanes, a chunk at a time, so that the compiler keeps to vector registers.
    for (; i + 1024 <= count; i += 1024) {
        // At most 1024 is counted here, well within 16 bits.
        uint16_t chunk = 0;
        for (int32_t k = 0; k < 1024; ++k)
            chunk = static_cast<uint16_t>(chunk + (samples[i + k] > slicing));
        high += chunk;
    }
    // 500,000 samples leave 288 after 488 chunks.
    for (; i < count; ++i)
        high += samples[i] > slicing;
    return high;
}

