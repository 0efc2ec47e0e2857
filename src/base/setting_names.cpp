#include "base/setting_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

// A letter wrong in a short name (NTSCOPE_LOC for NTSCOPE_LOCK), two in a longer one
// (NTSCOPE_SIM_SORUCE for NTSCOPE_SIM_SOURCE): a name further off is not taken for any setting.
constexpr size_t most_edits = 2;
constexpr size_t short_name = 4; // the letters after "NTSCOPE_" of the shortest settings

size_t edits_allowed(const char *known) {
    constexpr size_t prefix = sizeof "NTSCOPE_" - 1;
    return std::strlen(known) - prefix <= short_name ? 1 : most_edits;
}

std::string upper(const std::string &text) {
    std::string u = text;
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The optimal string alignment distance: insertions, deletions, changes and swaps of two
// neighbouring letters, each one edit.
size_t edits_between(const std::string &a, const std::string &b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

} // namespace

bool is_setting_name(const std::string &name) {
    for (const char *known : setting_names)
        if (name == known)
            return true;
    return false;
}

std::string misspelt_setting(const std::string &name) {
    if (is_setting_name(name))
        return "";
    // Far longer or shorter names are not compared letter by letter.
    const std::string given = upper(name);
    std::string nearest;
    size_t nearest_edits = most_edits + 1;
    for (const char *known : setting_names) {
        const size_t length = std::strlen(known);
        if (given.size() + most_edits < length || length + most_edits < given.size())
            continue;
        const size_t edits = edits_between(given, known);
        if (edits <= edits_allowed(known) && edits < nearest_edits) {
            nearest = known;
            nearest_edits = edits;
        }
    }
    return nearest;
}

void warn_of_misspelt_settings() {
    for (char **entry = environ; entry && *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (!equals)
            continue;
        const std::string name(*entry, static_cast<size_t>(equals - *entry));
        const std::string meant = misspelt_setting(name);
        if (!meant.empty())
            std::fprintf(stderr, "Warning: %s is not a setting: %s?\n", name.c_str(),
                         meant.c_str());
    }
}
