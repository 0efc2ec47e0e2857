// The picture a field is shown as: the decoder's own (two pixels a sample from the end of each
// line's sync pulse, grey), or line-locked and fitted to the window, and either with the colour
// subcarrier as it comes, trapped out of the grey picture, or decoded into colour.
#ifndef NTSCOPE_VIDEO_PICTURE_H
#define NTSCOPE_VIDEO_PICTURE_H

#include <SDL.h>
#include <stdint.h>

#include "video/tolerant_lock.h"

enum class picture_mode {
    samples, // two pixels a sample, from the end of each line's sync pulse
    fit,     // each line resampled from its 0H: the active line spans 640 pixels, centred
};

enum class chroma_mode {
    keep,   // the samples as they are: a colour source shows its subcarrier as dots
    trap,   // the subcarrier notched out of the grey picture
    colour, // NTSC colour, where the interval allows (100 ns or less); trap elsewhere
};

extern picture_mode picture_choice;
extern chroma_mode chroma_choice;

// The modes' names, in the order of their values: "samples", "fit"; "keep", "trap", "colour".
extern const char *const picture_mode_names[2];
extern const char *const chroma_mode_names[3];

// A mode by its name; false for any other text.
bool read_picture_mode(const char *text, picture_mode *mode);
bool read_chroma_mode(const char *text, chroma_mode *mode);

// What the options accept, for messages: "samples or fit", "keep, trap or colour".
extern const char *const picture_modes_accepted;
extern const char *const chroma_modes_accepted;

// Decodes the first complete field of the block into surface as picture_choice and
// chroma_choice say, with extractFrame's result. With samples and keep it is extractFrame;
// otherwise the rows of a complete field are drawn from the samples (a block without one draws
// nothing), and in fit options is a shift of the picture to the right in pixels.
int32_t decode_picture(SDL_Surface *surface, const int16_t *samples, int32_t sample_count,
                       int32_t options, int32_t interval_ns);

// The same on the lines the tolerant lock finds: with samples and keep it is
// tolerant_extractFrame; otherwise the lock's field is drawn again as the modes say. In the
// samples picture each line stays on its own row, as the lock draws it.
int32_t decode_picture_tolerant(tolerant_lock *lock, SDL_Surface *surface,
                                const int16_t *samples, int32_t sample_count, int32_t options,
                                int32_t interval_ns);

#endif
