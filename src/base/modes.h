// The modes the programs can be asked for, a row each: its name as the settings and options take
// it, a line that says what it does, and its value. The settings, the options, their help texts
// and their refusals all read these rows, so that a new mode is one more row.
#ifndef NTSCOPE_BASE_MODES_H
#define NTSCOPE_BASE_MODES_H

#include <stddef.h>

#include <cstring>
#include <string>
#include <vector>

// How fields are found in a block.
enum lock_kind {
    lock_exact,    // slicing at the calibrated level, pulses counted: the default
    lock_tolerant, // slicing from the sync amplitude, pulses told apart by width and timing
};

// How often the window shows a field.
enum fields_kind {
    fields_block, // a block captured, its first field shown, and again: the default
    fields_every, // one streaming run that is never stopped, every field of it shown
};

enum class picture_mode {
    samples, // two pixels a sample, from the end of each line's sync pulse
    fit,     // each line resampled from its 0H: the active line spans 640 pixels, centred
};

enum class chroma_mode {
    keep,   // the samples as they are: a colour source shows its subcarrier as dots
    trap,   // the subcarrier notched out of the grey picture
    colour, // NTSC colour, where the interval allows (100 ns or less); trap elsewhere
};

template <typename Mode>
struct mode_row {
    const char *name;        // as the settings and the options take it
    const char *description; // one line for the help texts, up to 64 characters
    Mode value;
};

// In each table the first row is the default.
inline constexpr mode_row<lock_kind> lock_modes[] = {
    {"exact", "slicing at the calibrated level, pulses counted", lock_exact},
    {"tolerant", "from the sync amplitude, for noisy, offset or humming signals", lock_tolerant},
};

inline constexpr mode_row<picture_mode> picture_modes[] = {
    {"samples", "two pixels a sample, from the end of each line's sync",
     picture_mode::samples},
    {"fit", "each line locked to its 0H, its active part fitted to 640 pixels",
     picture_mode::fit},
};

inline constexpr mode_row<chroma_mode> chroma_modes[] = {
    {"keep", "the samples as they are: a colour source shows its subcarrier", chroma_mode::keep},
    {"trap", "the colour subcarrier taken out of the grey picture", chroma_mode::trap},
    {"colour", "NTSC colour at 100 ns or less, trap beyond", chroma_mode::colour},
};

inline constexpr mode_row<fields_kind> fields_modes[] = {
    {"block", "a block captured, its first field shown, and again", fields_block},
    {"every", "one streaming run that is never stopped, every field shown", fields_every},
};

// The names as a message lists them: "a", "a or b", "a, b or c".
std::string names_listed(const std::vector<std::string> &names);

// The rows as a help text lists them: a line each, the name and its description, indented
// under the option or the setting.
std::string rows_listed(const std::vector<std::string> &names,
                        const std::vector<std::string> &descriptions);

// "exact or tolerant": what a setting or an option accepts.
template <typename Mode, size_t N>
std::string accepted_modes(const mode_row<Mode> (&rows)[N]) {
    std::vector<std::string> names;
    for (const mode_row<Mode> &row : rows)
        names.push_back(row.name);
    return names_listed(names);
}

template <typename Mode, size_t N>
std::string listed_modes(const mode_row<Mode> (&rows)[N]) {
    std::vector<std::string> names, descriptions;
    for (const mode_row<Mode> &row : rows) {
        names.push_back(row.name);
        descriptions.push_back(row.description);
    }
    return rows_listed(names, descriptions);
}

// The value of the row whose name is text, exactly; false, *mode untouched, for any other text.
template <typename Mode, size_t N>
bool read_mode(const mode_row<Mode> (&rows)[N], const char *text, Mode *mode) {
    for (const mode_row<Mode> &row : rows) {
        if (std::strcmp(text, row.name) == 0) {
            *mode = row.value;
            return true;
        }
    }
    return false;
}

#endif
