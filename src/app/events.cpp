#include "app/events.h"

#include <SDL.h>
#include <cstdio>


namespace {

// The decoder only looks at the counter's lowest bit, so wrapping at the ends of its range keeps
// every step a switch of alignment.
int32_t step_align_counter(int32_t align_counter, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(align_counter) + static_cast<uint32_t>(step));
}

// Bound by keysym: sdl12-compat reports scan code 0 for every arrow key, and under X11 the
// scan code of the Windows Up arrow, 72, is F6.
void handle_key(const SDL_keysym &key, int32_t *align_counter, const int32_t *histogram,
                lock_state *lock) {
    std::fprintf(stderr, "Key %d pressed\n", key.scancode);
    switch (key.sym) {
    case SDLK_UP:
        step_black_level(lock, -1, histogram);
        break;
    case SDLK_DOWN:
        step_black_level(lock, +1, histogram);
        break;
    case SDLK_LEFT:
        *align_counter = step_align_counter(*align_counter, -1);
        break;
    case SDLK_RIGHT:
        *align_counter = step_align_counter(*align_counter, +1);
        break;
    default:
        break;
    }
}

} // namespace

void drain_events(bool *done, int32_t *align_counter, const int32_t *histogram, lock_state *lock) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            *done = true;
            break;
        case SDL_KEYDOWN:
            handle_key(event.key.keysym, align_counter, histogram, lock);
            break;
        default:
            break;
        }
    }
}
