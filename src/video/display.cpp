/*
 * Creates the field image and interleaves its first 254 rows onto every second row of a window or
 * an off-screen picture, so that two fields of opposite parity fill 508 rows. The window versions
 * blit row by row through SDL and end with one update; the memory versions copy raw pixels between
 * locked surfaces, which must both have the layout create_frame_surface gives.
 */
#include "video/display.h"

#include <cstring>

namespace {
// A field holds half of the 508 rows shown: two fields of 254 rows fill window rows 0 to 507.
constexpr int field_rows_shown = 254;
constexpr Uint16 row_width = 800;
} // namespace

SDL_Surface *create_frame_surface() {
    return SDL_CreateRGBSurface(0, row_width, 600, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
}

void drawScreen(SDL_Surface *screen, SDL_Surface *surface, int32_t parity) {
    SDL_Rect source = {0, 0, row_width, 1};
    SDL_Rect destination = {0, static_cast<Sint16>(parity), row_width, 1};
    for (int row = 0; row < field_rows_shown; ++row) {
        SDL_UpperBlit(surface, &source, screen, &destination);
        source.y += 1;
        destination.y += 2;
    }
    // Four zeros make SDL update the whole window.
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

void weave_field(SDL_Surface *picture, SDL_Surface *surface, int32_t parity) {
    SDL_LockSurface(picture);
    SDL_LockSurface(surface);
    const uint8_t *from = static_cast<const uint8_t *>(surface->pixels);
    // The parity must be 0 or 1 here: −1 would start a row before the pixels.
    uint8_t *to = static_cast<uint8_t *>(picture->pixels) + parity * picture->pitch;
    for (int row = 0; row < field_rows_shown; ++row) {
        std::memcpy(to, from, sizeof(Uint32) * row_width);
        // The pitch counts bytes and may exceed the 3200 copied, so it alone steps the rows.
        from += surface->pitch;
        to += 2 * picture->pitch;
    }
    SDL_UnlockSurface(surface);
    SDL_UnlockSurface(picture);
}

void weave_field_on_both_rows(SDL_Surface *picture, SDL_Surface *surface) {
    weave_field(picture, surface, 0);
    weave_field(picture, surface, 1);
}

void drawScreen_on_both_rows(SDL_Surface *screen, SDL_Surface *surface) {
    SDL_Rect source = {0, 0, row_width, 1};
    SDL_Rect destination = {0, 0, row_width, 1};
    for (int row = 0; row < field_rows_shown; ++row) {
        for (int parity = 0; parity < 2; ++parity) {
            // Field row 253 lands on rows 506 and 507.
            destination.y = static_cast<Sint16>(2 * row + parity);
            SDL_UpperBlit(surface, &source, screen, &destination);
        }
        source.y += 1;
    }
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}
