/*
 * Explains on stderr why no picture comes: a block of samples is run through a tolerant lock, and
 * the lock's report is matched against known troubles, the first that fits giving the text.
 * watch_fields does the whole round; no_picture_due and tell_no_picture can also be called around
 * a describe_signal of the caller's own. The watch carries the state between calls, so that a
 * quiet stretch is reported once and a new field arms it again.
 */
#include "app/no_picture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The stretch without a field after which the viewer says why.
constexpr int64_t quiet_ms = 2000;
// A count of 32767 stands for 5000 mV, so flat_span's 512 counts are about 78 mV.
constexpr double millivolts_per_count = 5000.0 / 32767;
// Samples that span less than two converter steps carry no signal.
constexpr int32_t flat_span = 2 * 256;
// The top is 127 * 256, the highest whole step that fits in 16 bits.
constexpr int32_t converter_bottom = -32768, converter_top = 32512;
// Fewer line syncs than this in a block are no composite signal.
constexpr int64_t fewest_line_syncs = 100;

// The coarsest sample interval at which a lock tells the pulses apart: the 4.7 µs line sync
// then spans at least one sample, the 2.3 µs equalising pulse at most one.
constexpr int32_t coarsest_interval_ns = 3000;

std::string millivolts(int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f mV", value * millivolts_per_count);
    return text;
}

// Whether the samples turned upside down hold fields for the tolerant lock: an input wired the
// wrong way round, its sync pulses on top. The lock's state is as before afterwards.
bool fields_when_inverted(tolerant_lock *lock, const int16_t *samples, int32_t count,
                          int32_t sample_interval_ns) {
    // Both statics are shared between calls, so two threads must not be in here at once.
    static std::vector<int16_t> inverted;
    static tolerant_lock kept;
    inverted.resize(static_cast<size_t>(std::max(count, 0)));
    // The cap is for -32768, whose negative, 32768, does not fit in an int16_t.
    for (int32_t k = 0; k < count; ++k)
        inverted[static_cast<size_t>(k)] =
            static_cast<int16_t>(std::min(32767, -static_cast<int32_t>(samples[k])));
    kept = *lock;
    tolerant_start(lock, sample_interval_ns);
    tolerant_measure(lock, inverted.data(), count);
    tolerant_field field;
    int32_t fed = 0;
    // A feed may stop before the end of what it is given, so the rest is offered again until the
    // block is used up.
    while (fed < count)
        fed += tolerant_feed(lock, nullptr, inverted.data() + fed, count - fed, 0, &field);
    // Read before the lock is put back, which overwrites the report.
    const bool found = lock->report.fields > 0;
    *lock = kept;
    return found;
}

} // namespace

std::string describe_signal(lock_kind lock_in_use, tolerant_lock *lock, const int16_t *samples,
                            int32_t count, int32_t sample_interval_ns) {
    // The restart drops whatever the lock was following, so callers pass one they can spare. It
    // also keeps earlier samples out of the report.
    tolerant_start(lock, sample_interval_ns);
    tolerant_measure(lock, samples, count);
    tolerant_field field;
    int32_t fed = 0;
    while (fed < count)
        fed += tolerant_feed(lock, nullptr, samples + fed, count - fed, 0, &field);
    // A copy, so that the tests below keep these figures while the inverted try uses the same
    // lock.
    const tolerant_signal_report r = lock->report;

    const bool clipped = r.lowest == converter_bottom || r.highest >= converter_top;
    const std::string tolerant_may_hold =
        lock_in_use == lock_exact ? "; NTSCOPE_LOCK=tolerant may hold it" : "";
    // Tested first, since a flat input has no line syncs either and would be called a
    // non-composite signal further down. Samples from 100 to 600 span 500 counts and stop here; a
    // span of 512 goes on.
    if (r.highest - r.lowest < flat_span)
        return "no signal: every sample lies between " + millivolts(r.lowest) + " and " +
               millivolts(r.highest) + "; check the cable and that the source is on";
    // Comes before the sync count, because sampling this coarse can hide the syncs of a good
    // signal.
    if (r.fields == 0 && sample_interval_ns > coarsest_interval_ns) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "at %d ns a sample the 4.7 µs line sync spans less than a sample and no "
                      "lock can find the fields: sample at %d ns or finer",
                      sample_interval_ns, coarsest_interval_ns);
        return text;
    }
    // The inverted try decodes the whole block a second time, so it comes last in the condition.
    // The highest sample is quoted because the sync tips of an inverted signal lie there.
    if (r.fields == 0 && !clipped &&
        fields_when_inverted(lock, samples, count, sample_interval_ns))
        return "the signal is inverted, its sync pulses on top (up to " + millivolts(r.highest) +
               "): the input is wired the wrong way round; turn it the right way up at the "
               "source or the cable";
    if (r.line_syncs < fewest_line_syncs)
        return std::string("no line syncs: not a composite video signal") +
               (clipped ? ", or one clipped at the converter's end (beyond ±5 V: too much offset "
                          "or gain)"
                        : "") +
               tolerant_may_hold;
    // At least 100 line syncs were found by this point.
    if (r.vertical_intervals == 0)
        return "line syncs but no vertical interval: the source sends no vertical sync";
    if (r.fields > 0 && lock_in_use == lock_tolerant)
        return "fields only now and then: the signal is at the edge of what the lock holds";
    // Reached only when the lock in use is not the tolerant one, which has just found fields in
    // the same samples.
    if (r.fields > 0)
        return "fields cut short by glitches at the slicing level (noise, hum or an offset "
               "against the level calibrated at start-up); the tolerant lock finds fields in it: "
               "run with NTSCOPE_LOCK=tolerant";
    // What remains has line syncs and vertical intervals, yet not one field between them.
    std::string what = "no whole field: vertical intervals that are not 262.5 lines apart (not a "
                       "525-line signal: a 625-line one?), or fields cut short by noise";
    if (clipped)
        what += "; samples are clipped at the converter's end (beyond ±5 V)";
    return what + tolerant_may_hold;
}

// Needs calling throughout the run, as a field counts from the call that reports it. With the last
// field at 10000 ms the word is due from 12000; if it was said and a field comes at 15300, the
// message gives 5.3 s.
bool no_picture_due(no_picture_watch *watch, int64_t now_ms, bool field_found) {
    if (field_found) {
        if (watch->said)
            std::fprintf(stderr, "Picture again: fields found after %.1f s without\n",
                         static_cast<double>(now_ms - watch->last_field_ms) / 1000);
        watch->said = false;
        watch->word.clear();
        watch->last_field_ms = now_ms;
        return false;
    }
    return !watch->said && now_ms - watch->last_field_ms >= quiet_ms;
}

// Setting said keeps no_picture_due false until a field is found.
void tell_no_picture(no_picture_watch *watch, const std::string &description) {
    std::fprintf(stderr, "No picture for 2 s: %s\n", description.c_str());
    watch->said = true;
    watch->word = description;
}

void watch_fields(no_picture_watch *watch, int64_t now_ms, bool field_found,
                  lock_kind lock_in_use, tolerant_lock *lock, const int16_t *samples,
                  int32_t count, int32_t sample_interval_ns) {
    // The description is made only when due, so on other calls the lock and the samples are left
    // alone.
    if (no_picture_due(watch, now_ms, field_found))
        tell_no_picture(watch,
                        describe_signal(lock_in_use, lock, samples, count, sample_interval_ns));
}
