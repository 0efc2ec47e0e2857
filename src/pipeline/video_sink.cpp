#include "pipeline/video_sink.h"

#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "pipeline/video_container.h"

namespace {

// Two fields of 254 rows each fill the picture's rows 0 to 507.
constexpr int picture_width = 800, picture_rows = 508;
// The active line, 52.66 µs at two pixels a sample, shows 640 wide beside 480 lines at 4:3:
// a pixel is 640 × interval / (2 × 52660 ns) = 16 × interval / 2633 as wide as it is high.
constexpr int64_t aspect_per_ns = 16, aspect_den = 2633;

// The fitted picture's active part: its 640 columns from 80, and 480 of its 485 active lines
// from the window's row 22 (rows 20 to 504 hold them), which at 4:3 makes square pixels.
constexpr int fitted_left = 80, fitted_width = 640, fitted_top = 22, fitted_rows = 480;

const char *const no_ffmpeg =
    "this ntscope-decode was built without FFmpeg's libraries: --video is not available";

#if defined(NTSCOPE_HAVE_FFMPEG)
// The writer's operations, once its module is loaded.
const ffmpeg_video_calls *video_calls = nullptr;

// Loads the module from the folder of this program, where the build puts it, or from ntscope's
// own library folder beside an installed program's bin/.
bool load_video_module(std::string *error) {
    if (video_calls)
        return true;
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string folder = ".";
    if (length > 0) {
        folder.assign(program, static_cast<size_t>(length));
        folder = folder.substr(0, folder.find_last_of('/'));
    }
    std::string path = folder + "/" + ffmpeg_video_module;
    if (access(path.c_str(), F_OK) != 0)
        path = folder + "/../" NTSCOPE_PRIVATE_LIBDIR "/" + ffmpeg_video_module;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<const ffmpeg_video_calls *(*)()>(
                              dlsym(module, "ntscope_ffmpeg_video_calls"))
                        : nullptr;
    if (!entry) {
        const char *why = dlerror();
        *error = "the video writer " + path + " cannot be loaded (" + (why ? why : "no entry") +
                 "): it is built beside ntscope-decode where FFmpeg's libraries are installed";
        return false;
    }
    video_calls = entry();
    return true;
}

// Removes the video file being written, if there is one (and nothing else).
void drop_video_file(video_sink *v) {
    if (!v->file.temporary.empty())
        discard_output(&v->file);
}

// The stream on standard output: whether its reader has gone, which FFmpeg says only as a
// failed write.
bool reader_gone(const video_sink &v) {
    const size_t at = v.url.rfind("pipe:", 0) == 0 ? 5 : std::string::npos;
    if (at == std::string::npos)
        return false;
    pollfd p = {std::atoi(v.url.c_str() + at), POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

// The field order is the first slot's: a field's parity, and its slot's place from it.
bool open_video(video_sink *v, bool top_field_first, std::string *error) {
    video_format format;
    const bool fitted = v->mode == picture_mode::fit;
    v->left = fitted ? fitted_left : 0;
    v->top = fitted ? fitted_top : 0;
    v->width = fitted ? fitted_width : picture_width;
    v->rows = fitted ? fitted_rows : picture_rows;
    format.width = v->width;
    format.height = v->rows;
    format.pixels = v->colour ? video_pixels::xrgb32 : video_pixels::grey8;
    const int64_t common = std::gcd(aspect_per_ns * v->interval_ns, aspect_den);
    format.aspect_num = fitted ? 1 : aspect_per_ns * v->interval_ns / common;
    format.aspect_den = fitted ? 1 : aspect_den / common;
    format.interlaced = !v->progressive;
    format.top_field_first = top_field_first;
    if (v->progressive) {
        // The measured rate over the standard's denominator, so that a source at the
        // standard's own clock is written exactly.
        format.rate_den = static_cast<int>(ntsc_m.field_rate_denominator);
        format.rate_num = static_cast<int>(std::llround(v->fields_a_second * format.rate_den));
    }
    if (!video_container_of(v->name, &v->container, error))
        return false;
    std::string url = v->url;
    if (v->container != video_container::yuv4mpeg) {
        if (!open_output(v->name, v->force, false, &v->file, error))
            return false;
        // FFmpeg opens it again by its name, which it reads as a protocol's without "file:".
        close(v->file.fd);
        url = "file:" + v->file.temporary;
    }
    if (!video_calls->open_video(url, v->name, v->container, format, &v->writer, error)) {
        drop_video_file(v);
        return false;
    }
    v->open = true;
    v->grey.resize(size_t{static_cast<size_t>(v->width)} * static_cast<size_t>(v->rows));
    if (v->colour)
        v->pixels.resize(v->grey.size());
    return true;
}

// The picture's rows as they stand (0 to 507, or the fitted picture's active part): each row of
// a parity holds the last field of it.
bool write_frame(video_sink *v, SDL_Surface *screen, std::string *error) {
    SDL_LockSurface(screen);
    for (int row = 0; row < v->rows; ++row) {
        const Uint32 *from =
            reinterpret_cast<const Uint32 *>(static_cast<const uint8_t *>(screen->pixels) +
                                             (v->top + row) * screen->pitch) + v->left;
        const size_t at = static_cast<size_t>(v->width) * static_cast<size_t>(row);
        if (v->colour) {
            std::copy(from, from + v->width, v->pixels.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        uint8_t *to = v->grey.data() + at;
        for (int x = 0; x < v->width; ++x)
            to[x] = static_cast<uint8_t>(from[x]); // grey: red, green and blue alike
    }
    SDL_UnlockSurface(screen);
    // Four planes, as FFmpeg reads them, the unused ones empty.
    const uint8_t *planes[4] = {v->colour ? reinterpret_cast<const uint8_t *>(v->pixels.data())
                                          : v->grey.data(),
                                nullptr, nullptr, nullptr};
    const int strides[4] = {v->colour ? 4 * v->width : v->width, 0, 0, 0};
    if (video_calls->write_video_frame(&v->writer, planes, strides, error))
        return true;
    if (reader_gone(*v))
        *error = "standard output closed: the video's reader is gone, after " +
                 std::to_string(v->frames) + " frames";
    return false;
}

bool emit_frame(video_sink *v, SDL_Surface *screen, bool top_field_first, std::string *error) {
    if (!v->open && !open_video(v, top_field_first, error))
        return false;
    ++v->next_frame;
    if (!write_frame(v, screen, error))
        return false;
    ++v->frames;
    return true;
}

// Slot 0's parity is the even rows' when a field of `parity` in `slot` says so.
bool top_first(int32_t parity, int64_t slot) { return (parity ^ static_cast<int32_t>(slot & 1)) == 0; }

// The slot whose field completes the frame: its second field's, or in a progressive video its
// only one's.
int64_t last_slot_of(const video_sink &v, int64_t frame) {
    return v.progressive ? frame : 2 * frame + 1;
}
#endif

} // namespace

bool video_available() {
#if defined(NTSCOPE_HAVE_FFMPEG)
    return true;
#else
    return false;
#endif
}

bool prepare_video(video_sink *video, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    video_container container;
    if (!video_container_of(video->name, &container, error) || !load_video_module(error))
        return false;
    if (container != video_container::yuv4mpeg) {
        // Made beside it when the first frame comes.
        video->url.clear();
        return true;
    }
    std::fflush(stdout);
    const int video_fd = dup(STDOUT_FILENO);
    if (video_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        *error = std::string("standard output cannot be taken for the video: ") +
                 std::strerror(errno);
        return false;
    }
    video->url = "pipe:" + std::to_string(video_fd);
    return true;
#else
    (void)video;
    *error = no_ffmpeg;
    return false;
#endif
}

bool video_before_field(video_sink *video, SDL_Surface *screen, int32_t parity, int64_t slot,
                        double fields_a_second, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    if (!video->chosen) {
        video->chosen = true;
        video->progressive = fields_a_second > 0;
        video->fields_a_second = fields_a_second;
    }
    while (last_slot_of(*video, video->next_frame) < slot)
        if (!emit_frame(video, screen, top_first(parity, slot), error))
            return false;
    return true;
#else
    (void)video, (void)screen, (void)parity, (void)slot, (void)fields_a_second;
    *error = no_ffmpeg;
    return false;
#endif
}

bool video_after_field(video_sink *video, SDL_Surface *screen, int32_t parity, int64_t slot,
                       std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    if (slot == last_slot_of(*video, video->next_frame))
        return emit_frame(video, screen, top_first(parity, slot), error);
    return true;
#else
    (void)video, (void)screen, (void)parity, (void)slot;
    *error = no_ffmpeg;
    return false;
#endif
}

bool finish_video(video_sink *video, SDL_Surface *screen, bool run_went_well, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    (void)screen;
    // A capture without a field still gives a video, of no frames.
    if (run_went_well && !video->open && !open_video(video, false, error))
        return false;
    if (!video->open)
        return run_went_well;
    std::string close_error;
    video->open = false;
    const bool closed = video_calls->close_video(&video->writer, &close_error);
    if (run_went_well && !closed)
        *error = close_error;
    if (!run_went_well || !closed)
        drop_video_file(video);
    return run_went_well && closed;
#else
    (void)video, (void)screen, (void)error;
    return run_went_well;
#endif
}

bool keep_video(video_sink *video, bool keep, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    if (video->file.temporary.empty())
        return true;
    if (!keep) {
        drop_video_file(video);
        return true;
    }
    return commit_output(&video->file, error);
#else
    (void)video, (void)keep, (void)error;
    return true;
#endif
}
