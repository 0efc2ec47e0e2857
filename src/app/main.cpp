#include <SDL.h>

#include "app/viewer.h"

// SDL's own wrapper calls SDL_main on Windows and macOS; elsewhere this is the entry.
#if !defined(_WIN32) && !defined(__APPLE__)
int main(int argc, char *argv[]) { return SDL_main(argc, argv); }
#endif
