#include "app/field_rate.h"

#include <algorithm>
#include <thread>

#include "acquisition/capture.h"
#include "acquisition/stream.h"
#include "app/events.h"
#include "app/no_picture.h"
#include "app/settings.h"
#include "app/status.h"
#include "video/calibration.h"
#include "video/display.h"
#include "video/field_pictures.h"
#include "video/picture.h"
#include "video/stream_decoder.h"

namespace {

// Samples kept beyond a field's span: the values of a poll or two, which arrive before the
// lock completes a field among them.
constexpr int32_t stream_chunk_samples = 1 << 18;

struct field_rate_state {
    int16_t unit_handle;
    int32_t sample_interval_ns;
    SDL_Surface *screen, *frame_surface;
    tolerant_lock *lock;
    stream_decoder decoder;
    int64_t taken = 0;    // values of the stream decoded
    int64_t measured = 0; // values of the stream the tolerant lock has measured its levels on
    stream_history *history = nullptr; // for the pictures beside the lock's own
    bool shown = false;   // a field since the last look
    no_picture_watch watch;
};

// The stream's latest block's worth of values, for the word when no field comes.
int16_t recent[streaming_block_samples];
int64_t recent_written = 0;

void remember(const int16_t *values, int32_t count) {
    for (int32_t done = 0; done < count;) {
        const int64_t at = recent_written % streaming_block_samples;
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(count - done, streaming_block_samples - at));
        std::copy(values + done, values + done + n, recent + at);
        done += n;
        recent_written += n;
    }
}

// Says when no field has come for 2 s what the last block's worth of the stream looks like, to a
// tolerant lock of its own (the viewer's may be following the stream).
void watch_stream(field_rate_state *s) {
    const bool shown = s->shown;
    s->shown = false;
    if (!no_picture_due(&s->watch, SDL_GetTicks(), shown) ||
        recent_written < streaming_block_samples)
        return;
    static int16_t block[streaming_block_samples];
    static tolerant_lock probe;
    const int64_t at = recent_written % streaming_block_samples;
    std::copy(recent + at, recent + streaming_block_samples, block);
    std::copy(recent, recent + at, block + (streaming_block_samples - at));
    tell_no_picture(&s->watch, describe_signal(settings.lock, &probe, block,
                                               streaming_block_samples, s->sample_interval_ns));
}

// The stream's values as far as a lock has taken them; a field that ended among them is drawn
// again in the chosen picture before it is shown.
void keep_taken(field_rate_state *s, const int16_t *values, int32_t taken) {
    if (s->history)
        keep_samples(s->history, values, taken);
}

void redraw(field_rate_state *s, int64_t at, int32_t parity, int32_t align_counter) {
    if (s->history)
        redraw_field(s->history, s->frame_surface, at, parity, align_counter,
                     settings.lock == lock_tolerant);
}

// A field is complete: the driver is polled first, so that the whole of its overview buffer is
// free for the time the window's update takes.
void show(field_rate_state *s, int32_t parity) {
    poll_stream(s->unit_handle);
    drawScreen(s->screen, s->frame_surface, parity);
    status_field_shown();
    s->shown = true;
}

// Decodes values from the queue up to the next field's end, or all of them; returns how many.
int32_t decode_exact(field_rate_state *s, const int16_t *values, int32_t count,
                     int32_t align_counter) {
    bool ended = false;
    field_end end;
    const int32_t taken = stream_decode(&s->decoder, s->frame_surface, values, count,
                                        align_counter, &ended, &end);
    take_queued(taken);
    keep_taken(s, values, taken);
    if (ended && end.result != -1) {
        redraw(s, end.at, end.result, align_counter);
        show(s, end.result);
    }
    return taken;
}

int32_t decode_tolerant(field_rate_state *s, const int16_t *values, int32_t count,
                        int32_t align_counter) {
    // The lock measures each value once, before it is fed.
    if (s->measured < s->taken + count) {
        const int32_t fresh = static_cast<int32_t>(s->taken + count - s->measured);
        tolerant_measure(s->lock, values + count - fresh, fresh);
        tolerant_picture_levels(s->lock);
        s->measured = s->taken + count;
    }
    tolerant_field field;
    const int32_t taken =
        tolerant_feed(s->lock, s->frame_surface, values, count, align_counter, &field);
    take_queued(taken);
    keep_taken(s, values, taken);
    if (field.parity != -1) {
        redraw(s, s->lock->position - 1, field.parity, align_counter);
        show(s, field.parity);
    }
    return taken;
}

// What was queued by the last poll, field by field; what the polls before each field's drawing
// add waits for the next pass, so that a decoder that cannot keep up still lets events through.
void decode_queued(field_rate_state *s, int32_t align_counter) {
    int64_t left = queued_count();
    while (left > 0) {
        int32_t count = 0;
        bool after_gap = false;
        const int16_t *values = queued_values(&count, &after_gap);
        if (after_gap) {
            // No field is pieced together across values the driver lost.
            start_stream_decoder(&s->decoder);
            tolerant_start(s->lock, s->sample_interval_ns);
            if (s->history)
                start_stream_history(s->history, s->sample_interval_ns, stream_chunk_samples);
        }
        if (count == 0)
            return;
        count = static_cast<int32_t>(std::min<int64_t>(count, left));
        // Kept before they are decoded: a poll while a field is shown may move the queue.
        remember(values, count);
        const int32_t taken = settings.lock == lock_tolerant
                                  ? decode_tolerant(s, values, count, align_counter)
                                  : decode_exact(s, values, count, align_counter);
        recent_written -= count - taken; // those come again
        s->taken += taken;
        left -= taken;
    }
}

} // namespace

void run_every_field(int16_t unit_handle, int32_t sample_interval_ns, SDL_Surface *screen,
                     SDL_Surface *frame_surface, const int32_t *histogram, tolerant_lock *lock) {
    field_rate_state s{unit_handle, sample_interval_ns, screen, frame_surface, lock, {}, 0, 0,
                       nullptr, false, {SDL_GetTicks(), false}};
    start_stream_decoder(&s.decoder);
    static stream_history history;
    if (picture_choice != picture_mode::samples || chroma_choice != chroma_mode::keep) {
        start_stream_history(&history, sample_interval_ns, stream_chunk_samples);
        s.history = &history;
    }
    // The window's first update is its slowest: made before the run starts, it costs no samples.
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    bool done = false;
    int32_t align_counter = 0;
    start_continuous_stream(unit_handle, sample_interval_ns);
    start_status();
    while (!done) {
        poll_stream(unit_handle);
        decode_queued(&s, align_counter);
        watch_stream(&s);
        drain_events(&done, &align_counter, histogram);
        if (settings.status)
            status_tick(stream_values_lost(),
                        settings.lock == lock_tolerant ? lock->slicing : treshold);
        std::this_thread::yield();
    }
    ps2000_stop(unit_handle);
    if (settings.status)
        status_end(stream_values_lost(), settings.lock == lock_tolerant ? lock->slicing : treshold);
}
