/*
 * Keeps the ring of recent samples in step with a lock that may take fewer values than it is
 * offered. Each value enters the ring and the measurement once, before the lock is fed it, so a
 * completed field's samples are there to draw its picture from. A stream position is origin plus
 * the lock's own position, and a restart moves origin to the ring's end.
 */
#include "video/field_stream.h"

#include <algorithm>

#include "video/field_pictures.h"

namespace {

int64_t lock_position(const lock_state &lock) {
    switch (lock.kind) {
    case lock_tolerant:
        return lock.tolerant.position;
    case lock_exact:
        break;
    }
    return lock.exact.position;
}

} // namespace

void start_field_stream(field_stream *stream, lock_state *lock, picture_state *picture,
                        SDL_Surface *frame_surface, int32_t keep_samples) {
    stream->lock = lock;
    stream->picture = picture;
    stream->frame_surface = frame_surface;
    stream->interval_ns = std::max(lock->interval_ns, 1);
    start_sample_ring(&stream->recent,
                      int64_t{field_span_samples(stream->interval_ns)} + std::max(keep_samples, 0));
    stream->origin = 0;
    restart_lock(lock);
}

void restart_field_stream(field_stream *stream) {
    restart_lock(stream->lock);
    stream->origin = stream->recent.end;
}

int32_t feed_field_stream(field_stream *stream, const int16_t *values, int32_t count,
                          int32_t options, bool *ended, locked_field *field) {
    *ended = false;
    // The values offered before are the first `kept`: they are in the ring, and measured.
    const int64_t first = stream->origin + lock_position(*stream->lock);
    // With the ring's end at 1000 and the lock at 900, an offer of 300 values has 100 kept and 200
    // new.
    const int32_t kept =
        static_cast<int32_t>(std::clamp<int64_t>(stream->recent.end - first, 0, count));
    if (kept < count) {
        const int64_t size = ring_size(stream->recent);
        // No single append is longer than the ring, however many values are offered.
        for (int32_t k = kept; k < count;) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - k, size));
            append_samples(&stream->recent, values + k, n);
            k += n;
        }
        measure_lock(stream->lock, values + kept, count - kept);
        follow_picture_levels(stream->lock);
    }
    const int32_t taken =
        feed_lock(stream->lock, stream->frame_surface, values, count, options, ended, field);
    if (taken < 0 || !*ended)
        return taken;
    // A parity of −1 marks a field too short to be whole: it is handed back without a picture
    // drawn.
    if (field->parity != -1 && stream->picture &&
        !draw_stream_field(stream->picture, stream->frame_surface, stream->recent,
                           stream->origin, *field, options, stream->picture->interval_ns,
                           &stream->segment))
        return lock_draw_failed;
    // Shifted only after the drawing, because draw_stream_field adds origin itself and would
    // otherwise count it twice.
    field->at += stream->origin;
    return taken;
}

bool latest_values(const field_stream &stream, int32_t count, int16_t *out) {
    const int64_t end = stream.recent.end;
    if (end < count || count > ring_size(stream.recent))
        return false;
    copy_ring_samples(stream.recent, end - count, end, out);
    return true;
}
