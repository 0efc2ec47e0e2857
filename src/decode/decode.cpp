// ntscope-decode: runs the viewer's own pipeline on a capture file, offline, and writes the
// woven picture as PNG.
#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "app/command_line.h"
#include "app/timing.h"
#include "capture/capture_file.h"
#include "decode/decode_options.h"
#include "decode/every_field.h"
#include "decode/png_file.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/tolerant_lock.h"
#include "video/picture.h"

namespace {

constexpr int exit_decoded = 0, exit_failed = 1;

int fail(const std::string &message) {
    std::fprintf(stderr, "ntscope-decode: %s\n", message.c_str());
    return exit_failed;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Every field of the capture, as one stream, and the picture they leave.
int decode_every_field(capture_reader *reader, const std::vector<int16_t> &first_block,
                       SDL_Surface *screen, SDL_Surface *frame_surface,
                       const every_field_outputs &outputs, const std::string &out) {
    every_field_summary summary;
    std::string error;
    const bool decoded = decode_every_field(reader, first_block, screen, frame_surface, outputs,
                                            &summary, &error);
    close_capture_reader(reader);
    const bool saved = decoded && save_picture(screen, out, &error);
    SDL_Quit();
    if (!saved)
        return fail(error);
    std::printf("%lld fields from %lld samples, %lld not whole, %lld out of turn, %lld missing",
                static_cast<long long>(summary.fields), static_cast<long long>(reader->samples),
                static_cast<long long>(summary.not_whole),
                static_cast<long long>(summary.out_of_turn),
                static_cast<long long>(summary.missing));
    if (!outputs.video.empty())
        std::printf(" (repeated): %lld frames in %s", static_cast<long long>(summary.frames),
                    outputs.video == "-" ? "standard output" : outputs.video.c_str());
    std::printf("; the picture is in %s\n", out.c_str());
    return exit_decoded;
}

// The work, once the command line has been read.
int decode(const decode_options &options) {
    capture_reader reader;
    std::string error;
    const std::string &capture = options.capture, &out = options.out,
                      &frames_dir = options.frames_dir;
    if (!options.force && exists(out))
        return fail(out + ": exists already: give --force to replace it");
    if (!options.force && !frames_dir.empty() && exists(frames_dir + "/field-0001.png"))
        return fail(frames_dir + "/field-0001.png: exists already: give --force to replace the "
                                 "field pictures");
    every_field_outputs outputs{frames_dir, options.video, "", options.align_counter,
                                options.lock == lock_tolerant};
    if (!options.video.empty()) {
        if (options.video != "-" && !options.force && exists(options.video))
            return fail(options.video + ": exists already: give --force to replace it");
        if (!prepare_video_output(options.video, &outputs.video_url, &error))
            return fail(error);
    }

    if (!open_capture_reader(capture, &reader, &error))
        return fail(error);
    if (reader.samples < streaming_block_samples) {
        close_capture_reader(&reader);
        return fail(capture + ": holds " + std::to_string(reader.samples) +
                    " samples, fewer than the " + std::to_string(streaming_block_samples) +
                    " of one calibration block");
    }
    // One block at a time, as the viewer captures them; the first serves the calibration.
    std::vector<int16_t> block(streaming_block_samples);
    if (!read_capture_samples(&reader, block.data(), streaming_block_samples, &error)) {
        close_capture_reader(&reader);
        return fail(error);
    }
    if (!frames_dir.empty()) {
        struct stat st;
        const bool there = stat(frames_dir.c_str(), &st) == 0;
        if ((there && !S_ISDIR(st.st_mode)) || (!there && mkdir(frames_dir.c_str(), 0755) != 0)) {
            close_capture_reader(&reader);
            return fail(frames_dir + (there ? ": is not a folder"
                                            : ": cannot be made (" + std::string(std::strerror(errno)) + ")"));
        }
    }

    set_timing_thresholds(static_cast<int32_t>(reader.interval_ns));
    static int32_t histogram[histogram_size];
    calibrate_treshold(block.data(), streaming_block_samples, histogram);

    // The viewer's window, on a surface of its own.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        close_capture_reader(&reader);
        return fail(std::string("Couldn't initialize SDL: ") + SDL_GetError());
    }
    SDL_Surface *screen = create_frame_surface();
    SDL_Surface *frame_surface = screen ? create_frame_surface() : nullptr;
    if (!frame_surface) {
        const std::string why = SDL_GetError();
        SDL_Quit();
        close_capture_reader(&reader);
        return fail("Couldn't create the 800x600 picture: " + why);
    }
    calibrate_levels(histogram);
    picture_choice = options.picture;
    chroma_choice = options.chroma;
    if (options.every_field)
        return decode_every_field(&reader, block, screen, frame_surface, outputs, out);
    std::printf("Block 0: calibration\n");
    static tolerant_lock lock;
    tolerant_start(&lock, static_cast<int32_t>(reader.interval_ns));
    tolerant_measure(&lock, block.data(), streaming_block_samples);

    const int64_t blocks = reader.samples / streaming_block_samples;
    int fields = 0;
    for (int64_t index = 1; index < blocks; ++index) {
        if (!read_capture_samples(&reader, block.data(), streaming_block_samples, &error)) {
            SDL_Quit();
            close_capture_reader(&reader);
            return fail(error);
        }
        const int32_t parity =
            options.lock == lock_tolerant
                ? decode_picture_tolerant(&lock, frame_surface, block.data(),
                                          streaming_block_samples, options.align_counter,
                                          static_cast<int32_t>(reader.interval_ns))
                : decode_picture(frame_surface, block.data(), streaming_block_samples,
                                 options.align_counter, static_cast<int32_t>(reader.interval_ns));
        if (parity == -1) {
            std::printf("Block %lld: no field\n", static_cast<long long>(index));
            continue;
        }
        std::printf("Block %lld: parity %d\n", static_cast<long long>(index), parity);
        drawScreen(screen, frame_surface, parity);
        ++fields;
        if (!frames_dir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/field-%04d.png", fields);
            if (!save_picture(screen, frames_dir + name, &error)) {
                SDL_Quit();
                close_capture_reader(&reader);
                return fail(error);
            }
        }
    }
    close_capture_reader(&reader);
    const bool saved = save_picture(screen, out, &error);
    SDL_Quit();
    if (!saved)
        return fail(error);
    std::printf("%d fields from %lld blocks: the picture is in %s\n", fields,
                static_cast<long long>(blocks - 1), out.c_str());
    return exit_decoded;
}

} // namespace

int main(int argc, char *argv[]) {
    decode_options options;
    std::string error;
    switch (parse_decode_options(argc, argv, &options, &error)) {
    case decode_help:
        print_decode_usage(stdout);
        return exit_decoded;
    case decode_version:
        print_version("ntscope-decode");
        return exit_decoded;
    case decode_refused:
        std::fprintf(stderr, "ntscope-decode: %s\n", error.c_str());
        print_decode_usage(stderr);
        return exit_failed;
    case decode_run:
        break;
    }
    return decode(options);
}
