/*
 * Tells the user what is missing from a capture: recorded gaps go to standard output, damaged
 * stretches to standard error, and damage also changes the exit status. All of it comes from the
 * reader, whose damage list has to be filled by reading before the warnings and the status mean
 * anything.
 */
#include "decode/capture_notes.h"

#include <cstdio>

namespace {

// Past these, the rest is counted, not listed.
constexpr size_t damage_listed = 20;

} // namespace

void say_capture_gaps(const capture_reader &reader) {
    if (reader.gaps.count > 0)
        std::printf("Recorded with gaps: %s\n",
                    gaps_said(reader.gaps, reader.interval_ns).c_str());
}

// Reading resumes at d.at + d.lost: 500 samples lost at 1000 resume at 1500.
void warn_of_damage(const capture_reader &reader) {
    const double interval_s = reader.interval_ns * 1e-9;
    for (size_t i = 0; i < reader.damage.size() && i < damage_listed; ++i) {
        const capture_damage &d = reader.damage[i];
        std::fprintf(stderr,
                     "Warning: %s is damaged at sample %lld: %lld samples (%.6f s) were lost, "
                     "and it was read on from sample %lld\n",
                     reader.path.c_str(), static_cast<long long>(d.at),
                     static_cast<long long>(d.lost), d.lost * interval_s,
                     static_cast<long long>(d.at + d.lost));
    }
    // A single stretch is its own total. With 25, the first 20 are listed and this line still
    // counts 25.
    if (reader.damage.size() > 1) {
        const int64_t lost = capture_samples_lost(reader);
        std::fprintf(stderr,
                     "Warning: %s is damaged in %zu places%s: %lld samples (%.6f s) were lost in "
                     "all\n",
                     reader.path.c_str(), reader.damage.size(),
                     reader.damage.size() > damage_listed ? " (the first listed above)" : "",
                     static_cast<long long>(lost), lost * interval_s);
    }
}

// Damage replaces whatever status was passed in, so the decoder returns its no-field status
// without calling this.
int decoded_status(const capture_reader &reader, int decoded) {
    return reader.damage.empty() ? decoded : exit_decoded_damaged;
}
