#include "pipeline/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/progress.h"
#include "video/block_decode.h"
#include "video/field_pictures.h"

namespace {

// Whether the field just drawn is a whole picture, shown on both rows of each line: the lock's
// own picture of a non-interlaced source's field where the lock doubles it (the tolerant lock),
// or the picture drawn over it where that does (fit, with either lock).
bool whole_picture(const pipeline &p) {
    return lock_doubles_lines(*p.lock) ||
           (!is_lock_picture(*p.picture) && picture_doubles_lines(*p.picture));
}

bool hand_on(pipeline *p, int32_t parity, int64_t slot, pipeline_result *result) {
    ++p->counts.fields;
    const bool whole = whole_picture(*p);
    const double fields_a_second = whole ? lock_field_rate(*p->lock) : 0;
    if (!field_to_sinks(p->sinks, {parity, p->counts.fields, slot, whole, fields_a_second},
                        &result->error))
        return false;
    result->parity = parity;
    ++result->fields;
    return true;
}

} // namespace

void start_pipeline(pipeline *p, lock_state *lock, picture_state *picture,
                    SDL_Surface *field_image, field_sinks *sinks) {
    p->lock = lock;
    p->picture = picture;
    p->field_image = field_image;
    p->sinks = sinks;
    p->counts = pipeline_counts();
}

bool pipeline_block(pipeline *p, const int16_t *block, int32_t count, pipeline_result *result) {
    *result = pipeline_result();
    const int32_t parity =
        decode_block(p->lock, p->picture, p->field_image, block, count, p->align);
    if (parity == lock_draw_failed) {
        result->image_failed = true;
        return false;
    }
    return parity == -1 || hand_on(p, parity, p->counts.fields, result);
}

void start_pipeline_stream(pipeline *p, int32_t keep_samples, bool keep_time) {
    p->keep_time = keep_time;
    start_field_slots(&p->slots, static_cast<uint32_t>(p->lock->interval_ns));
    window_sink &window = p->sinks->window;
    // Pixel pairs begin at even places of the field image's memory only where its rows do.
    const bool end_only = window.on && window.off_screen && window.end_only && !window.shown &&
                          !p->sinks->frames.on && !p->sinks->video.on &&
                          p->lock->kind == lock_exact && is_lock_picture(*p->picture) &&
                          window.field_image == p->field_image &&
                          (p->field_image->pitch / 4) % 2 == 0;
    p->last.on = false;
    window.woven_by_pipeline = end_only;
    if (end_only)
        start_last_fields(&p->last, p->field_image, window.screen);
    // The fields waiting to be drawn keep their samples in the ring: the last two and the one
    // under way.
    const int32_t waiting_samples =
        end_only ? 3 * field_span_samples(std::max(p->lock->interval_ns, 1)) : 0;
    start_field_stream(&p->stream, p->lock, is_lock_picture(*p->picture) ? nullptr : p->picture,
                       end_only ? nullptr : p->field_image, keep_samples + waiting_samples);
}

namespace {

// The fields are drawn as the lock goes from here on.
void draw_as_the_lock_goes(pipeline *p) {
    p->stream.frame_surface = p->field_image;
    p->sinks->window.woven_by_pipeline = false;
}

// A field end of the exact lock followed without drawing, to be drawn afterwards.
void wait_to_draw(pipeline *p, const locked_field &field, int32_t woven_parity) {
    if (p->last.on)
        add_last_field(&p->last, *field.located, exact_rows_drawn(field.lines),
                       field.at - p->stream.origin, p->stream.origin, woven_parity,
                       p->stream.recent);
}

} // namespace

void finish_pipeline_stream(pipeline *p) {
    if (p->last.on)
        finish_last_fields(&p->last, p->stream.recent);
}

int32_t pipeline_feed(pipeline *p, const int16_t *values, int32_t count, bool after_gap,
                      pipeline_result *result) {
    if (p->last.on) {
        // The values the ring holds already are not put in again; before a gap, the field under
        // way is drawn as far as it came.
        const int64_t coming =
            after_gap ? ring_size(p->stream.recent)
                      : std::max<int64_t>(0, p->stream.origin + p->lock->exact.position + count -
                                                 p->stream.recent.end);
        if (!make_room_for_values(&p->last, p->stream.recent, coming, p->lock->exact,
                                  p->lock->exact_lines, p->stream.origin))
            draw_as_the_lock_goes(p);
    }
    if (after_gap)
        restart_field_stream(&p->stream);
    if (count == 0)
        return 0;
    bool ended = false;
    locked_field field;
    const int32_t taken = feed_field_stream(&p->stream, values, count, p->align, &ended, &field);
    if (taken == lock_draw_failed) {
        result->image_failed = true;
        return -1;
    }
    if (!ended)
        return taken;
    // A noisy signal may end thousands of these: they are counted, not listed.
    if (field.parity == -1) {
        ++p->counts.not_whole;
        wait_to_draw(p, field, -1);
        return taken;
    }
    int64_t slot = p->counts.fields;
    if (p->keep_time) {
        const int64_t previous = p->slots.slot;
        bool in_turn = true;
        // A non-interlaced source's fields, where they are whole pictures, are all alike: each
        // is in turn in the slot its time gives, whatever that slot's parity.
        int32_t parity = field.parity;
        if (whole_picture(*p) && p->slots.started)
            parity = slot_parity(p->slots, p->slots.slot + fields_ahead(p->slots, field.at));
        slot = place_field(&p->slots, field.at, parity, &in_turn);
        p->counts.missing += slot - previous - (in_turn ? 1 : 0);
        if (!in_turn) {
            ++p->counts.out_of_turn;
            wait_to_draw(p, field, -1);
            if (p->sinks->field_lines) {
                clear_progress(stdout);
                std::printf("Out of turn: a field of parity %d where its time wants the other, "
                            "left out\n",
                            field.parity);
            }
            return taken;
        }
    }
    wait_to_draw(p, field, lock_doubles_lines(*p->lock) ? woven_on_both_rows : field.parity);
    return hand_on(p, field.parity, slot, result) ? taken : -1;
}
