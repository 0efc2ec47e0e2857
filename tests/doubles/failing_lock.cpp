// SDL_LockSurface failing from the N-th call on, N given by NTSCOPE_TEST_LOCK_FAILS_AT, in a
// program linked with --wrap=SDL_LockSurface: the field image that cannot be locked, on demand.
#include <SDL.h>

#include <cstdlib>

extern "C" int __real_SDL_LockSurface(SDL_Surface *surface);
extern "C" int __wrap_SDL_LockSurface(SDL_Surface *surface) {
    static const char *const fails_at = std::getenv("NTSCOPE_TEST_LOCK_FAILS_AT");
    static long calls = 0;
    if (fails_at && ++calls >= std::atol(fails_at)) {
        SDL_SetError("the surface is in use");
        return -1;
    }
    return __real_SDL_LockSurface(surface);
}
