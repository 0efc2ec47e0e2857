#include "app/every_field.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/block.h"
#include "acquisition/capture.h"
#include "acquisition/stream.h"
#include "app/events.h"
#include "app/no_picture.h"
#include "app/settings.h"
#include "video/display.h"
#include "video/field_stream.h"

namespace {

// Samples kept beyond a field's span: the values of a poll or two, which arrive before the
// lock completes a field among them; at least a block's worth, for the word when no field comes.
constexpr int32_t stream_chunk_samples = std::max(1 << 18, streaming_block_samples);

struct every_field_state {
    int16_t unit_handle;
    int32_t sample_interval_ns;
    SDL_Surface *screen;
    field_stream stream;
    status_line *status;
    bool shown = false; // a field since the last look
    no_picture_watch watch;
    // The word when no field comes: the stream's latest block, and a tolerant lock of its own
    // to describe it (the viewer's may be following the stream).
    std::vector<int16_t> latest;
    std::unique_ptr<tolerant_lock> probe;
};

// Says when no field has come for 2 s what the last block's worth of the stream looks like.
void watch_stream(every_field_state *s) {
    const bool shown = s->shown;
    s->shown = false;
    if (!no_picture_due(&s->watch, SDL_GetTicks(), shown) ||
        !latest_values(s->stream, streaming_block_samples, s->latest.data()))
        return;
    tell_no_picture(&s->watch,
                    describe_signal(settings.lock, s->probe.get(), s->latest.data(),
                                    streaming_block_samples, s->sample_interval_ns));
}

// A field is complete: the driver is polled first, so that the whole of its overview buffer is
// free for the time the window's update takes.
void show(every_field_state *s, int32_t parity) {
    poll_stream(s->unit_handle);
    drawScreen(s->screen, s->stream.frame_surface, parity);
    status_field_shown(s->status);
    s->shown = true;
}

// What was queued by the last poll, field by field; what the polls before each field's drawing
// add waits for the next pass, so that a decoder that cannot keep up still lets events through.
// False when the field image could not be locked.
bool decode_queued(every_field_state *s, int32_t align_counter) {
    int64_t left = queued_count();
    while (left > 0) {
        int32_t count = 0;
        bool after_gap = false;
        const int16_t *values = queued_values(&count, &after_gap);
        if (after_gap) // no field is pieced together across values the driver lost
            restart_field_stream(&s->stream);
        if (count == 0)
            return true;
        count = static_cast<int32_t>(std::min<int64_t>(count, left));
        bool ended = false;
        locked_field field;
        const int32_t taken =
            feed_field_stream(&s->stream, values, count, align_counter, &ended, &field);
        if (taken == lock_draw_failed)
            return false;
        take_queued(taken);
        if (ended && field.parity != -1)
            show(s, field.parity);
        left -= taken;
    }
    return true;
}

} // namespace

bool run_every_field(int16_t unit_handle, int32_t sample_interval_ns, SDL_Surface *screen,
                     SDL_Surface *frame_surface, const int32_t *histogram, lock_state *lock,
                     picture_state *picture, status_line *status) {
    every_field_state s;
    s.unit_handle = unit_handle;
    s.sample_interval_ns = sample_interval_ns;
    s.screen = screen;
    s.status = status;
    s.watch = {SDL_GetTicks(), false};
    s.latest.resize(streaming_block_samples);
    s.probe = std::make_unique<tolerant_lock>();
    start_field_stream(&s.stream, lock, is_lock_picture(*picture) ? nullptr : picture,
                       frame_surface, stream_chunk_samples);
    // The window's first update is its slowest: made before the run starts, it costs no samples.
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    bool done = false, drawn = true;
    int32_t align_counter = 0;
    start_continuous_stream(unit_handle, sample_interval_ns);
    start_status(status);
    while (!done && drawn) {
        poll_stream(unit_handle);
        drawn = decode_queued(&s, align_counter);
        watch_stream(&s);
        drain_events(&done, &align_counter, histogram, lock);
        if (settings.status)
            status_tick(status, stream_values_lost(), lock_slicing_level(*lock),
                        lock_levels(*lock).grey);
        std::this_thread::yield();
    }
    ps2000_stop(unit_handle);
    if (drawn && settings.status)
        status_end(status, stream_values_lost(), lock_slicing_level(*lock), lock_levels(*lock).grey);
    return drawn;
}
