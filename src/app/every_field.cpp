#include "app/every_field.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "acquisition/block.h"
#include "acquisition/capture.h"
#include "acquisition/scope.h"
#include "acquisition/stream.h"
#include "acquisition/streaming.h"
#include "app/events.h"
#include "app/no_picture.h"
#include "app/settings.h"
#include "base/standard.h"
#include "base/stop_signals.h"
#include "pipeline/pipeline.h"
#include "record/recording.h"

namespace {

// Samples kept beyond a field's span: at least a block's worth, for the word when no field comes.
constexpr int32_t stream_chunk_samples = std::max(1 << 18, streaming_block_samples);

// How long the loop waits for values before it looks at the keys and the clock again.
constexpr auto longest_wait_for_values = std::chrono::milliseconds(10);

struct every_field_state {
    int32_t sample_interval_ns;
    pipeline *p;
    stream_capture *capture;
    int64_t samples_per_field; // at the streamed interval
    int64_t fields_at_last_look = 0;
    no_picture_watch watch;
    // The word when no field comes: the stream's latest block, and a tolerant lock of its own
    // to describe it (the viewer's may be following the stream).
    std::vector<int16_t> latest;
    std::unique_ptr<tolerant_lock> probe;
    // NTSCOPE_RECORD: every value of the run, the values the driver lost said as gaps.
    recording rec;
};

// A chunk of the run's values to the recording when one is made. A disk that fills ends the
// recording there, complete with what fit, while the window goes on.
void record_chunk(every_field_state *s, const stream_chunk &chunk) {
    if (!s->rec.open)
        return;
    record_values(&s->rec, chunk.values, static_cast<uint32_t>(chunk.count), chunk.lost_before);
    if (s->rec.write_failed)
        finish_recording(&s->rec, streaming_stopped, "The full disk");
}

// The run is over and its thread ended: what is still queued goes to the recording, which is
// then ended as `end` says.
void end_recording(every_field_state *s, streaming_end end, const std::string &ended_by) {
    if (!s->rec.open)
        return;
    while (const stream_chunk *chunk = next_stream_chunk(s->capture, std::chrono::milliseconds(0))) {
        record_chunk(s, *chunk);
        take_stream_chunk(s->capture);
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

// The chunk's values through the pipeline, field by field. A field is drawn only while less
// than a field's values wait behind it: otherwise the next one is complete already, and drawing
// this one would only put it off; the field left undrawn is one the status line counts missed.
every_field_end decode_chunk(every_field_state *s, const stream_chunk &chunk) {
    window_sink &window = s->p->sinks->window;
    bool after_gap = chunk.lost_before > 0;
    int32_t at = 0;
    pipeline_result result;
    while (at < chunk.count || after_gap) {
        const int64_t behind = stream_values_waiting(s->capture) + (chunk.count - at);
        window.on = behind < s->samples_per_field;
        const int32_t taken = pipeline_feed(s->p, chunk.values + at, chunk.count - at, after_gap,
                                            &result);
        window.on = true;
        after_gap = false;
        if (taken < 0)
            return every_field_end::field_image_failed;
        if (taken == 0)
            break;
        at += taken;
    }
    return every_field_end::running;
}

// The run's fields as it ends: those the decoder completed, shown and left undrawn, beside the
// values the driver lost; the status line's missed fields count both those left undrawn and
// those the signal sent where values were lost or no field was found.
void tell_fields(const pipeline &p, const status_line &status, int64_t values_lost) {
    std::fprintf(stderr,
                 "Fields: %lld completed, %lld shown, %lld left undrawn while the window fell "
                 "behind; %lld samples lost by the driver\n",
                 static_cast<long long>(p.counts.fields), static_cast<long long>(status.shown),
                 static_cast<long long>(p.counts.fields - status.shown),
                 static_cast<long long>(values_lost));
}

// Every chunk of the driver's values passes here, in the order they were sampled, as the loop
// receives it: the one place where the run's values arrive (chunk.lost_before: the driver lost
// that many right before them).
every_field_end values_arrived(every_field_state *s, const stream_chunk &chunk) {
    record_chunk(s, chunk);
    return decode_chunk(s, chunk);
}

} // namespace

every_field_end run_every_field(int16_t unit_handle, int32_t sample_interval_ns, pipeline *p,
                                const int32_t *histogram, status_line *status) {
    static stream_capture capture;
    every_field_state s;
    s.sample_interval_ns = sample_interval_ns;
    s.p = p;
    s.capture = &capture;
    s.samples_per_field = static_cast<int64_t>(
        1e9 / ntsc_m.field_rate_hz / streamed_interval_ns(sample_interval_ns));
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
    start_stream_capture(&capture, unit_handle, sample_interval_ns);
    start_status(status);
    const lock_state &lock = *p->lock;
    while (!done && end == every_field_end::running) {
        if (const stream_chunk *chunk = next_stream_chunk(&capture, longest_wait_for_values)) {
            end = values_arrived(&s, *chunk);
            take_stream_chunk(&capture);
        } else if (stream_stalled(&capture)) {
            end = every_field_end::no_samples;
        }
        if (end != every_field_end::running)
            break;
        watch_stream(&s);
        drain_events(&done, &p->align, histogram, p->lock);
        done = done || stop_signal() != 0;
        if (settings.status)
            status_tick(status, stream_values_lost(&capture), lock_slicing_level(lock),
                        lock_levels(lock).grey);
    }
    if (end == every_field_end::no_samples) {
        std::fprintf(stderr, "The oscilloscope delivered no samples for %.3g s\n",
                     no_samples_limit_s(sample_interval_ns));
        end_stream_capture(&capture);
        ps2000_close_unit(unit_handle);
        end_recording(&s, streaming_stalled, "");
        return end;
    }
    end_stream_capture(&capture);
    end_recording(&s, streaming_stopped,
                  stop_signal() != 0                    ? strsignal(stop_signal())
                  : end == every_field_end::running ? "Closing the window"
                                                    : "The field image's failure");
    if (end == every_field_end::running && settings.status) {
        status_end(status, stream_values_lost(&capture), lock_slicing_level(lock),
                   lock_levels(lock).grey);
        tell_fields(*p, *status, stream_values_lost(&capture));
    }
    return end == every_field_end::running ? every_field_end::closed : end;
}
