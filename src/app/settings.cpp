#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/given_settings.h"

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

// The status line is a switch, not a mode.
const mode_row<bool> status_switch[] = {
    {"0", "no status line", false},
    {"1", "a status line on standard error each second", true},
};

} // namespace

bool read_viewer_settings(viewer_settings *s) {
    bool ok = true;
    ok = read_setting("NTSCOPE_LOCK", lock_modes, &s->lock) && ok;
    ok = read_setting("NTSCOPE_PICTURE", picture_modes, &s->picture) && ok;
    ok = read_setting("NTSCOPE_CHROMA", chroma_modes, &s->chroma) && ok;
    ok = read_setting("NTSCOPE_FIELDS", fields_modes, &s->fields) && ok;
    ok = read_setting("NTSCOPE_STATUS", status_switch, &s->status) && ok;
    return ok;
}
