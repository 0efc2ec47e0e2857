/*
 * Carries one capture from its creation through each delivery to its end. start_recording resets
 * the counts and opens the writer, record_values appends until the goal or a failed write, and
 * finish_recording closes or discards the result. A failed write is remembered in the recording,
 * so later deliveries are counted but not written. why_not_a_replacement only judges; discarding
 * is left to its caller.
 */
#include "record/recording.h"

#include <algorithm>
#include <cstdio>

#include "acquisition/block.h"

bool start_recording(recording *r, const std::string &path, int32_t interval_ns, bool replace,
                     std::string *error) {
    // wanted is not reset here: a goal set before the call holds, and one left from an earlier
    // recording would too.
    r->interval_ns = interval_ns;
    r->values_delivered = r->values_lost = 0;
    r->write_failed = false;
    r->write_error.clear();
    r->open = open_capture(path, static_cast<uint32_t>(interval_ns), replace, &r->writer, error);
    return r->open;
}

void record_values(recording *r, const int16_t *values, uint32_t count, int64_t lost_before) {
    if (lost_before > 0) {
        r->values_lost += lost_before;
        // The gap is noted before the write, while the writer's count still stands at the sample
        // it precedes. Past the goal no sample follows, so the loss is only counted.
        if (r->open && !r->write_failed && r->writer.written < r->wanted)
            note_capture_gap(&r->writer, lost_before);
    }
    // Counted in full even when nothing is written below, because ntscope-record feeds these
    // totals into its clock estimate of the next loss.
    r->values_delivered += count;
    if (!r->open || r->write_failed || r->writer.written >= r->wanted)
        return;
    // With 1000 wanted and 900 written, a delivery of 256 is cut to 100. The return above keeps
    // room at 1 or more, and the minimum never exceeds count, so it fits 32 bits.
    const int64_t room = r->wanted - r->writer.written;
    const uint32_t kept = static_cast<uint32_t>(std::min<int64_t>(count, room));
    if (!write_capture(&r->writer, values, kept, &r->write_error))
        r->write_failed = true;
}

int64_t recorded_samples(const recording &r) { return r.writer.written; }

double recorded_seconds(const recording &r) { return r.writer.written * (r.interval_ns * 1e-9); }

std::string recording_holds(const recording &r) {
    char text[160];
    std::snprintf(text, sizeof text, "%.3f s (%lld samples, one every %d ns)", recorded_seconds(r),
                  static_cast<long long>(r.writer.written), r.interval_ns);
    return text;
}

std::string why_not_a_replacement(const recording &r, streaming_end end,
                                  const std::string &ended_by) {
    char text[256];
    // A failed write or a stall rules out the replacement however many samples were written, so
    // both are tested before the count.
    if (r.write_failed) {
        std::snprintf(text, sizeof text, "%s: the recording ends there, incomplete",
                      r.write_error.c_str());
        return text;
    }
    if (end == streaming_stalled) {
        std::snprintf(text, sizeof text,
                      "the oscilloscope delivered no samples for %.3g s: the recording is "
                      "incomplete",
                      no_samples_limit_s(r.interval_ns));
        return text;
    }
    // A goal that was reached suffices even when shorter than a block; a recording stopped early
    // must hold a whole block.
    if (end == streaming_complete || r.writer.written >= streaming_block_samples)
        return "";
    std::snprintf(text, sizeof text,
                  "%s ended the recording after %lld samples, fewer than the %d of the block "
                  "the decoder needs",
                  ended_by.c_str(), static_cast<long long>(r.writer.written),
                  streaming_block_samples);
    return text;
}

bool finish_recording(recording *r, streaming_end end, const std::string &ended_by) {
    if (!r->open)
        return false;
    // Cleared first, so that a second call returns false without touching the writer and
    // record_values writes nothing more to it.
    r->open = false;
    const std::string &out = r->writer.path;
    const char *unkept = r->writer.output.replacing ? "is left as it was" : "was not made";
    if (r->writer.written == 0) {
        discard_capture(&r->writer);
        std::fprintf(stderr, "ntscope: %s: nothing was recorded, and %s %s\n",
                     r->write_failed ? r->write_error.c_str() : out.c_str(), out.c_str(), unkept);
        return false;
    }
    // A new file skips this test: a short or stalled recording displaces nothing, so it is kept.
    if (r->writer.output.replacing) {
        const std::string why = why_not_a_replacement(*r, end, ended_by);
        if (!why.empty()) {
            discard_capture(&r->writer);
            std::fprintf(stderr,
                         "ntscope: %s: %s is left as it was, and the %s recorded were not kept\n",
                         why.c_str(), out.c_str(), recording_holds(*r).c_str());
            return false;
        }
    }
    std::string error;
    // Closed even after a failed write, so that what fit can still become a complete file.
    const bool closed = close_capture(&r->writer, &error);
    if (!closed && !r->write_failed) {
        std::fprintf(stderr, "ntscope: %s\n", error.c_str());
        return false;
    }
    if (r->write_failed) {
        const std::string incomplete = closed ? "" : ", though it could not be completed: " + error;
        std::fprintf(stderr,
                     "ntscope: %s: the recording ended there, and %s holds the %s written%s\n",
                     r->write_error.c_str(), out.c_str(), recording_holds(*r).c_str(),
                     incomplete.c_str());
        // Only a new file gets here, since a replacement with a failed write was discarded above.
        return closed;
    }
    if (r->writer.gaps.count > 0)
        std::fprintf(stderr,
                     "Warning: the oscilloscope's buffer overflowed: values were lost, and %s "
                     "has gaps: %s (by the clock; its comment keeps them)\n",
                     out.c_str(),
                     gaps_said(r->writer.gaps, static_cast<uint32_t>(r->interval_ns)).c_str());
    // A stalled scope has been said already.
    if (end == streaming_stopped)
        std::fprintf(stderr, "%s ended the recording: ", ended_by.c_str());
    std::fprintf(stderr, "Recorded %s to %s\n", recording_holds(*r).c_str(), out.c_str());
    return true;
}
