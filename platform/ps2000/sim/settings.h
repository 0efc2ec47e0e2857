// The simulated oscilloscope's settings, read from the environment when the unit is opened.
#ifndef NTSCOPE_SIM_SETTINGS_H
#define NTSCOPE_SIM_SETTINGS_H

#include <stdint.h>

#include <string>

enum class sim_source {
    testcard,   // the test card, with its box moving
    still,      // the test card with the box held still: every frame the same
    none,       // no unit is connected
    silent,     // a unit that never delivers a sample
    file,       // a capture file played back
    flat,       // a constant 0 V: no signal
    lines625,   // the test card as a 625-line, 50-field signal
    novertical, // the test card's lines with ordinary line syncs everywhere, no vertical interval
};

enum class sim_pace {
    realtime, // samples become due at the wall-clock rate of the interval
    fast,     // a fixed chunk at every poll, a fixed gap between runs: deterministic
};

struct sim_settings {
    sim_source source = sim_source::testcard;
    sim_pace pace = sim_pace::realtime;
    double gain = 1.0; // 1.0 is a source into 75 ohm, 2.0 the same source unterminated; below 0
                       // the polarity is inverted
    double offset_mv = 0.0;
    double noise_mv = 2.0; // rms
    uint64_t seed = 1;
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
