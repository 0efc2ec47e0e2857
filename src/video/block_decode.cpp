/*
 * Decodes one block through the lock and, when the chosen picture is not the lock's own, draws
 * that picture from the lines the lock located.
 */
#include "video/block_decode.h"

int32_t decode_block(lock_state *lock, picture_state *picture, SDL_Surface *surface,
                     const int16_t *samples, int32_t count, int32_t options) {
    const bool own_picture = is_lock_picture(*picture);
    if (!own_picture)
        picture_chroma(picture, picture->interval_ns);
    locked_field field;
    const int32_t parity = lock_block(lock, surface, own_picture, samples, count, options, &field);
    // Without a field there are no located lines to draw from.
    if (own_picture || parity < 0)
        return parity;
    if (!draw_located_field(picture, surface, *field.located, field.levels, samples, count, 0,
                            options, picture->interval_ns))
        return lock_draw_failed;
    return parity;
}
