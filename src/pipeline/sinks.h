// Where the fields go once the lock has completed them and the picture is drawn: each sink that
// is on gets every field in turn, woven onto the window's rows of its parity. A sink is a member
// of field_sinks with its state, and a case in field_to_sinks; a new output is one more of each.
//
//   field (parity, slot) ─▶ window: woven onto the screen, shown, counted for the status line
//                          ├ field lines: "Field N: parity P" on standard output
//                          ├ frames: the woven picture as PNG, beside the folder until kept
//                          └ video: two fields to a frame (a whole picture one), through the
//                            FFmpeg module
#ifndef NTSCOPE_PIPELINE_SINKS_H
#define NTSCOPE_PIPELINE_SINKS_H

#include <SDL.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pipeline/video_sink.h"

// The window: the screen each field is woven onto, from the field image the lock and the
// picture drew it in.
struct window_sink {
    bool on = false;
    SDL_Surface *screen = nullptr;
    SDL_Surface *field_image = nullptr;
    bool off_screen = false; // a picture no window shows (ntscope-decode's): woven in memory
    int64_t *shown = nullptr; // counts the fields shown, for the viewer's status line; or null
    bool end_only = false; // only the picture at the end of the run is looked at
    bool woven_by_pipeline = false; // the pipeline weaves the fields the picture keeps itself
};

// The woven picture after every field as DIR/field-0001.png, ...: written into a folder made
// beside DIR, and put in place only when the run is kept, so that a run that fails leaves DIR
// as it was.
struct frames_sink {
    bool on = false;
    std::string folder;  // DIR as the user named it
    bool force = false;  // pictures in DIR that exist already are replaced
    std::string staging; // the folder beside it that the pictures are written into
    std::vector<std::string> written; // their names, field-0001.png, ...
};

struct field_sinks {
    window_sink window;
    bool field_lines = false; // "Field N: parity P" on standard output for each field
    frames_sink frames;
    video_sink video;
};

// A field for the sinks.
struct sink_field {
    int32_t parity; // 0: the even rows, 1: the odd ones
    int64_t number; // 1, 2, ...: the fields handed to the sinks so far, this one included
    int64_t slot;   // its slot on the signal's clock (field_slots.h), for the video
    bool whole_picture = false; // a non-interlaced source's, shown on both rows of each line
    double fields_a_second = 0; // a whole picture's: the source's field rate, as measured
};

// Hands the field, drawn in the window's field image, to each sink that is on: woven onto the
// screen first, which the frames and the video then take. False, with *error, when an output
// could not be written.
bool field_to_sinks(field_sinks *sinks, const sink_field &field, std::string *error);

// Makes the folder the frames are written into: false, with *error, when DIR is there but not
// a folder, or nothing can be made beside it.
bool start_frames_sink(frames_sink *frames, std::string *error);

// The run is over: the outputs that are written as they go are completed (a video without a
// field gets its header, and no frames, when the run went well). False, with *error, when that
// fails.
bool finish_sinks(field_sinks *sinks, bool run_went_well, std::string *error);

// The outputs take their places when keep is true (the frames into DIR, the video under its
// name); otherwise nothing of them is left. Safe to call again, and from an exit handler.
// False, with *error, only when a completed output cannot take its place.
bool keep_sinks(field_sinks *sinks, bool keep, std::string *error);

#endif
