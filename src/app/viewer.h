#ifndef NTSCOPE_APP_VIEWER_H
#define NTSCOPE_APP_VIEWER_H

// The viewer's entry: SDL's main wrapper calls it on Windows and macOS, main elsewhere.
extern "C" int SDL_main(int argc, char *argv[]);

#endif
