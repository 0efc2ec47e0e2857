// The video containers ntscope-decode writes, a row each: a row named by an ending (.mkv) takes
// every name that ends in it, in any case; the row named - takes that name alone.
#ifndef NTSCOPE_PIPELINE_VIDEO_CONTAINER_H
#define NTSCOPE_PIPELINE_VIDEO_CONTAINER_H

#include "base/modes.h"
#include "pipeline/ffmpeg_video.h"

inline constexpr mode_row<video_container> video_containers[] = {
    {".mkv", "FFV1, lossless", video_container::matroska_ffv1},
    {".mp4", "H.264", video_container::mp4_h264},
    {"-", "YUV4MPEG2 on standard output", video_container::yuv4mpeg},
};

#endif
