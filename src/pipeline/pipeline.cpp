#include "pipeline/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "video/block_decode.h"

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
    start_field_stream(&p->stream, p->lock, is_lock_picture(*p->picture) ? nullptr : p->picture,
                       p->field_image, keep_samples);
}

int32_t pipeline_feed(pipeline *p, const int16_t *values, int32_t count, bool after_gap,
                      pipeline_result *result) {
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
            if (p->sinks->field_lines)
                std::printf("Out of turn: a field of parity %d where its time wants the other, "
                            "left out\n",
                            field.parity);
            return taken;
        }
    }
    return hand_on(p, field.parity, slot, result) ? taken : -1;
}
