/*
 * Turns environment variables into the fields of a sim_settings and refuses text it can't use.
 * Each reader fetches one variable: when it is unset the field keeps what the caller's struct
 * held, a valid value is stored, and anything else goes to refuse, which prints the message, and
 * the reader returns false. A field is written only after its text has passed, so a refused value
 * leaves the earlier setting in place. read_sim_settings runs all the readers and then checks the
 * one pair of settings that can be valid apart but not together.
 */
#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A value is echoed up to this many bytes; a longer one is cut, and its length said.
constexpr size_t longest_value_shown = 80;

// Prints one line naming the variable, the value as given and what is accepted. A value of 80
// bytes is shown whole; one of 81 is cut to its first 80, followed by "..." and "(81 bytes)".
void refuse(const char *variable, const char *value, const char *accepted) {
    const size_t length = std::strlen(value);
    if (length <= longest_value_shown) {
        std::fprintf(stderr, "ps2000 simulator: %s='%s' is not valid: expected %s\n", variable,
                     value, accepted);
        return;
    }
    // The precision after %.* must be an int, hence the cast from size_t.
    std::fprintf(stderr,
                 "ps2000 simulator: %s='%.*s...' (%zu bytes) is not valid: expected %s\n",
                 variable, static_cast<int>(longest_value_shown), value, length, accepted);
}

// The whole text must be a finite decimal number: no blanks, no trailing characters, no
// hexadecimal ("0x1p3") and no names ("inf").
bool read_number(const char *text, double lowest, double highest, double *out) {
    // This test comes before strtod because strtod skips leading blanks and also takes
    // hexadecimal, "inf" and "nan". Exponents pass: "1e3" is 1000.
    if (*text == '\0' || std::strspn(text, "0123456789.eE+-") != std::strlen(text))
        return false;
    char *end = nullptr;
    // strtod sets errno on a range error but never clears it, so an ERANGE left by an earlier call
    // would refuse a good value.
    errno = 0;
    const double value = std::strtod(text, &end);
    // The character test lets through text such as "1-2" or "--1"; there strtod stops early, or at
    // the very start, and *end is not the terminator. Both bounds are themselves accepted.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value < lowest ||
        value > highest)
        return false;
    *out = value;
    return true;
}

// Takes decimal digits only, so a sign, a blank or an empty text is refused. *out is written only
// on success.
bool read_unsigned(const char *text, uint64_t *out) {
    if (*text == '\0')
        return false;
    uint64_t value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With value at
        // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes; for a digit 6 the
        // limit drops to 1844674407370955160 and the text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

bool read_source(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_SOURCE");
    if (!value)
        return true;
    // file_path is filled only when the value names the file source; otherwise it stays as it was.
    if (const sim_source *found = find_sim_source(value, &s->file_path)) {
        s->source = found;
        return true;
    }
    refuse("NTSCOPE_SIM_SOURCE", value, sim_source_values().c_str());
    return false;
}

bool read_pace(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_PACE");
    if (!value)
        return true;
    if (std::strcmp(value, "realtime") == 0) {
        s->pace = sim_pace::realtime;
        return true;
    }
    if (std::strcmp(value, "fast") == 0) {
        s->pace = sim_pace::fast;
        return true;
    }
    refuse("NTSCOPE_SIM_PACE", value, "realtime or fast");
    return false;
}

// Shared by the settings that are a single number: the bounds are inclusive and must agree with
// the text in accepted, which is all the user sees of them.
bool read_number_variable(const char *variable, double lowest, double highest,
                          const char *accepted, double *out) {
    const char *value = std::getenv(variable);
    if (!value)
        return true;
    if (read_number(value, lowest, highest, out))
        return true;
    refuse(variable, value, accepted);
    return false;
}

bool read_loop(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_LOOP");
    if (!value)
        return true;
    if (std::strcmp(value, "yes") == 0 || std::strcmp(value, "no") == 0) {
        // Only "yes" and "no" get here, so the first letter is enough to tell them apart.
        s->loop = value[0] == 'y';
        return true;
    }
    refuse("NTSCOPE_SIM_LOOP", value, "yes or no");
    return false;
}

bool read_silent_after(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_SILENT_AFTER");
    if (!value)
        return true;
    uint64_t count = 0;
    // The upper limit keeps the cast from turning a large count negative, as a negative
    // silent_after stands for never. 0 is accepted.
    if (read_unsigned(value, &count) && count <= static_cast<uint64_t>(INT64_MAX)) {
        s->silent_after = static_cast<int64_t>(count);
        return true;
    }
    refuse("NTSCOPE_SIM_SILENT_AFTER", value, "a whole number of samples");
    return false;
}

bool read_report(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_REPORT");
    if (!value)
        return true;
    // A variable set to nothing is refused, not taken as no report; leaving it unset does that.
    if (*value != '\0') {
        s->report_path = value;
        return true;
    }
    refuse("NTSCOPE_SIM_REPORT", value,
           "the path of a file to keep the count of streaming runs in");
    return false;
}

bool read_seed(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_SEED");
    if (!value)
        return true;
    if (read_unsigned(value, &s->seed))
        return true;
    refuse("NTSCOPE_SIM_SEED", value, "a whole number from 0 to 18446744073709551615");
    return false;
}

bool read_scan(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_SCAN");
    if (!value)
        return true;
    if (std::strcmp(value, "interlaced") == 0 || std::strcmp(value, "progressive") == 0) {
        // As with the loop setting, the first letter decides between two words already matched in
        // full.
        s->timing.progressive = value[0] == 'p';
        return true;
    }
    refuse("NTSCOPE_SIM_SCAN", value, "interlaced or progressive");
    return false;
}

// RATE,LENGTH: dropouts a second and each one's length in microseconds.
bool read_dropouts(sim_settings *s) {
    const char *value = std::getenv("NTSCOPE_SIM_DROPOUTS");
    if (!value)
        return true;
    // Split at the first comma: "20,20" gives "20" and "20". A second comma stays in the length,
    // where read_number refuses it, as it does an empty half.
    const char *comma = std::strchr(value, ',');
    if (comma) {
        const std::string rate(value, comma);
        // Both numbers are read into locals first, so a good rate with a bad length changes
        // neither setting.
        double per_s = 0, length_us = 0;
        if (read_number(rate.c_str(), 0.0, 1000.0, &per_s) &&
            read_number(comma + 1, 0.0, 1000.0, &length_us)) {
            s->timing.dropouts_per_s = per_s;
            s->timing.dropout_us = length_us;
            return true;
        }
    }
    refuse("NTSCOPE_SIM_DROPOUTS", value,
           "RATE,LENGTH: dropouts a second from 0 to 1000 and their length in microseconds "
           "from 0 to 1000 (for example 20,20)");
    return false;
}

// Progressive scan is drawn in the 525-line systems only.
bool check_scan_with_source(const sim_settings &s) {
    // The signal describes a picture only when the source's unit is signal and it isn't flat, so
    // other sources pass with either scan.
    const composite_signal &signal = s.source->signal;
    if (!s.timing.progressive || s.source->unit != source_unit::signal || signal.flat ||
        signal.system != line_system::lines_625)
        return true;
    std::fprintf(stderr,
                 "ps2000 simulator: NTSCOPE_SIM_SCAN='progressive' is not simulated with "
                 "NTSCOPE_SIM_SOURCE='%s': expected interlaced, or a 525-line source\n",
                 s.source->name);
    return false;
}

} // namespace

bool read_sim_settings(sim_settings *s) {
    // Every variable is checked, so that one run names every bad setting at once.
    bool ok = read_source(s);
    // The reader stands left of && so that it runs even when ok is already false; the other way
    // round, the first bad value would hide the later ones.
    ok = read_pace(s) && ok;
    ok = read_number_variable("NTSCOPE_SIM_GAIN", -10.0, 10.0,
                              "a number from -10 to 10 (1.0 is a 75 ohm terminated input, 2.0 an "
                              "unterminated one, below 0 the polarity is inverted)",
                              &s->gain) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_OFFSET_MV", -10000.0, 10000.0,
                              "a number of millivolts from -10000 to 10000", &s->offset_mv) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_NOISE_MV", 0.0, 10000.0,
                              "an rms number of millivolts from 0 to 10000", &s->noise_mv) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_HUM_MV", 0.0, 10000.0,
                              "a peak number of millivolts from 0 to 10000", &s->hum_mv) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_HUM_HZ", 1.0, 1000.0,
                              "a mains frequency in hertz from 1 to 1000 (60 or 50; harmonics "
                              "up to 1000)",
                              &s->hum_hz) &&
         ok;
    // The struct's default of 0, no low-pass, lies below this range: it is kept by leaving the
    // variable unset, and "0" is refused.
    ok = read_number_variable("NTSCOPE_SIM_BANDWIDTH_MHZ", 0.01, 1000.0,
                              "a bandwidth in megahertz from 0.01 to 1000", &s->bandwidth_mhz) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_LINE_PPM", -50000.0, 50000.0,
                              "a line rate offset in parts per million from -50000 to 50000",
                              &s->timing.line_ppm) &&
         ok;
    ok = read_scan(s) && ok;
    ok = read_number_variable("NTSCOPE_SIM_JITTER_NS", 0.0, 1000.0,
                              "an rms line-to-line jitter in nanoseconds from 0 to 1000",
                              &s->timing.jitter_ns) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_WOW_US", 0.0, 100.0,
                              "a peak time-base wander in microseconds from 0 to 100",
                              &s->timing.wow_us) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_WOW_HZ", 0.1, 100.0,
                              "a wander rate in hertz from 0.1 to 100 (a VCR's drum and "
                              "capstan: 10 to 30)",
                              &s->timing.wow_hz) &&
         ok;
    ok = read_number_variable("NTSCOPE_SIM_HEAD_SWITCH_US", -20.0, 20.0,
                              "a head-switch jump in microseconds from -20 to 20",
                              &s->timing.head_switch_us) &&
         ok;
    ok = read_dropouts(s) && ok;
    ok = read_seed(s) && ok;
    ok = read_loop(s) && ok;
    ok = read_silent_after(s) && ok;
    ok = read_report(s) && ok;
    // Checked last, as it needs both the source and the scan, and only when every value was valid:
    // after a refusal either could still be a default the user didn't choose.
    return ok && check_scan_with_source(*s);
}
