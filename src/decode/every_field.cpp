#include "decode/every_field.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "acquisition/block.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "decode/field_slots.h"
#include "video/chroma.h"
#include "video/display.h"
#include "video/field_stream.h"
#if defined(NTSCOPE_HAVE_FFMPEG)
#include "decode/ffmpeg_video.h"
#endif

namespace {

// Two fields of 254 rows each fill the picture's rows 0 to 507.
constexpr int picture_width = 800, picture_rows = 508;
// The active line, 52.66 µs at two pixels a sample, shows 640 wide beside 480 lines at 4:3:
// a pixel is 640 × interval / (2 × 52660 ns) = 16 × interval / 2633 as wide as it is high.
constexpr int64_t aspect_per_ns = 16, aspect_den = 2633;

// The fitted picture's active part: its 640 columns from 80, and 480 of its 485 active lines
// from the window's row 22 (rows 20 to 504 hold them), which at 4:3 makes square pixels.
constexpr int fitted_left = 80, fitted_width = 640, fitted_top = 22, fitted_rows = 480;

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

// A video file is written beside its name, and takes its place only once the run has gone well:
// an old video stays whole until then, and a run that fails leaves no part of one.
output_file video_file;

// Removes the video file being written, if there is one (and nothing else).
void drop_video_file() {
    if (!video_file.temporary.empty())
        discard_output(&video_file);
}

// The video, opened at its first frame, when the first field's parity gives the field order.
struct video_output {
    video_container container = video_container::matroska_ffv1;
    video_writer writer;
    bool open = false;
    // The part of the picture a frame shows, and whether in colour.
    int left = 0, top = 0, width = picture_width, rows = picture_rows;
    bool colour = false;
    std::vector<uint8_t> grey;   // one frame, a byte a pixel
    std::vector<Uint32> pixels;  // one frame in colour
};

bool open_video_output(video_output *v, const every_field_outputs &outputs,
                       const picture_state &picture, uint32_t interval_ns, bool top_field_first,
                       std::string *error) {
    video_format format;
    const bool fitted = picture.mode == picture_mode::fit;
    v->colour = picture.chroma == chroma_mode::colour &&
                interval_carries_colour(static_cast<int32_t>(interval_ns));
    v->left = fitted ? fitted_left : 0;
    v->top = fitted ? fitted_top : 0;
    v->width = fitted ? fitted_width : picture_width;
    v->rows = fitted ? fitted_rows : picture_rows;
    format.width = v->width;
    format.height = v->rows;
    format.pixels = v->colour ? video_pixels::xrgb32 : video_pixels::grey8;
    const int64_t common = std::gcd(aspect_per_ns * interval_ns, aspect_den);
    format.aspect_num = fitted ? 1 : aspect_per_ns * interval_ns / common;
    format.aspect_den = fitted ? 1 : aspect_den / common;
    format.interlaced = true;
    format.top_field_first = top_field_first;
    if (!video_container_of(outputs.video, &v->container, error))
        return false;
    std::string url = outputs.video_url;
    if (v->container != video_container::yuv4mpeg) {
        if (!open_output(outputs.video, outputs.force, false, &video_file, error))
            return false;
        // FFmpeg opens it again by its name, which it reads as a protocol's without "file:".
        close(video_file.fd);
        url = "file:" + video_file.temporary;
    }
    if (!video_calls->open_video(url, outputs.video, v->container, format, &v->writer, error)) {
        drop_video_file();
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
bool write_frame(video_output *v, SDL_Surface *screen, std::string *error) {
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
    return video_calls->write_video_frame(&v->writer, planes, strides, error);
}
#else
struct video_output {
    bool open = false;
};
bool open_video_output(video_output *, const every_field_outputs &, const picture_state &, uint32_t,
                       bool, std::string *error) {
    *error = "this ntscope-decode was built without FFmpeg's libraries: --video is not available";
    return false;
}
bool write_frame(video_output *, SDL_Surface *, std::string *) { return false; }
#endif

// What the stream's fields become: pictures, video frames, and the counts.
struct weave {
    const every_field_outputs *outputs;
    const picture_state *picture;
    uint32_t interval_ns;
    SDL_Surface *screen, *frame_surface;
    field_slots slots;
    int64_t next_frame = 0; // the frame of slots 2k and 2k + 1 not yet written
    video_output video;
    every_field_summary *summary;
};

bool emit_frame(weave *w, std::string *error) {
    if (!w->video.open &&
        !open_video_output(&w->video, *w->outputs, *w->picture, w->interval_ns,
                           w->slots.first_parity == 0, error))
        return false;
    ++w->next_frame;
    if (!write_frame(&w->video, w->screen, error))
        return false;
    ++w->summary->frames;
    return true;
}

bool take_field(weave *w, const locked_field &end, std::string *error) {
    // A noisy signal may end thousands of these: they are counted, not listed.
    if (end.parity == -1) {
        ++w->summary->not_whole;
        return true;
    }
    const int64_t previous = w->slots.slot;
    bool in_turn = true;
    const int64_t slot = place_field(&w->slots, end.at, end.parity, &in_turn);
    w->summary->missing += slot - previous - (in_turn ? 1 : 0);
    if (!in_turn) {
        ++w->summary->out_of_turn;
        std::printf("Out of turn: a field of parity %d where its time wants the other, left out\n",
                    end.parity);
        return true;
    }
    const bool video = !w->outputs->video.empty();
    // Frames whose second field never came: their rows keep the last field of each parity.
    while (video && 2 * w->next_frame + 1 < slot)
        if (!emit_frame(w, error))
            return false;
    weave_field(w->screen, w->frame_surface, end.parity);
    ++w->summary->fields;
    std::printf("Field %lld: parity %d\n", static_cast<long long>(w->summary->fields), end.parity);
    if (!w->outputs->frames_dir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/field-%04lld.png",
                      static_cast<long long>(w->summary->fields));
        if (!save_picture(w->screen, w->outputs->frames_dir + name, w->outputs->force, error))
            return false;
        w->summary->pictures.push_back(w->outputs->frames_dir + name);
    }
    if (video && slot == 2 * w->next_frame + 1)
        return emit_frame(w, error);
    return true;
}

bool close_video_output(weave *w, bool decoded, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    if (w->outputs->video.empty())
        return decoded;
    // A capture without a field still gives a video, of no frames.
    if (decoded && !w->video.open &&
        !open_video_output(&w->video, *w->outputs, *w->picture, w->interval_ns, false, error))
        return false;
    if (!w->video.open)
        return decoded;
    std::string close_error;
    const bool closed = video_calls->close_video(&w->video.writer, &close_error);
    if (decoded && !closed)
        *error = close_error;
    if (!decoded || !closed)
        drop_video_file();
    return decoded && closed;
#else
    (void)w;
    (void)error;
    return decoded;
#endif
}

// Feeds samples to the stream, and each field that ends among them to the weave.
bool feed(field_stream *stream, weave *w, const int16_t *samples, int32_t count,
          std::string *error) {
    int32_t at = 0;
    while (at < count) {
        bool ended = false;
        locked_field field;
        const int32_t taken = feed_field_stream(stream, samples + at, count - at,
                                                w->outputs->align_counter, &ended, &field);
        if (taken == lock_draw_failed) {
            *error = std::string("Couldn't lock the display surface: ") + SDL_GetError();
            return false;
        }
        at += taken;
        if (ended && !take_field(w, field, error))
            return false;
    }
    return true;
}

} // namespace

bool save_picture(SDL_Surface *screen, const std::string &path, bool replace,
                  std::string *error) {
    SDL_LockSurface(screen);
    const bool ok = write_png(path, static_cast<const uint32_t *>(screen->pixels), screen->w,
                              screen->h, screen->pitch / 4, replace, error);
    SDL_UnlockSurface(screen);
    return ok;
}

bool keep_video_output(bool keep, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    if (video_file.temporary.empty())
        return true;
    if (!keep) {
        drop_video_file();
        return true;
    }
    return commit_output(&video_file, error);
#else
    (void)keep;
    (void)error;
    return true;
#endif
}

bool prepare_video_output(const std::string &name, std::string *url, std::string *error) {
#if defined(NTSCOPE_HAVE_FFMPEG)
    video_container container;
    if (!video_container_of(name, &container, error) || !load_video_module(error))
        return false;
    if (container != video_container::yuv4mpeg) {
        // Made beside it when the first frame comes.
        url->clear();
        return true;
    }
    std::fflush(stdout);
    const int video_fd = dup(STDOUT_FILENO);
    if (video_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        *error = std::string("standard output cannot be taken for the video: ") +
                 std::strerror(errno);
        return false;
    }
    *url = "pipe:" + std::to_string(video_fd);
    return true;
#else
    (void)name;
    (void)url;
    *error = "this ntscope-decode was built without FFmpeg's libraries: --video is not available";
    return false;
#endif
}

bool decode_every_field(capture_reader *reader, const std::vector<int16_t> &first_block,
                        SDL_Surface *screen, SDL_Surface *frame_surface,
                        const every_field_outputs &outputs, lock_state *lock,
                        picture_state *picture, every_field_summary *summary,
                        std::string *error) {
    *summary = every_field_summary();
    weave w{&outputs, picture, reader->interval_ns, screen, frame_surface, {}, 0, {}, summary};
    start_field_slots(&w.slots, reader->interval_ns);
    field_stream stream;
    start_field_stream(&stream, lock, is_lock_picture(*picture) ? nullptr : picture,
                       frame_surface,
                       std::max(streaming_block_samples, static_cast<int32_t>(first_block.size())));

    bool ok = feed(&stream, &w, first_block.data(), static_cast<int32_t>(first_block.size()), error);
    // To the capture's last whole sample, whatever its header states.
    std::vector<int16_t> chunk(streaming_block_samples);
    for (int64_t count = 0;
         ok && (count = read_capture_stretch(reader, chunk.data(), streaming_block_samples)) > 0;)
        ok = feed(&stream, &w, chunk.data(), static_cast<int32_t>(count), error);
    if (ok && !reader->read_error.empty()) {
        *error = reader->read_error;
        ok = false;
    }
    return close_video_output(&w, ok, error);
}
