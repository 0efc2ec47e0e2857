/*
 * Copies the command line's choices into the process environment and remembers beside each
 * variable which option set it. give_settings refills that table from the start, and option_giving
 * then answers from it. A variable read before give_settings has run still shows the environment's
 * own value.
 */
#include "app/given_settings.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/modes.h"
#include "video/chroma.h"

namespace {

// The variables the command line set, and the option each came from ("--lock").
std::vector<std::pair<std::string, std::string>> given_by_options;

// A value that no row holds gets the first row's name, so the result is never null.
template <typename Mode, size_t N>
const char *name_of(const mode_row<Mode> (&rows)[N], Mode value) {
    for (const mode_row<Mode> &row : rows)
        if (row.value == value)
            return row.name;
    return rows[0].name;
}

// The last call for a variable wins: the 1 makes setenv replace a value already there, and the
// table's entry is overwritten rather than doubled.
void give(const std::string &variable, const std::string &value, const std::string &option) {
    setenv(variable.c_str(), value.c_str(), 1);
    for (auto &given : given_by_options)
        if (given.first == variable) {
            given.second = option;
            return;
        }
    given_by_options.emplace_back(variable, option);
}

} // namespace

void give_settings(const viewer_command_line &line, int32_t interval_ns) {
    // Only the table is emptied; variables set by an earlier call stay in the environment.
    given_by_options.clear();
    if (line.real_source) {
        const chroma_mode chroma =
            interval_carries_colour(interval_ns) ? chroma_mode::colour : chroma_mode::trap;
        const std::pair<const char *, const char *> choices[] = {
            {"NTSCOPE_LOCK", name_of(lock_modes, lock_tolerant)},
            {"NTSCOPE_FIELDS", name_of(fields_modes, fields_every)},
            {"NTSCOPE_PICTURE", name_of(picture_modes, picture_mode::fit)},
            {"NTSCOPE_CHROMA", name_of(chroma_modes, chroma)},
        };
        for (const auto &[variable, value] : choices)
            give(variable, value, std::string("--") + real_source_option);
    }
    // Given after --real-source: an option beside it wins over its choice.
    for (const auto &[variable, value] : line.given)
        give(variable, value, std::string("--") + option_of_setting(line, variable));
}

// The pointer leads into the table, so it holds only until the next give_settings. A variable set
// by the environment alone gives nullptr.
const char *option_giving(const char *variable) {
    for (const auto &given : given_by_options)
        if (given.first == variable)
            return given.second.c_str();
    return nullptr;
}
