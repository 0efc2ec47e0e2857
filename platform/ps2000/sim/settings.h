// The simulated oscilloscope's settings, read from the environment when the unit is opened.
#ifndef NTSCOPE_SIM_SETTINGS_H
#define NTSCOPE_SIM_SETTINGS_H

#include <stdint.h>

#include <string>

#include "sources.h"

enum class sim_pace {
    realtime, // samples become due at the wall-clock rate of the interval
    fast,     // a fixed chunk at every poll, a fixed gap between runs: deterministic
};

struct sim_settings {
    const sim_source *source = &default_sim_source();
    sim_pace pace = sim_pace::realtime;
    double gain = 1.0; // 1.0 is a source into 75 ohm, 2.0 the same source unterminated; below 0
                       // the polarity is inverted
    double offset_mv = 0.0;
    double noise_mv = 2.0; // rms
    double hum_mv = 0.0;   // peak
    double hum_hz = 60.0;
    double bandwidth_mhz = 0.0; // 0: no low-pass beyond the signal's own edges
    uint64_t seed = 1;
    time_base timing;      // all off: the standard's own time base
    std::string file_path; // for the file source
    bool loop = true;      // a file starts again from its beginning at its end
    // For tests: the unit stops delivering after this many values (−1: never).
    int64_t silent_after = -1;
    // Where the unit keeps the count of the streaming runs it served (empty: nowhere).
    std::string report_path;
};

// Reads every NTSCOPE_SIM_* variable that is set. False after a message on standard error
// naming the variable, its value and what is accepted.
bool read_sim_settings(sim_settings *settings);

#endif
