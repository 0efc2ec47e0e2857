/*
 * Closes SDL down before std::exit runs exit handlers and flushes stdio.
 */
#include "base/quit.h"

#include <SDL.h>
#include <cstdlib>

void quit(int exit_code) {
    SDL_Quit();
    std::exit(exit_code);
}
