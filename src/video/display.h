// Shows a decoded field on the window, woven onto the rows of its parity.
#ifndef NTSCOPE_VIDEO_DISPLAY_H
#define NTSCOPE_VIDEO_DISPLAY_H

#include <SDL.h>
#include <stdint.h>

// The off-screen field image: 800×600 at 32 bits per pixel, 0x00RRGGBB, no alpha. Null, with
// SDL's error, when it cannot be made.
SDL_Surface *create_frame_surface();

// Copies field rows 0 to 253 of surface onto window rows parity, parity + 2, … and updates the
// window. The rows of the other parity keep the last field drawn there.
void drawScreen(SDL_Surface *screen, SDL_Surface *surface, int32_t parity);

// The same weave onto an off-screen picture made by create_frame_surface, row by row in memory:
// the same pixels as drawScreen without SDL's blit per row, for pictures no window shows.
void weave_field(SDL_Surface *picture, SDL_Surface *surface, int32_t parity);

// The same, the field's rows on both window rows of their line: rows 2k and 2k + 1 each show
// field row k, for a field that is a whole picture (a non-interlaced source's).
void weave_field_on_both_rows(SDL_Surface *picture, SDL_Surface *surface);
void drawScreen_on_both_rows(SDL_Surface *screen, SDL_Surface *surface);

#endif
