// An 800x600 picture surface on memory of the fuzzer's own, with guard regions on both sides of
// its pixels, so that a decoder's write outside the picture shows.
#ifndef NTSCOPE_FUZZ_FRAMED_SURFACE_H
#define NTSCOPE_FUZZ_FRAMED_SURFACE_H

#include <SDL.h>

#include <vector>

struct framed_surface {
    std::vector<Uint32> memory; // guard, picture, guard
    SDL_Surface *surface;
};

framed_surface make_framed_surface();

// The guards, and the picture at a value that is not a grey (0x00gggggg), so that every pixel
// a decoder writes shows.
void reset_framed_surface(framed_surface *f);

bool guards_intact(const framed_surface &f);

// Every pixel of the picture is its start value or a grey (0x00gggggg); with colour allowed, a
// pixel of any colour (0x00rrggbb).
bool only_greys(const framed_surface &f);
bool only_pixels(const framed_surface &f);

// Guards and pixels alike.
bool same_memory(const framed_surface &a, const framed_surface &b);

#endif
