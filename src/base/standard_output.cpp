#include "base/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool standard_output_written(const char *program) {
    // A line-buffered stream has written (or failed to) already: its reason is errno's then.
    const bool failed_before = std::ferror(stdout) != 0;
    const int earlier = errno;
    errno = 0;
    if (std::fflush(stdout) == 0 && !failed_before)
        return true;
    const int why = errno != 0 ? errno : failed_before ? earlier : 0;
    std::fprintf(stderr, "%s: standard output: %s\n", program,
                 why != 0 ? std::strerror(why) : "could not be written");
    return false;
}
