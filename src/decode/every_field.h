// ntscope-decode's every-field mode: the capture as one continuous stream, every field found in
// it woven into the picture in order, and, when asked, each pair of fields as a video frame.
#ifndef NTSCOPE_DECODE_EVERY_FIELD_H
#define NTSCOPE_DECODE_EVERY_FIELD_H

#include <SDL.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "files/capture_file.h"
#include "video/lock.h"
#include "video/picture.h"

struct every_field_outputs {
    std::string frames_dir;       // the woven picture after every field, when not empty
    std::string video;            // the video's name as given (`-`: standard output), or empty
    std::string video_url;        // where FFmpeg writes the stream on standard output
    int32_t align_counter = 0;
    bool force = false;           // pictures that exist already are replaced
};

struct every_field_summary {
    int64_t fields = 0;    // found whole, with a parity
    int64_t not_whole = 0; // field ends with too few lines, or none within the picture's height
    int64_t out_of_turn = 0; // whole, but of the other parity than their time's: left out
    int64_t missing = 0;   // slots of the signal's clock without a field, repeated in the video
    int64_t frames = 0;    // of video written
    std::vector<std::string> pictures; // written to frames_dir, for a run that fails to remove
};

// The woven picture of the window's surface as PNG; an existing file is replaced only when
// replace is true.
bool save_picture(SDL_Surface *screen, const std::string &path, bool replace, std::string *error);

// Checks the video's name and says where FFmpeg is to write it: for `-`, standard output,
// which from then on is standard error for everything else the program prints. False, with
// *error, for a name that is refused.
bool prepare_video_output(const std::string &name, std::string *url, std::string *error);

// A video file that decode_every_field completed takes its name when keep is true; otherwise
// nothing of it is left, as when the decode failed. False, with *error, only when a completed
// video cannot take its name.
bool keep_video_output(bool keep, std::string *error);

// Feeds first_block (the calibration block, already read) and then the rest of the capture to
// the lock as one stream, drawing each whole field in the picture onto screen as the viewer
// does and printing a line for it. False, with *error, when the capture cannot be read, the
// field image cannot be locked or an output written.
bool decode_every_field(capture_reader *reader, const std::vector<int16_t> &first_block,
                        SDL_Surface *screen, SDL_Surface *frame_surface,
                        const every_field_outputs &outputs, lock_state *lock,
                        picture_state *picture, every_field_summary *summary,
                        std::string *error);

#endif
