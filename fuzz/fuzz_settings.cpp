// The settings read from the environment: the viewer's NTSCOPE_* and the simulated scope's
// NTSCOPE_SIM_*. Each variable is set to the input's value or left unset. A value is taken
// exactly when a reading of its own takes it (a mode's name, a decimal number in range, digits
// within 64 bits, ...), and then to the value that reading finds; a bad value leaves the setting
// as it was, makes the result false and is named, with its value, in a line on standard error,
// the bad settings in their order; a good one says nothing. The viewer's lines are compared
// whole.
//
// Input: which settings (bit 0: the simulated scope's), then a value for each variable in
// turn, each ended by a zero byte; a value that is the single byte 0x7F leaves its variable
// unset, as do the variables past the input's end. make_fuzz_seeds writes the seeds in
// fuzz/corpus/settings.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/modes.h"
#include "fuzz_support.h"
#include "settings.h"
#include "sources.h"

namespace {

const char *const viewer_variables[] = {"NTSCOPE_LOCK", "NTSCOPE_PICTURE", "NTSCOPE_CHROMA",
                                        "NTSCOPE_FIELDS", "NTSCOPE_STATUS", "NTSCOPE_RECORD_FORCE"};

const char *const sim_variables[] = {
    "NTSCOPE_SIM_SOURCE",   "NTSCOPE_SIM_PACE",          "NTSCOPE_SIM_GAIN",
    "NTSCOPE_SIM_OFFSET_MV", "NTSCOPE_SIM_NOISE_MV",      "NTSCOPE_SIM_HUM_MV",
    "NTSCOPE_SIM_HUM_HZ",   "NTSCOPE_SIM_BANDWIDTH_MHZ", "NTSCOPE_SIM_SEED",
    "NTSCOPE_SIM_LOOP",     "NTSCOPE_SIM_SILENT_AFTER",  "NTSCOPE_SIM_REPORT"};

struct setting {
    bool set = false;
    std::string value;
};

// The environment the settings are read from: only the variables set here. It is a list of the
// target's own that environ points to while they are read, not setenv's, which keeps every
// value it was ever given.
struct environment {
    std::vector<std::string> entries;
    std::vector<char *> pointers;
    char **saved = nullptr;
};

// What each variable is from the values; the variables past them, or given 0x7F, are unset.
template <size_t N>
std::vector<setting> settings_of(const char *const (&variables)[N],
                                 const std::vector<std::string> &values, environment *env) {
    std::vector<setting> settings(N);
    for (size_t k = 0; k < N; ++k) {
        if (k < values.size() && values[k] != "\x7f") {
            settings[k].set = true;
            settings[k].value = values[k];
            env->entries.push_back(std::string(variables[k]) + "=" + values[k]);
        }
    }
    for (std::string &entry : env->entries)
        env->pointers.push_back(entry.data());
    env->pointers.push_back(nullptr);
    return settings;
}

void begin_environment(environment *env) {
    env->saved = environ;
    environ = env->pointers.data();
}

void end_environment(environment *env) { environ = env->saved; }

template <typename Mode, size_t N>
bool mode_named(const mode_row<Mode> (&rows)[N], const std::string &text, Mode *mode) {
    for (const mode_row<Mode> &row : rows)
        if (text == row.name) {
            *mode = row.value;
            return true;
        }
    return false;
}

// Reads one of the viewer's settings as the model does; appends the refusal's line.
template <typename Mode, size_t N>
bool model_mode(const char *variable, const setting &s, const mode_row<Mode> (&rows)[N],
                Mode *mode, std::string *lines) {
    if (!s.set || mode_named(rows, s.value, mode))
        return true;
    *lines += std::string("ntscope: ") + variable + "='" + s.value + "' is not valid: expected " +
              accepted_modes(rows) + " (" + rows[0].name + " when unset)\n";
    return false;
}

const mode_row<status_place> status_rows[] = {
    {"0", "", status_off}, {"1", "", status_on_stderr}, {"window", "", status_in_window}};
const mode_row<bool> force_rows[] = {{"no", "", false}, {"yes", "", true}};

void fuzz_viewer(const std::vector<std::string> &values) {
    environment env;
    const std::vector<setting> s = settings_of(viewer_variables, values, &env);
    viewer_settings before;
    before.lock = lock_tolerant;
    before.picture = picture_mode::fit;
    before.chroma = chroma_mode::trap;
    before.fields = fields_every;
    before.status = status_in_window;
    before.record_force = true;
    viewer_settings read = before, model = before;
    begin_environment(&env);
    begin_stderr_capture();
    const bool ok = read_viewer_settings(&read);
    const std::string said = end_stderr_capture();
    end_environment(&env);
    std::string lines;
    bool model_ok = model_mode("NTSCOPE_LOCK", s[0], lock_modes, &model.lock, &lines);
    model_ok = model_mode("NTSCOPE_PICTURE", s[1], picture_modes, &model.picture, &lines) && model_ok;
    model_ok = model_mode("NTSCOPE_CHROMA", s[2], chroma_modes, &model.chroma, &lines) && model_ok;
    model_ok = model_mode("NTSCOPE_FIELDS", s[3], fields_modes, &model.fields, &lines) && model_ok;
    model_ok = model_mode("NTSCOPE_STATUS", s[4], status_rows, &model.status, &lines) && model_ok;
    model_ok =
        model_mode("NTSCOPE_RECORD_FORCE", s[5], force_rows, &model.record_force, &lines) && model_ok;
    check(ok == model_ok, "the viewer's settings were taken or refused against their rows");
    check(read.lock == model.lock && read.picture == model.picture &&
              read.chroma == model.chroma && read.fields == model.fields &&
              read.status == model.status && read.record_force == model.record_force,
          "a viewer setting read to another value, or a bad one changed it");
    check(said == lines, "the viewer's refusals are not a line for each bad setting, in order");
}

// A decimal number by a grammar of its own: a sign, digits with at most one point (at least
// one digit), an exponent with a sign and digits.
bool decimal(const std::string &t) {
    size_t at = 0;
    if (at < t.size() && (t[at] == '+' || t[at] == '-'))
        ++at;
    size_t digits = 0;
    bool point = false;
    for (; at < t.size(); ++at) {
        if (t[at] >= '0' && t[at] <= '9')
            ++digits;
        else if (t[at] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
        ++at;
        if (at < t.size() && (t[at] == '+' || t[at] == '-'))
            ++at;
        size_t exponent = 0;
        for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at)
            ++exponent;
        if (exponent == 0)
            return false;
    }
    return at == t.size();
}

bool model_number(const setting &s, double lowest, double highest, double *out) {
    if (!s.set)
        return true;
    if (!decimal(s.value))
        return false;
    errno = 0;
    const double v = std::strtod(s.value.c_str(), nullptr);
    // Past double's range either way (1e400, 1e-400): refused, not rounded.
    if (errno == ERANGE || !std::isfinite(v) || v < lowest || v > highest)
        return false;
    *out = v;
    return true;
}

// Digits only, no more than `highest` (a number of 19 or 20 digits, as text).
bool model_count(const setting &s, const std::string &highest, uint64_t *out) {
    if (!s.set)
        return true;
    if (s.value.empty() || s.value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const size_t first = s.value.find_first_not_of('0');
    const std::string digits = first == std::string::npos ? "0" : s.value.substr(first);
    if (digits.size() > highest.size() || (digits.size() == highest.size() && digits > highest))
        return false;
    *out = std::strtoull(digits.c_str(), nullptr, 10);
    return true;
}

// The sources' names as their message lists them: "a, b, ... or file:PATH".
std::vector<std::string> source_names() {
    std::vector<std::string> names;
    std::string listed = sim_source_values();
    for (size_t at = 0; at <= listed.size();) {
        size_t comma = listed.find(", ", at), or_ = listed.find(" or ", at);
        const size_t end = std::min(comma, or_);
        names.push_back(listed.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + (end == comma ? 2 : 4);
    }
    return names;
}

bool model_source(const setting &s, sim_settings *m) {
    if (!s.set)
        return true;
    static const std::vector<std::string> names = source_names();
    for (const std::string &name : names) {
        std::string path;
        const bool file = name.size() > 4 && name.compare(name.size() - 4, 4, "PATH") == 0;
        const std::string prefix = file ? name.substr(0, name.size() - 4) : name;
        if (file ? s.value.size() > prefix.size() && s.value.compare(0, prefix.size(), prefix) == 0
                 : s.value == name) {
            // The row by a name of its own: the file source's with a path of one letter.
            m->source = find_sim_source(file ? (prefix + "x").c_str() : name.c_str(), &path);
            if (file)
                m->file_path = s.value.substr(prefix.size());
            return true;
        }
    }
    return false;
}

bool model_word(const setting &s, const char *a, const char *b, int *which) {
    if (!s.set)
        return true;
    if (s.value != a && s.value != b)
        return false;
    *which = s.value == a ? 0 : 1;
    return true;
}

void fuzz_sim(const std::vector<std::string> &values) {
    environment env;
    const std::vector<setting> s = settings_of(sim_variables, values, &env);
    sim_settings before;
    std::string unused;
    before.source = find_sim_source("flat", &unused);
    before.pace = sim_pace::fast;
    before.gain = 3.5;
    before.offset_mv = -7;
    before.noise_mv = 11;
    before.hum_mv = 13;
    before.hum_hz = 17;
    before.bandwidth_mhz = 19;
    before.seed = 23;
    before.file_path = "untouched";
    before.loop = false;
    before.silent_after = 29;
    before.report_path = "untouched";
    check(before.source != nullptr, "no flat source");
    sim_settings read = before, m = before;
    begin_environment(&env);
    begin_stderr_capture();
    const bool ok = read_sim_settings(&read);
    const std::string said = end_stderr_capture();
    end_environment(&env);

    std::vector<bool> good(s.size());
    good[0] = model_source(s[0], &m);
    int pace = 0;
    good[1] = model_word(s[1], "realtime", "fast", &pace);
    if (s[1].set && good[1])
        m.pace = pace == 0 ? sim_pace::realtime : sim_pace::fast;
    good[2] = model_number(s[2], -10, 10, &m.gain);
    good[3] = model_number(s[3], -10000, 10000, &m.offset_mv);
    good[4] = model_number(s[4], 0, 10000, &m.noise_mv);
    good[5] = model_number(s[5], 0, 10000, &m.hum_mv);
    good[6] = model_number(s[6], 1, 1000, &m.hum_hz);
    good[7] = model_number(s[7], 0.01, 1000, &m.bandwidth_mhz);
    good[8] = model_count(s[8], "18446744073709551615", &m.seed);
    int loop = 0;
    good[9] = model_word(s[9], "yes", "no", &loop);
    if (s[9].set && good[9])
        m.loop = loop == 0;
    uint64_t silent = 0;
    good[10] = model_count(s[10], "9223372036854775807", &silent);
    if (s[10].set && good[10])
        m.silent_after = static_cast<int64_t>(silent);
    good[11] = !s[11].set || !s[11].value.empty();
    if (s[11].set && good[11])
        m.report_path = s[11].value;

    bool all_good = true;
    size_t cursor = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        all_good = all_good && good[k];
        if (good[k])
            continue;
        // Long values are cut at 80 bytes, their length said.
        const std::string &v = s[k].value;
        const std::string named =
            std::string("ps2000 simulator: ") + sim_variables[k] + "='" +
            (v.size() <= 80 ? v + "'" : v.substr(0, 80) + "...' (" + std::to_string(v.size()) + " bytes)") +
            " is not valid: expected ";
        const size_t found = said.find(named, cursor);
        check(found != std::string::npos, "a bad simulator setting is not named, in its order");
        cursor = found + named.size();
    }
    check(ok == all_good, "the simulator's settings were taken or refused against the readings");
    check(all_good || !said.empty(), "bad settings said nothing");
    check(all_good == said.empty(), "good settings said something");
    check(read.source == m.source && read.file_path == m.file_path && read.pace == m.pace &&
              read.gain == m.gain && read.offset_mv == m.offset_mv &&
              read.noise_mv == m.noise_mv && read.hum_mv == m.hum_mv &&
              read.hum_hz == m.hum_hz && read.bandwidth_mhz == m.bandwidth_mhz &&
              read.seed == m.seed && read.loop == m.loop &&
              read.silent_after == m.silent_after && read.report_path == m.report_path,
          "a simulator setting read to another value, or a bad one changed it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<std::string> values;
    for (size_t at = 1; at < size && values.size() < 16;) {
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data + at, 0, size - at));
        const size_t length = end ? static_cast<size_t>(end - (data + at)) : size - at;
        values.emplace_back(reinterpret_cast<const char *>(data + at), length);
        at += length + 1;
    }
    if (data[0] & 1)
        fuzz_sim(values);
    else
        fuzz_viewer(values);
    return 0;
}
