// The names of every setting the programs read from the environment: the viewer's own and the
// simulated scope's. A variable that is none of them but lies within two letters of one is taken
// for a misspelling of it and said, since a misspelt setting is otherwise silently ignored.
#ifndef NTSCOPE_BASE_SETTING_NAMES_H
#define NTSCOPE_BASE_SETTING_NAMES_H

#include <stddef.h>

#include <string>

// The one list: a program that reads a new NTSCOPE_* variable names it here too.
inline constexpr const char *setting_names[] = {
    "NTSCOPE_LOCK",
    "NTSCOPE_PICTURE",
    "NTSCOPE_CHROMA",
    "NTSCOPE_FIELDS",
    "NTSCOPE_STATUS",
    "NTSCOPE_RECORD",
    "NTSCOPE_RECORD_FORCE",
    "NTSCOPE_SIM_SOURCE",
    "NTSCOPE_SIM_PACE",
    "NTSCOPE_SIM_GAIN",
    "NTSCOPE_SIM_OFFSET_MV",
    "NTSCOPE_SIM_NOISE_MV",
    "NTSCOPE_SIM_HUM_MV",
    "NTSCOPE_SIM_HUM_HZ",
    "NTSCOPE_SIM_BANDWIDTH_MHZ",
    "NTSCOPE_SIM_JITTER_NS",
    "NTSCOPE_SIM_LINE_PPM",
    "NTSCOPE_SIM_WOW_HZ",
    "NTSCOPE_SIM_WOW_US",
    "NTSCOPE_SIM_HEAD_SWITCH_US",
    "NTSCOPE_SIM_DROPOUTS",
    "NTSCOPE_SIM_SCAN",
    "NTSCOPE_SIM_SEED",
    "NTSCOPE_SIM_LOOP",
    "NTSCOPE_SIM_SILENT_AFTER",
    "NTSCOPE_SIM_REPORT",
};

bool is_setting_name(const std::string &name);

// The setting that name, compared without regard to case, is a misspelling of: the nearest within
// two edits (a letter left out, added, changed, or two swapped; one edit for the four-letter
// names), the first listed of equally near ones. Empty for a setting's own name and for a name
// near none.
std::string misspelt_setting(const std::string &name);

// "Warning: NTSCOPE_FIELD is not a setting: NTSCOPE_FIELDS?" on standard error for each variable
// of the environment that misspelt_setting takes for a misspelling.
void warn_of_misspelt_settings();

#endif
