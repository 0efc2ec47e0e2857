/*
 * Tests how a file name ends by comparing the path's last characters.
 */
#include "files/file_ending.h"

#include <strings.h>

#include <cstring>

bool has_ending(const std::string &path, const char *ending) {
    const size_t n = std::strlen(ending);
    const size_t slash = path.find_last_of('/');
    const size_t name_length = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    // The length test comes first, so path.size() - n cannot wrap below zero.
    return name_length > n && strcasecmp(path.c_str() + path.size() - n, ending) == 0;
}
