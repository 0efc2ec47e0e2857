// The video sink: the woven picture as video, two fields to a frame on the signal's clock,
// written by the FFmpeg module (ffmpeg_video.h), which is loaded when a video is asked for. A
// non-interlaced source's fields, each a whole picture, are a progressive video instead, a frame
// a field at the field rate the signal measures. A video file is written beside its name and
// takes its place only once the run has gone well.
#ifndef NTSCOPE_PIPELINE_VIDEO_SINK_H
#define NTSCOPE_PIPELINE_VIDEO_SINK_H

#include <SDL.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/modes.h"
#include "files/output_file.h"
#include "pipeline/ffmpeg_video.h"

struct video_sink {
    bool on = false;
    std::string name;    // as given; `-`: standard output
    std::string url;     // where FFmpeg writes the stream on standard output (prepare_video)
    bool force = false;  // a video that exists already is replaced
    picture_mode mode = picture_mode::samples; // the fitted picture's active part is the frame
    bool colour = false; // frames in colour
    uint32_t interval_ns = 1;
    int64_t frames = 0;     // written
    int64_t next_frame = 0; // the frame of slots 2k and 2k + 1 (of slot k) not yet written
    // Chosen by the first field: a whole picture makes the video progressive, at its rate.
    bool chosen = false;
    bool progressive = false;
    double fields_a_second = 0;
    // Once open.
    video_container container = video_container::matroska_ffv1;
    video_writer writer;
    bool open = false;
    output_file file; // the file written beside the name, not yet in its place
    int left = 0, top = 0, width = 0, rows = 0; // the part of the picture a frame shows
    std::vector<uint8_t> grey;  // one frame, a byte a pixel
    std::vector<Uint32> pixels; // one frame in colour
};

// Checks the video's name and loads the FFmpeg module; for `-`, takes standard output for the
// video, which from then on is standard error for everything else the program prints. False,
// with *error, for a name that is refused or a module that cannot be loaded.
bool prepare_video(video_sink *video, std::string *error);

// Before the field of `slot` is woven: the frames whose second field never came, their rows
// keeping the last field of each parity (in a progressive video, the frames of the slots
// without a field, repeating the last). fields_a_second is the field's rate where it is a whole
// picture, otherwise 0: the first field's makes the video progressive or interlaced.
bool video_before_field(video_sink *video, SDL_Surface *screen, int32_t parity, int64_t slot,
                        double fields_a_second, std::string *error);

// Once it is woven: the frame it completes.
bool video_after_field(video_sink *video, SDL_Surface *screen, int32_t parity, int64_t slot,
                       std::string *error);

// Completes the video when the run went well (a run without a field gets a video of no
// frames); otherwise closes it and drops its file.
bool finish_video(video_sink *video, SDL_Surface *screen, bool run_went_well, std::string *error);

// The completed file takes its name when keep is true; otherwise nothing of it is left.
bool keep_video(video_sink *video, bool keep, std::string *error);

// The module was built: --video can be given.
bool video_available();

#endif
