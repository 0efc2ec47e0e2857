#include "app/every_field.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/block.h"
#include "acquisition/capture.h"
#include "acquisition/scope.h"
#include "acquisition/stream.h"
#include "acquisition/streaming.h"
#include "app/events.h"
#include "app/no_picture.h"
#include "app/settings.h"
#include "base/stop_signals.h"
#include "pipeline/pipeline.h"
#include "record/recording.h"

namespace {

// Samples kept beyond a field's span: the values of a poll or two, which arrive before the
// lock completes a field among them; at least a block's worth, for the word when no field comes.
constexpr int32_t stream_chunk_samples = std::max(1 << 18, streaming_block_samples);

struct every_field_state {
    int16_t unit_handle;
    int32_t sample_interval_ns;
    pipeline *p;
    int64_t fields_at_last_look = 0;
    no_picture_watch watch;
    // The word when no field comes: the stream's latest block, and a tolerant lock of its own
    // to describe it (the viewer's may be following the stream).
    std::vector<int16_t> latest;
    std::unique_ptr<tolerant_lock> probe;
    // NTSCOPE_RECORD: every value taken off the queue, and the values lost in a gap said but
    // not yet followed by a value taken.
    recording rec;
    int64_t lost_unrecorded = 0;
};

// The values taken off the queue, to the recording when one is made. A disk that fills ends
// the recording there, complete with what fit, while the window goes on.
void record_taken(every_field_state *s, const int16_t *values, int32_t taken, bool after_gap) {
    if (!s->rec.open)
        return;
    if (after_gap)
        s->lost_unrecorded += lost_before_queued();
    if (taken <= 0)
        return;
    record_values(&s->rec, values, static_cast<uint32_t>(taken), s->lost_unrecorded);
    s->lost_unrecorded = 0;
    if (s->rec.write_failed)
        finish_recording(&s->rec, streaming_stopped, "The full disk");
}

// The run is over: what is still queued goes to the recording, which is then ended as `end`
// says.
void end_recording(every_field_state *s, streaming_end end, const std::string &ended_by) {
    if (!s->rec.open)
        return;
    while (queued_count() > 0) {
        int32_t count = 0;
        bool after_gap = false;
        const int16_t *values = queued_values(&count, &after_gap);
        record_taken(s, values, count, after_gap);
        take_queued(count);
    }
    finish_recording(&s->rec, end, ended_by);
}

// Says when no field has come for 2 s what the last block's worth of the stream looks like.
void watch_stream(every_field_state *s) {
    const bool shown = s->p->counts.fields != s->fields_at_last_look;
    s->fields_at_last_look = s->p->counts.fields;
    if (!no_picture_due(&s->watch, SDL_GetTicks(), shown) ||
        !latest_values(s->p->stream, streaming_block_samples, s->latest.data()))
        return;
    tell_no_picture(&s->watch,
                    describe_signal(settings.lock, s->probe.get(), s->latest.data(),
                                    streaming_block_samples, s->sample_interval_ns));
}

// What was queued by the last poll, field by field; what the polls after each field's drawing
// add waits for the next pass, so that a decoder that cannot keep up still lets events through.
// Ends the run when the field image could not be locked or the unit stopped delivering.
every_field_end decode_queued(every_field_state *s) {
    int64_t left = queued_count();
    pipeline_result result;
    while (left > 0) {
        int32_t count = 0;
        bool after_gap = false;
        const int16_t *values = queued_values(&count, &after_gap);
        count = static_cast<int32_t>(std::min<int64_t>(count, left));
        const int32_t fields = result.fields;
        const int32_t taken = pipeline_feed(s->p, values, count, after_gap, &result);
        record_taken(s, values, taken, after_gap);
        if (taken < 0)
            return every_field_end::field_image_failed;
        if (taken == 0)
            return every_field_end::running;
        take_queued(taken);
        // A field was shown: the driver is polled at once, so that the whole of its overview
        // buffer is free again for the time the next field's decode and update take.
        if (result.fields != fields && !poll_stream(s->unit_handle))
            return every_field_end::no_samples;
        left -= taken;
    }
    return every_field_end::running;
}

} // namespace

every_field_end run_every_field(int16_t unit_handle, int32_t sample_interval_ns, pipeline *p,
                                const int32_t *histogram, status_line *status) {
    every_field_state s;
    s.unit_handle = unit_handle;
    s.sample_interval_ns = sample_interval_ns;
    s.p = p;
    s.watch = {SDL_GetTicks(), false, ""};
    s.latest.resize(streaming_block_samples);
    s.probe = std::make_unique<tolerant_lock>();
    status->watch = &s.watch;
    status->rec = &s.rec;
    std::string error;
    if (!settings.record.empty() &&
        !start_recording(&s.rec, settings.record, streamed_interval_ns(sample_interval_ns),
                         settings.record_force, &error)) {
        std::fprintf(stderr, "ntscope: %s\n", error.c_str());
        close_oscilloscope(unit_handle);
        return every_field_end::recording_failed;
    }
    // Ctrl-C, SIGTERM and SIGHUP end a recording as closing the window does.
    if (s.rec.open)
        catch_stop_signals();
    start_pipeline_stream(p, stream_chunk_samples, false);
    // The window's first update is its slowest: made before the run starts, it costs no samples.
    SDL_UpdateRect(p->sinks->window.screen, 0, 0, 0, 0);
    bool done = false;
    every_field_end end = every_field_end::running;
    p->align = 0;
    start_continuous_stream(unit_handle, sample_interval_ns);
    start_status(status);
    const lock_state &lock = *p->lock;
    while (!done && end == every_field_end::running) {
        end = poll_stream(unit_handle) ? decode_queued(&s) : every_field_end::no_samples;
        if (end != every_field_end::running)
            break;
        watch_stream(&s);
        drain_events(&done, &p->align, histogram, p->lock);
        done = done || stop_signal() != 0;
        if (settings.status)
            status_tick(status, stream_values_lost(), lock_slicing_level(lock),
                        lock_levels(lock).grey);
        std::this_thread::yield();
    }
    if (end == every_field_end::no_samples) {
        end_recording(&s, streaming_stalled, "");
        return end; // the unit is stopped and closed already
    }
    ps2000_stop(unit_handle);
    end_recording(&s, streaming_stopped,
                  stop_signal() != 0                    ? strsignal(stop_signal())
                  : end == every_field_end::running ? "Closing the window"
                                                    : "The field image's failure");
    if (end == every_field_end::running && settings.status)
        status_end(status, stream_values_lost(), lock_slicing_level(lock), lock_levels(lock).grey);
    return end == every_field_end::running ? every_field_end::closed : end;
}
