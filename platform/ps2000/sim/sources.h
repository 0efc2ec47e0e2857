// The simulated scope's sources, the values of NTSCOPE_SIM_SOURCE, in one table: a new source is
// a row there (and, for a new picture, the function that draws it).
#ifndef NTSCOPE_SIM_SOURCES_H
#define NTSCOPE_SIM_SOURCES_H

#include <string>

#include "ntsc_signal.h"

// What the unit does with a source.
enum class source_unit {
    signal,  // streams the source's composite signal through the front end
    no_unit, // no unit is found
    silent,  // a unit that never delivers a sample
    file,    // plays a capture file back
};

struct sim_source {
    const char *name; // the setting's value; the file source's is followed by the file's path
    source_unit unit;
    composite_signal signal; // for source_unit::signal
};

// The test card with its box moving, when nothing else is set.
const sim_source &default_sim_source();

// The source a setting's value names, with *path the file's path for the file source; null when
// the value names none.
const sim_source *find_sim_source(const char *value, std::string *path);

// The values find_sim_source accepts, for a message: "testcard, still, … or file:PATH".
std::string sim_source_values();

#endif
