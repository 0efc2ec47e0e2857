#include "bench_blocks.h"

#include <cstdio>
#include <cstdlib>

#include "app/timing.h"
#include "ps2000_api.h"
#include "video/calibration.h"

namespace {

std::vector<int16_t> received;

void PS2000_CALL collect(int16_t **buffers, int16_t, uint32_t, int16_t, int16_t, uint32_t count) {
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

bench_block simulated(const std::string &name, int32_t interval_ns, const char *source,
                      const char *noise_mv, const char *gain) {
    setenv("NTSCOPE_SIM_SOURCE", source, 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_NOISE_MV", noise_mv, 1);
    setenv("NTSCOPE_SIM_GAIN", gain, 1);
    const int16_t h = ps2000_open_unit();
    if (h <= 0) {
        std::fprintf(stderr, "the simulated scope did not open\n");
        std::exit(1);
    }
    received.clear();
    const bool microseconds = interval_ns >= 1000;
    ps2000_run_streaming_ns(h, static_cast<uint32_t>(microseconds ? interval_ns / 1000 : interval_ns),
                            microseconds ? PS2000_TIME_UNIT_US : PS2000_TIME_UNIT_NS, 1000000, 0,
                            1, 200000);
    while (received.size() < 500000)
        ps2000_get_streaming_last_values(h, collect);
    ps2000_stop(h);
    ps2000_close_unit(h);
    received.resize(500000);

    static int32_t histogram[histogram_size];
    calibrate_treshold(received.data(), 500000, histogram);
    calibrate_levels(histogram);
    return {name, interval_ns, received, treshold, level_black, level_white};
}

} // namespace

const std::vector<bench_block> &bench_blocks() {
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
        uint16_t chunk = 0;
        for (int32_t k = 0; k < 1024; ++k)
            chunk = static_cast<uint16_t>(chunk + (samples[i + k] > slicing));
        high += chunk;
    }
    for (; i < count; ++i)
        high += samples[i] > slicing;
    return high;
}

