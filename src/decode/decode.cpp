// ntscope-decode: runs the viewer's own pipeline on a capture file, offline, and writes the
// woven picture as PNG.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/block.h"
#include "base/command_line.h"
#include "base/standard_output.h"
#include "base/timing.h"
#include "files/capture_file.h"
#include "files/output_file.h"
#include "files/output_names.h"
#include "decode/capture_notes.h"
#include "decode/decode_options.h"
#include "decode/every_field.h"
#include "video/block_decode.h"
#include "video/calibration.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"

namespace {

constexpr int exit_decoded = 0, exit_failed = 1;
constexpr auto progress_every = std::chrono::milliseconds(100);

// What one run has made, so that a run that fails leaves none of it behind: removed where it
// fails, or by the exit handler when it ends through quit (a failure the decoder's own design
// ends the program on, such as the field image that cannot be locked) before it was done.
struct made_files {
    std::vector<std::string> fields;
    std::string frames_dir; // when this run made the folder
};

int fail(const std::string &message) {
    std::fprintf(stderr, "ntscope-decode: %s\n", message.c_str());
    return exit_failed;
}

// At namespace scope, so that they outlive the exit handler.
made_files made_by_run;
every_field_summary every_field_run; // its pictures: the every-field mode's, so far
bool run_done = false; // what it made is kept, or removed already

void remove_made(made_files *made) {
    for (const std::string &field : made->fields)
        unlink(field.c_str());
    for (const std::string &picture : every_field_run.pictures)
        unlink(picture.c_str());
    std::string error;
    keep_video_output(false, &error);
    if (!made->frames_dir.empty())
        rmdir(made->frames_dir.c_str());
    run_done = true;
}

void remove_made_on_exit() {
    if (!run_done)
        remove_made(&made_by_run);
}

int fail_removing(made_files *made, const std::string &message) {
    remove_made(made);
    return fail(message);
}

bool make_frames_dir(const std::string &dir, made_files *made, std::string *error) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *error = dir + ": is not a folder";
        return false;
    }
    if (mkdir(dir.c_str(), 0755) != 0) {
        *error = dir + ": cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    made->frames_dir = dir;
    return true;
}

// The interval the decoder's thresholds follow: --interval, or what the capture states, with a
// word when that is only a guess.
int32_t interval_for(const decode_options &options, const capture_reader &reader) {
    if (options.interval_ns > 0)
        return options.interval_ns;
    if (!reader.interval_certain)
        std::fprintf(stderr,
                     "Warning: %s states its interval only by its sample rate, which other "
                     "intervals round to as well: %u ns is assumed; give --interval N if it was "
                     "sampled every N ns\n",
                     reader.path.c_str(), reader.interval_ns);
    return static_cast<int32_t>(reader.interval_ns);
}

void show_progress(const capture_reader &reader, int64_t block) {
    if (reader.samples >= 0)
        std::fprintf(stderr, "\rDecoding %s: block %lld of %lld", reader.path.c_str(),
                     static_cast<long long>(block),
                     static_cast<long long>(reader.samples / streaming_block_samples - 1));
    else
        std::fprintf(stderr, "\rDecoding %s: block %lld", reader.path.c_str(),
                     static_cast<long long>(block));
    std::fflush(stderr);
}

// A capture that holds fewer samples than its header states (a copy cut short) is decoded to
// its end, with a word: up to `to`, its last whole block or sample.
void warn_if_cut_short(const capture_reader &reader, const char *to) {
    warn_of_damage(reader);
    if (reader.samples >= 0 && reader.samples_read < reader.samples)
        std::fprintf(stderr,
                     "Warning: %s states %lld samples but holds %lld: it was decoded to its "
                     "last whole %s\n",
                     reader.path.c_str(), static_cast<long long>(reader.samples),
                     static_cast<long long>(reader.samples_read), to);
}

// Every field of the capture, as one stream, and the picture they leave.
int decode_every_field(capture_reader *reader, const std::vector<int16_t> &first_block,
                       SDL_Surface *screen, SDL_Surface *frame_surface,
                       const every_field_outputs &outputs, lock_state *lock,
                       picture_state *picture, const std::string &out, made_files *made) {
    every_field_summary &summary = every_field_run;
    std::string error;
    const bool decoded = decode_every_field(reader, first_block, screen, frame_surface, outputs,
                                            lock, picture, &summary, &error);
    close_capture_reader(reader);
    if (decoded)
        warn_if_cut_short(*reader, "sample");
    const bool saved = decoded && save_picture(screen, out, outputs.force, &error);
    const bool kept = keep_video_output(saved, &error);
    SDL_Quit();
    if (!saved || !kept) {
        made->fields.insert(made->fields.end(), summary.pictures.begin(), summary.pictures.end());
        return fail_removing(made, error);
    }
    std::printf("%lld fields from %lld samples, %lld not whole, %lld out of turn, %lld missing",
                static_cast<long long>(summary.fields),
                static_cast<long long>(reader->samples_read - capture_samples_lost(*reader)),
                static_cast<long long>(summary.not_whole),
                static_cast<long long>(summary.out_of_turn),
                static_cast<long long>(summary.missing));
    if (!outputs.video.empty())
        std::printf(" (repeated): %lld frames in %s", static_cast<long long>(summary.frames),
                    outputs.video == "-" ? "standard output" : outputs.video.c_str());
    std::printf("; the picture is in %s\n", out.c_str());
    run_done = true;
    return decoded_status(*reader, exit_decoded);
}

// The work, once the command line has been read.
int decode(const decode_options &options) {
    capture_reader reader;
    std::string error;
    const std::string &capture = options.capture, &out = options.out,
                      &frames_dir = options.frames_dir;
    if (!check_outputs_apart(capture, {{out, "the picture"}, {options.video, "the video"}},
                             frames_dir, &error) ||
        !check_output_ending(out, ".png", "a PNG picture", &error) ||
        !check_output(out, options.force, &error) ||
        (!frames_dir.empty() && !check_output(frames_dir + "/field-0001.png", options.force, &error)))
        return fail(error);
    every_field_outputs outputs{frames_dir, options.video, "", options.align_counter};
    outputs.force = options.force;
    if (!options.video.empty()) {
        if (options.video != "-" && !check_output(options.video, options.force, &error))
            return fail(error);
        if (!prepare_video_output(options.video, &outputs.video_url, &error))
            return fail(error);
    }

    if (!open_capture_reader(capture, &reader, &error))
        return fail(error);
    // One block at a time, as the viewer captures them; the first serves the calibration.
    std::vector<int16_t> block(streaming_block_samples);
    const int64_t first = read_capture_stretch(&reader, block.data(), streaming_block_samples);
    if (first < streaming_block_samples) {
        close_capture_reader(&reader);
        if (!reader.read_error.empty())
            return fail(reader.read_error);
        return fail(capture + ": holds " + std::to_string(first) + " samples, fewer than the " +
                    std::to_string(streaming_block_samples) + " of one calibration block");
    }
    made_files &made = made_by_run;
    std::atexit(remove_made_on_exit);
    if (!frames_dir.empty() && !make_frames_dir(frames_dir, &made, &error)) {
        close_capture_reader(&reader);
        return fail(error);
    }

    const int32_t interval_ns = interval_for(options, reader);
    reader.interval_ns = static_cast<uint32_t>(interval_ns); // the every-field mode's too
    set_timing_thresholds(interval_ns);
    static int32_t histogram[histogram_size];
    calibrate_treshold(block.data(), streaming_block_samples, histogram);

    // The viewer's window, on a surface of its own.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        close_capture_reader(&reader);
        return fail_removing(&made, std::string("Couldn't initialize SDL: ") + SDL_GetError());
    }
    SDL_Surface *screen = create_frame_surface();
    SDL_Surface *frame_surface = screen ? create_frame_surface() : nullptr;
    if (!frame_surface) {
        const std::string why = SDL_GetError();
        SDL_Quit();
        close_capture_reader(&reader);
        return fail_removing(&made, "Couldn't create the 800x600 picture: " + why);
    }
    calibrate_levels(histogram);
    say_capture_gaps(reader);
    static picture_state picture;
    picture.mode = options.picture;
    picture.chroma = options.chroma;
    picture.interval_ns = interval_ns;
    static lock_state lock;
    start_lock(&lock, options.lock, interval_ns, {level_black, level_white});
    if (options.every_field)
        return decode_every_field(&reader, block, screen, frame_surface, outputs, &lock, &picture,
                                  out, &made);
    std::printf("Block 0: calibration\n");
    measure_lock(&lock, block.data(), streaming_block_samples);

    const bool on_terminal = isatty(STDERR_FILENO) == 1;
    auto last_shown = std::chrono::steady_clock::now();
    int64_t blocks = 0;
    int fields = 0;
    while (read_capture_stretch(&reader, block.data(), streaming_block_samples) ==
           streaming_block_samples) {
        const int64_t index = ++blocks;
        if (on_terminal && std::chrono::steady_clock::now() - last_shown >= progress_every) {
            show_progress(reader, index);
            last_shown = std::chrono::steady_clock::now();
        }
        const int32_t parity = decode_block(&lock, &picture, frame_surface, block.data(),
                                            streaming_block_samples, options.align_counter);
        if (parity == lock_draw_failed) {
            const std::string why = SDL_GetError();
            SDL_Quit();
            close_capture_reader(&reader);
            return fail_removing(&made, "Couldn't lock the display surface: " + why);
        }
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
            if (!save_picture(screen, frames_dir + name, options.force, &error)) {
                SDL_Quit();
                close_capture_reader(&reader);
                return fail_removing(&made, error);
            }
            made.fields.push_back(frames_dir + name);
        }
    }
    if (on_terminal) {
        show_progress(reader, blocks);
        std::fputc('\n', stderr);
    }
    close_capture_reader(&reader);
    if (!reader.read_error.empty()) {
        SDL_Quit();
        return fail_removing(&made, reader.read_error);
    }
    warn_if_cut_short(reader, "block");
    const bool saved = save_picture(screen, out, options.force, &error);
    SDL_Quit();
    if (!saved)
        return fail_removing(&made, error);
    if (fields == 0 && blocks > 0) // past the calibration block, something was looked at
        std::fprintf(stderr,
                     "No field was found at %d ns (%s): if %s was sampled at another interval, "
                     "give it with --interval N\n",
                     interval_ns,
                     options.interval_ns > 0
                         ? "as --interval gives"
                         : reader.interval_certain ? "as the capture states"
                                                   : "guessed from the capture's rate",
                     capture.c_str());
    std::printf("%d fields from %lld blocks: the picture is in %s\n", fields,
                static_cast<long long>(blocks), out.c_str());
    run_done = true;
    return decoded_status(reader, exit_decoded);
}

} // namespace

int main(int argc, char *argv[]) {
    decode_options options;
    std::string error;
    switch (parse_decode_options(argc, argv, &options, &error)) {
    case decode_help:
        print_decode_usage(stdout);
        return standard_output_written("ntscope-decode") ? exit_decoded : exit_failed;
    case decode_version:
        print_version("ntscope-decode");
        return standard_output_written("ntscope-decode") ? exit_decoded : exit_failed;
    case decode_refused:
        std::fprintf(stderr, "ntscope-decode: %s\n", error.c_str());
        print_decode_usage(stderr);
        return exit_failed;
    case decode_run:
        break;
    }
    return decode(options);
}
