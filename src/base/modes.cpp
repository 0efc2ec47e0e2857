#include "base/modes.h"

#include <algorithm>

std::string names_listed(const std::vector<std::string> &names) {
    std::string listed;
    for (size_t k = 0; k < names.size(); ++k)
        listed += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return listed;
}

std::string rows_listed(const std::vector<std::string> &names,
                        const std::vector<std::string> &descriptions) {
    // The names in a column as wide as the longest, the descriptions beside them: within 80
    // columns for names of up to 8 characters and descriptions of up to 64.
    size_t width = 0;
    for (const std::string &name : names)
        width = std::max(width, name.size());
    std::string listed;
    for (size_t k = 0; k < names.size(); ++k)
        listed += std::string(6, ' ') + names[k] + std::string(width + 2 - names[k].size(), ' ') +
                  descriptions[k] + "\n";
    return listed;
}
