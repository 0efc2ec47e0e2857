/*
 * Finds, removes and puts back the environment variables that share one prefix. Clearing and
 * restoring both go through ntscope_settings, so the prefix test stands in one place. All of it
 * acts on the environment of the whole process.
 */
#include "settings_environment.h"

#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

constexpr char settings_prefix[] = "NTSCOPE_";

} // namespace

std::vector<std::pair<std::string, std::string>> ntscope_settings() {
    std::vector<std::pair<std::string, std::string>> found;
    for (char **entry = environ; entry && *entry; ++entry) {
        // sizeof counts the closing null, hence the minus 1.
        if (std::strncmp(*entry, settings_prefix, sizeof settings_prefix - 1) != 0)
            continue;
        const char *equals = std::strchr(*entry, '=');
        // Splits at the first equals sign, so a value may contain more of them.
        if (equals)
            found.emplace_back(std::string(*entry, static_cast<size_t>(equals - *entry)), equals + 1);
    }
    return found;
}

void clear_ntscope_settings() {
    // Collected first: unsetenv changes the array being walked.
    for (const auto &setting : ntscope_settings())
        unsetenv(setting.first.c_str());
}

void restore_ntscope_settings(const std::vector<std::pair<std::string, std::string>> &settings) {
    clear_ntscope_settings();
    for (const auto &[name, value] : settings)
        setenv(name.c_str(), value.c_str(), 1);
}
