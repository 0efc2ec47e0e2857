// How SDL puts the window on the display: the picture is drawn in memory and shown unscaled, so
// presenting it is one copy of the 800×600 window to the display server.
#ifndef NTSCOPE_VIDEO_PRESENTATION_H
#define NTSCOPE_VIDEO_PRESENTATION_H

// Asks SDL, before SDL_Init, for its software renderer over a plain framebuffer (a shared-memory
// image under X11) rather than the OpenGL that sdl12-compat presents through by default: without
// a GPU (Xvfb, a server on llvmpipe) that GL is Mesa's software rasteriser, several times the
// cost of the copy and fifteen threads of its own; with a GPU, an unscaled window gains nothing
// from it that a copy does not give. A value the user gave either variable wins, so that
// SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 bring SDL's GL path back.
void prefer_copied_presentation();

#endif
