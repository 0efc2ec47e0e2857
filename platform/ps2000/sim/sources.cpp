/*
 * Holds the table of simulated sources and answers from it: the default, the row a setting's text
 * names, and the list of accepted values for a message. Lookup and message walk the same rows, so
 * a row added to the table is at once both accepted and listed. The rows are constant and last as
 * long as the program, so callers may keep the pointers they get.
 */
#include "sources.h"

#include <cstring>

#include "colourbars.h"
#include "testcard.h"

namespace {

// Fills the signal of rows whose unit isn't source_unit::signal.
constexpr composite_signal no_signal = {false, line_system::ntsc_m, nullptr, box_motion::none};

// Order matters: the first row is the default source, and the message lists the rows in this
// order.
const sim_source sources[] = {
    {"testcard", source_unit::signal,
     {false, line_system::ntsc_m, testcard_luma, box_motion::moving}},
    {"still", source_unit::signal, {false, line_system::ntsc_m, testcard_luma, box_motion::still}},
    {"none", source_unit::no_unit, no_signal},
    {"silent", source_unit::silent, no_signal},
    // A constant 0 V: a source that sends nothing.
    {"flat", source_unit::signal, {true, line_system::ntsc_m, nullptr, box_motion::none}},
    {"lines625", source_unit::signal,
     {false, line_system::lines_625, testcard_luma, box_motion::moving}},
    {"novertical", source_unit::signal,
     {false, line_system::ntsc_m_without_vertical_interval, testcard_luma, box_motion::moving}},
    {"colourbars", source_unit::signal,
     {false, line_system::ntsc_m, colourbars_luma, box_motion::none, colourbars_chroma}},
    {"file:", source_unit::file, no_signal},
};

} // namespace

const sim_source &default_sim_source() { return sources[0]; }

const sim_source *find_sim_source(const char *value, std::string *path) {
    for (const sim_source &s : sources) {
        if (s.unit != source_unit::file && std::strcmp(value, s.name) == 0)
            return &s;
        // The file row matches as a prefix: "file:a" gives the path "a", while "file:" alone names
        // no source and returns null.
        const size_t prefix = std::strlen(s.name);
        if (s.unit == source_unit::file && std::strncmp(value, s.name, prefix) == 0 &&
            value[prefix] != '\0') {
            *path = value + prefix;
            return &s;
        }
    }
    return nullptr;
}

std::string sim_source_values() {
    std::string values;
    const size_t n = sizeof sources / sizeof sources[0];
    for (size_t k = 0; k < n; ++k) {
        // Nothing goes before the first name, " or " before the last and ", " before those
        // between.
        values += k == 0 ? "" : k + 1 == n ? " or " : ", ";
        values += sources[k].name;
        if (sources[k].unit == source_unit::file)
            values += "PATH";
    }
    return values;
}
