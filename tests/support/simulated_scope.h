// Blocks from the simulated oscilloscope, in the process that asks for them, at full pace: what
// tests, benchmarks and tools decode.
#ifndef NTSCOPE_TESTS_SIMULATED_SCOPE_H
#define NTSCOPE_TESTS_SIMULATED_SCOPE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct sim_setting {
    std::string variable, value;
};

// Opens the simulated scope with the still test card at full pace and these NTSCOPE_SIM_*
// settings on top, sets channel A up as the viewer does, and streams `runs` runs of `count`
// values each, as the viewer captures its blocks. Intervals of 1000 ns or more stream in whole
// microseconds. No other NTSCOPE_* setting of the environment takes part, and every one is put
// back as it was. A run is cut short where the unit delivers nothing more; none is made when it
// does not open.
std::vector<std::vector<int16_t>> simulated_runs(uint32_t interval_ns, size_t count,
                                                 const std::vector<sim_setting> &settings,
                                                 int runs);

// The last of `runs` such runs (empty when there is none).
std::vector<int16_t> simulated_samples(uint32_t interval_ns, size_t count,
                                       const std::vector<sim_setting> &settings = {},
                                       int runs = 1);

#endif
