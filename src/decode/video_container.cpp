/*
 * Chooses the video's container from its name alone, without touching the file system; a refused
 * name leaves the container as it was.
 */
#include "decode/video_file.h"

namespace {

// The name must be longer than the ending, so a bare ".mkv" is refused; case counts, so "a.MKV" is
// too.
bool ends_with(const std::string &name, const std::string &ending) {
    return name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

} // namespace

bool video_container_of(const std::string &name, video_container *container, std::string *error) {
    if (name == "-")
        *container = video_container::yuv4mpeg;
    else if (ends_with(name, ".mkv"))
        *container = video_container::matroska_ffv1;
    else if (ends_with(name, ".mp4"))
        *container = video_container::mp4_h264;
    else {
        *error = "--video '" + name +
                 "': the name must end in .mkv (FFV1, lossless) or .mp4 (H.264), or be - "
                 "(YUV4MPEG2 on standard output)";
        return false;
    }
    return true;
}
