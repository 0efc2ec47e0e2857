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
#include "base/progress.h"
#include "base/standard_output.h"
#include "base/stop_signals.h"
#include "base/timing.h"
#include "files/capture_file.h"
#include "files/output_file.h"
#include "files/output_names.h"
#include "files/png_file.h"
#include "decode/capture_notes.h"
#include "decode/decode_options.h"
#include "decode/decode_progress.h"
#include "decode/every_field.h"
#include "pipeline/pipeline.h"
#include "video/calibration.h"
#include "video/chroma.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"

namespace {

constexpr int exit_decoded = 0, exit_failed = 1;
// Decoded to the end, but no field was found: a batch can tell it from a picture.
constexpr int exit_no_field = 3;

int fail(const std::string &message) {
    clear_progress(stderr);
    std::fprintf(stderr, "ntscope-decode: %s\n", message.c_str());
    return exit_failed;
}

// What one run writes as it goes (the frames, the video), at namespace scope so that it
// outlives the exit handler: kept only when the run succeeds, and otherwise removed where the
// run fails, or by the exit handler when it ends through quit (a failure the decoder's own
// design ends the program on, such as the field image that cannot be locked).
field_sinks sinks_of_run;
bool run_done = false; // what it made is kept, or removed already

void remove_made() {
    std::string error;
    keep_sinks(&sinks_of_run, false, &error);
    run_done = true;
}

void remove_made_on_exit() {
    if (!run_done)
        remove_made();
}

int fail_removing(const std::string &message) {
    remove_made();
    return fail(message);
}

// A stop signal came: nothing of the run is left, and the status says which.
int stopped() {
    remove_made();
    clear_progress(stderr);
    std::fprintf(stderr, "\nntscope-decode: %s ended the decode: nothing it made is left\n",
                 strsignal(stop_signal()));
    return 128 + stop_signal();
}

// The picture, and the outputs written as they went, once the decode went well: each takes its
// place, or nothing is left.
bool keep_outputs(SDL_Surface *screen, const std::string &out, bool force, std::string *error) {
    bool kept = false;
    if (stop_signal() == 0) {
        SDL_LockSurface(screen);
        kept = write_png(out, static_cast<const uint32_t *>(screen->pixels), screen->w,
                         screen->h, screen->pitch / 4, force, error);
        SDL_UnlockSurface(screen);
    }
    kept = keep_sinks(&sinks_of_run, kept, error) && kept;
    run_done = kept;
    return kept;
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

// A capture that holds fewer samples than its header states (a copy cut short) is decoded to
// its end, with a word: up to `to`, its last whole block or sample. So is a FLAC whose good
// frames run past the count its header states (a header rewritten, or a writer that wraps the
// count's 36 bits where libFLAC states 0, a length not known).
void warn_if_cut_short(const capture_reader &reader, const char *to) {
    warn_of_damage(reader);
    if (reader.samples >= 0 && reader.samples_read < reader.samples)
        std::fprintf(stderr,
                     "Warning: %s states %lld samples but holds %lld: it was decoded to its "
                     "last whole %s\n",
                     reader.path.c_str(), static_cast<long long>(reader.samples),
                     static_cast<long long>(reader.samples_read), to);
    else if (reader.samples >= 0 && reader.samples_read > reader.samples)
        std::fprintf(stderr,
                     "Warning: %s states %lld samples but holds %lld in good frames: it was "
                     "decoded to its last whole %s\n",
                     reader.path.c_str(), static_cast<long long>(reader.samples),
                     static_cast<long long>(reader.samples_read), to);
}

// What the line for a decode that found no field says of the interval it decoded at.
struct no_field_note {
    int32_t interval_ns;
    const char *interval_from;
    std::string capture;
};

void say_no_field(const no_field_note &note) {
    std::fprintf(stderr,
                 "No field was found at %d ns (%s): if %s was sampled at another interval, "
                 "give it with --interval N\n",
                 note.interval_ns, note.interval_from, note.capture.c_str());
}

// Every field of the capture, as one stream, and the picture they leave.
int decode_stream(capture_reader *reader, const std::vector<int16_t> &first_block, pipeline *p,
                  bool force, const std::string &out, const no_field_note &note) {
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    const bool decoded = decode_every_field(reader, first_block, p, &error);
    if (decoded)
        end_decode_progress(*reader, *p, started);
    close_capture_reader(reader);
    if (stop_signal() != 0)
        return stopped();
    if (decoded)
        warn_if_cut_short(*reader, "sample");
    const bool kept = decoded && keep_outputs(p->sinks->window.screen, out, force, &error);
    SDL_Quit();
    if (stop_signal() != 0)
        return stopped();
    if (!kept)
        return fail_removing(error);
    const pipeline_counts &counts = p->counts;
    std::printf("%lld fields from %lld samples, %lld not whole, %lld out of turn, %lld missing",
                static_cast<long long>(counts.fields),
                static_cast<long long>(reader->samples_read - capture_samples_lost(*reader)),
                static_cast<long long>(counts.not_whole),
                static_cast<long long>(counts.out_of_turn),
                static_cast<long long>(counts.missing));
    const video_sink &video = p->sinks->video;
    if (video.on)
        std::printf(" (repeated): %lld frames in %s", static_cast<long long>(video.frames),
                    video.name == "-" ? "standard output" : video.name.c_str());
    std::printf("; the picture is in %s\n", out.c_str());
    if (counts.fields == 0)
        say_no_field(note);
    if (!standard_output_written("ntscope-decode"))
        return exit_failed;
    return counts.fields == 0 ? exit_no_field : decoded_status(*reader, exit_decoded);
}

// The work, once the command line has been read.
int decode(const decode_options &options) {
    catch_stop_signals();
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
    field_sinks &sinks = sinks_of_run;
    video_sink &video = sinks.video;
    if (!options.video.empty()) {
        video.on = true;
        video.name = options.video;
        video.force = options.force;
        video.mode = options.picture;
        if (options.video != "-" && !check_output(options.video, options.force, &error))
            return fail(error);
        if (!prepare_video(&video, &error))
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
    const int32_t interval_ns = interval_for(options, reader);
    reader.interval_ns = static_cast<uint32_t>(interval_ns); // the every-field mode's too
    video.interval_ns = reader.interval_ns;
    video.colour = options.chroma == chroma_mode::colour && interval_carries_colour(interval_ns);
    std::atexit(remove_made_on_exit);
    if (!frames_dir.empty()) {
        sinks.frames.on = true;
        sinks.frames.folder = frames_dir;
        sinks.frames.force = options.force;
        if (!start_frames_sink(&sinks.frames, &error)) {
            close_capture_reader(&reader);
            return fail_removing(error);
        }
    }

    set_timing_thresholds(interval_ns);
    static int32_t histogram[histogram_size];
    calibrate_treshold(block.data(), streaming_block_samples, histogram);

    // The viewer's window, on a surface of its own. SDL's own handlers of Ctrl-C and SIGTERM
    // would only queue a quit event that no one reads: the decoder keeps its own.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        close_capture_reader(&reader);
        return fail_removing(std::string("Couldn't initialize SDL: ") + SDL_GetError());
    }
    catch_stop_signals();
    SDL_Surface *screen = create_frame_surface();
    SDL_Surface *frame_surface = screen ? create_frame_surface() : nullptr;
    if (!frame_surface) {
        const std::string why = SDL_GetError();
        SDL_Quit();
        close_capture_reader(&reader);
        return fail_removing("Couldn't create the 800x600 picture: " + why);
    }
    calibrate_levels(histogram);
    say_capture_gaps(reader);
    static picture_state picture;
    picture.mode = options.picture;
    picture.chroma = options.chroma;
    picture.interval_ns = interval_ns;
    static lock_state lock;
    start_lock(&lock, options.lock, interval_ns, {level_black, level_white});
    sinks.window = {true, screen, frame_surface, true, nullptr};
    sinks.window.end_only = true; // the picture is written once, at the end
    sinks.field_lines = options.every_field;
    static pipeline p;
    start_pipeline(&p, &lock, &picture, frame_surface, &sinks);
    p.align = options.align_counter;
    const no_field_note note = {interval_ns,
                                options.interval_ns > 0 ? "as --interval gives"
                                : reader.interval_certain ? "as the capture states"
                                                          : "guessed from the capture's rate",
                                capture};
    start_progress();
    if (options.every_field)
        return decode_stream(&reader, block, &p, options.force, out, note);
    std::printf("Block 0: calibration\n");
    measure_lock(&lock, block.data(), streaming_block_samples);

    const auto started = std::chrono::steady_clock::now();
    int64_t blocks = 0;
    pipeline_result result;
    bool tolerant_would = false;
    int probes = 0;
    while (stop_signal() == 0 &&
           read_capture_stretch(&reader, block.data(), streaming_block_samples) ==
               streaming_block_samples) {
        const int64_t index = ++blocks;
        show_block_progress(reader, index, p);
        if (!pipeline_block(&p, block.data(), streaming_block_samples, &result)) {
            const std::string why = result.image_failed
                                        ? "Couldn't lock the display surface: " +
                                              std::string(SDL_GetError())
                                        : result.error;
            SDL_Quit();
            close_capture_reader(&reader);
            return fail_removing(why);
        }
        // Whether the tolerant lock would find the field the exact lock does not.
        if (result.parity == -1 && options.lock == lock_exact && !tolerant_would && probes++ < 3)
            tolerant_would = tolerant_lock_finds_field(&lock, block.data(), streaming_block_samples);
        clear_progress(stdout);
        if (result.parity == -1)
            std::printf("Block %lld: no field\n", static_cast<long long>(index));
        else
            std::printf("Block %lld: parity %d\n", static_cast<long long>(index), result.parity);
    }
    if (stop_signal() == 0 && reader.read_error.empty())
        end_decode_progress(reader, p, started);
    close_capture_reader(&reader);
    if (stop_signal() != 0) {
        SDL_Quit();
        return stopped();
    }
    if (!reader.read_error.empty()) {
        SDL_Quit();
        return fail_removing(reader.read_error);
    }
    warn_if_cut_short(reader, "block");
    const bool kept = keep_outputs(screen, out, options.force, &error);
    SDL_Quit();
    if (stop_signal() != 0)
        return stopped();
    if (!kept)
        return fail_removing(error);
    const int64_t fields = p.counts.fields;
    if (fields == 0 && blocks > 0) // past the calibration block, something was looked at
        say_no_field(note);
    if (fields == 0 && blocks > 0 && options.lock == lock_exact)
        std::fprintf(stderr,
                     tolerant_would ? "The tolerant lock finds fields in it: run with --lock "
                                      "tolerant\n"
                                    : "The tolerant lock finds no field in it either\n");
    std::printf("%lld fields from %lld blocks: the picture is in %s\n",
                static_cast<long long>(fields), static_cast<long long>(blocks), out.c_str());
    if (!standard_output_written("ntscope-decode"))
        return exit_failed;
    return fields == 0 && blocks > 0 ? exit_no_field : decoded_status(reader, exit_decoded);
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
