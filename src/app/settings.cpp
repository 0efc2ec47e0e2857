#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

viewer_settings settings;

namespace {

void refuse(const char *variable, const char *value, const std::string &accepted) {
    std::fprintf(stderr, "ntscope: %s='%s' is not valid: expected %s\n", variable, value,
                 accepted.c_str());
}

// One of the words in `names` (in the order of the values they stand for), the first being the
// default. *out is the index of the word. The accepted words are listed when it is none of them.
template <size_t N>
bool read_choice(const char *variable, const char *const (&names)[N], int *out) {
    const char *value = std::getenv(variable);
    if (!value)
        return true;
    for (size_t k = 0; k < N; ++k) {
        if (std::strcmp(value, names[k]) == 0) {
            *out = static_cast<int>(k);
            return true;
        }
    }
    std::string accepted;
    for (size_t k = 0; k < N; ++k)
        accepted += std::string(k == 0 ? "" : k + 1 == N ? " or " : ", ") + names[k];
    refuse(variable, value, accepted + " (" + names[0] + " when unset)");
    return false;
}

// Reads a choice into an enumeration whose values are the indices of its words.
template <typename Choice, size_t N>
bool read_enum(const char *variable, const char *const (&names)[N], Choice *out) {
    int index = static_cast<int>(*out);
    const bool ok = read_choice(variable, names, &index);
    *out = static_cast<Choice>(index);
    return ok;
}

const char *const lock_names[] = {"exact", "tolerant"};
const char *const fields_names[] = {"block", "every"};
const char *const status_names[] = {"0", "1"};

} // namespace

bool read_viewer_settings(viewer_settings *s) {
    bool ok = true;
    ok = read_enum("NTSCOPE_LOCK", lock_names, &s->lock) && ok;
    ok = read_enum("NTSCOPE_PICTURE", picture_mode_names, &s->picture) && ok;
    ok = read_enum("NTSCOPE_CHROMA", chroma_mode_names, &s->chroma) && ok;
    ok = read_enum("NTSCOPE_FIELDS", fields_names, &s->fields) && ok;
    int status = s->status ? 1 : 0;
    ok = read_choice("NTSCOPE_STATUS", status_names, &status) && ok;
    s->status = status == 1;
    return ok;
}
