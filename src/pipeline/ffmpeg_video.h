// Video files of woven frames, through FFmpeg's libraries: FFV1 in Matroska (lossless), H.264 in
// MP4 (for players), or a YUV4MPEG2 stream for another program to read. The writer lives in a
// module of its own, libntscope-ffmpeg.so beside ntscope-decode, loaded only when a video is
// written: FFmpeg's libraries and theirs take some 50 ms to load, which every other decode would
// pay.
#ifndef NTSCOPE_PIPELINE_FFMPEG_VIDEO_H
#define NTSCOPE_PIPELINE_FFMPEG_VIDEO_H

#include <stdint.h>

#include <string>

#include "base/standard.h"

enum class video_container {
    matroska_ffv1, // .mkv
    mp4_h264,      // .mp4
    yuv4mpeg,      // `-`: standard output
};

// Chooses the container by the name's ending; `-` is the YUV4MPEG2 stream. False, with *error,
// for any other name.
bool video_container_of(const std::string &name, video_container *container, std::string *error);

// The frames as they are handed to the writer; the encoder gets them in its own pixel format.
enum class video_pixels {
    grey8,  // one plane, a byte a pixel
    xrgb32, // one plane, a 32-bit 0x00RRGGBB a pixel, as the field image holds colour
};

struct video_format {
    int width = 0, height = 0;
    video_pixels pixels = video_pixels::grey8;
    int64_t aspect_num = 1, aspect_den = 1; // the shape of a pixel: width over height
    int rate_num = static_cast<int>(ntsc_m.frame_rate_numerator), // frames a second
        rate_den = static_cast<int>(ntsc_m.frame_rate_denominator);
    bool interlaced = true;
    bool top_field_first = false; // the field on the even rows is the earlier one
};

struct video_state; // FFmpeg's muxer and encoder

struct video_writer {
    video_state *state = nullptr;
    std::string name;    // as the user gave it, for messages
    int64_t frames = 0;  // written so far
};

// The writer's operations, as the module hands them over.
struct ffmpeg_video_calls {
    // Opens the output: `url` is a file (`file:` and its path) or `pipe:N` for the YUV4MPEG2
    // stream. False, with *error naming the output, when it cannot be written or the encoder is
    // missing.
    bool (*open_video)(const std::string &url, const std::string &name,
                       video_container container, const video_format &format,
                       video_writer *writer, std::string *error);
    // One frame: planes[p] holds the rows of plane p, strides[p] bytes apart; four of each,
    // those the pixel format does not use null and 0.
    bool (*write_video_frame)(video_writer *writer, const uint8_t *const planes[],
                              const int strides[], std::string *error);
    // Flushes the encoder and completes the file. The writer is closed whatever the result.
    bool (*close_video)(video_writer *writer, std::string *error);
};

// The module's one entry.
extern "C" const ffmpeg_video_calls *ntscope_ffmpeg_video_calls();

// The module's file name.
constexpr const char *ffmpeg_video_module = "libntscope-ffmpeg.so";

#endif
