#include "video/presentation.h"

#include <cstdlib>

namespace {

// Sets the variable unless it is set already: the user's value wins.
void set_unless_given(const char *name, const char *value) {
    if (std::getenv(name))
        return;
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 0);
#endif
}

} // namespace

void prefer_copied_presentation() {
    // SDL's software renderer, and a window framebuffer that is not a GL texture: sdl12-compat
    // then presents without GL at all.
    set_unless_given("SDL_RENDER_DRIVER", "software");
    set_unless_given("SDL_FRAMEBUFFER_ACCELERATION", "0");
}
