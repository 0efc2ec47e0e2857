#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/given_settings.h"
#include "files/capture_file.h"
#include "files/file_ending.h"
#include "files/output_file.h"

viewer_settings settings;

namespace {

// Named as the user gave it: the option, or the variable.
void refuse(const char *variable, const char *value, const std::string &accepted) {
    if (const char *option = option_giving(variable))
        std::fprintf(stderr, "ntscope: %s '%s' is not valid: expected %s\n", option, value,
                     accepted.c_str());
    else
        std::fprintf(stderr, "ntscope: %s='%s' is not valid: expected %s\n", variable, value,
                     accepted.c_str());
}

// One of the rows' names, the first row being the default. The accepted names are listed when
// the value is none of them.
template <typename Mode, size_t N>
bool read_setting(const char *variable, const mode_row<Mode> (&rows)[N], Mode *out) {
    const char *value = std::getenv(variable);
    if (!value || read_mode(rows, value, out))
        return true;
    refuse(variable, value, accepted_modes(rows) + " (" + rows[0].name + " when unset)");
    return false;
}

const mode_row<status_place> status_switch[] = {
    {"0", "no status line", status_off},
    {"1", "a status line on standard error each second", status_on_stderr},
    {"window", "the status line in the window, below the picture", status_in_window},
};

const mode_row<bool> yes_no[] = {
    {"no", "an existing file is left as it is", false},
    {"yes", "an existing regular file is replaced", true},
};

// The recording: a capture file's name, taken only in every-field mode (the block mode leaves
// the signal between its blocks unseen), and a file the recorder would take.
bool read_recording(viewer_settings *s) {
    const char *value = std::getenv("NTSCOPE_RECORD");
    if (!value)
        return true;
    if (s->fields != fields_every) {
        std::fprintf(stderr,
                     "ntscope: NTSCOPE_RECORD='%s' needs NTSCOPE_FIELDS=every: the block mode "
                     "sees only a block now and then, and a recording of it would be mostly "
                     "gaps; set NTSCOPE_FIELDS=every, or record with ntscope-record\n",
                     value);
        return false;
    }
    std::string error;
    if (!names_flac_capture(value) && !has_ending(value, ".wav")) {
        refuse("NTSCOPE_RECORD", value, "a capture file's name ending in .wav or .flac");
        return false;
    }
    if (!check_output(value, s->record_force, &error)) {
        // The recorder's words for its option, in the viewer's for its setting.
        const std::string option = "give --force";
        const size_t at = error.find(option);
        if (at != std::string::npos)
            error.replace(at, option.size(), "set NTSCOPE_RECORD_FORCE=yes");
        std::fprintf(stderr, "ntscope: NTSCOPE_RECORD: %s\n", error.c_str());
        return false;
    }
    s->record = value;
    return true;
}

} // namespace

bool read_viewer_settings(viewer_settings *s) {
    bool ok = true;
    ok = read_setting("NTSCOPE_LOCK", lock_modes, &s->lock) && ok;
    ok = read_setting("NTSCOPE_PICTURE", picture_modes, &s->picture) && ok;
    ok = read_setting("NTSCOPE_CHROMA", chroma_modes, &s->chroma) && ok;
    ok = read_setting("NTSCOPE_FIELDS", fields_modes, &s->fields) && ok;
    ok = read_setting("NTSCOPE_STATUS", status_switch, &s->status) && ok;
    ok = read_setting("NTSCOPE_RECORD_FORCE", yes_no, &s->record_force) && ok;
    ok = read_recording(s) && ok;
    return ok;
}
