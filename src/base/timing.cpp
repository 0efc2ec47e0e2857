/*
 * Turns the interval's text into a positive 32-bit number, then divides two fixed durations by it
 * to get the sample counts in the two globals, which stay 0 until set_timing_thresholds has run.
 */
#include "base/timing.h"

#include <cctype>
#include <cstdio>

int32_t screen_width = 0;
int32_t long_high = 0;

namespace {
constexpr int32_t full_line_high_ns = 58000;
constexpr int32_t long_pulse_ns = 15000;
} // namespace

bool read_sample_interval(const char *text, int32_t *sample_interval_ns) {
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Past INT32_MAX the exact value no longer matters, only that it does not fit.
    int64_t value = 0;
    bool too_large = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Capping after each digit keeps the next multiplication by ten well within 64 bits,
        // however many digits follow.
        if (value > INT32_MAX) {
            too_large = true;
            value = INT32_MAX;
        }
    }
    if (negative || too_large || value == 0)
        return false;
    *sample_interval_ns = static_cast<int32_t>(value);
    // Read as atoi would, and said: "1e3" is 1 ns, not 1000.
    if (*p != '\0')
        std::fprintf(stderr,
                     "Warning: sample interval '%s' read as %lld ns: what follows its number "
                     "('%s') is ignored\n",
                     text, static_cast<long long>(value), p);
    return true;
}

// The interval must not be 0, which read_sample_interval refuses. Fractions are dropped: 150 ns
// gives 386 and 100 samples.
void set_timing_thresholds(int32_t sample_interval_ns) {
    screen_width = full_line_high_ns / sample_interval_ns;
    long_high = long_pulse_ns / sample_interval_ns;
}
