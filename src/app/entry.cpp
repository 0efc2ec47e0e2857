#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acquisition/capture.h"
#include "acquisition/driver.h"
#include "acquisition/scope.h"
#include "base/command_line.h"
#include "app/events.h"
#include "app/every_field.h"
#include "app/given_settings.h"
#include "app/no_picture.h"
#include "base/quit.h"
#include "base/setting_names.h"
#include "base/standard_output.h"
#include "app/settings.h"
#include "app/status.h"
#include "base/timing.h"
#include "app/viewer.h"
#include "pipeline/pipeline.h"
#include "video/calibration.h"
#include "video/display.h"
#include "video/lock.h"
#include "video/picture.h"
#include "video/presentation.h"

namespace {

constexpr int window_width = 800;
constexpr int window_height = 600;
constexpr int window_depth = 32;

// sdl12-compat falls back to an off-screen driver when there is no display, and says nothing.
void warn_if_no_window_can_be_shown() {
    char driver[64] = "";
    if (!SDL_VideoDriverName(driver, sizeof driver))
        return;
    if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
        std::fprintf(stderr,
                     "Warning: no window can be shown: SDL uses its '%s' video driver, which draws "
                     "off-screen; set DISPLAY to an X display to see the picture\n",
                     driver);
}

// The field image could not be locked where a picture beside the default one or the tolerant
// lock draws: the viewer ends as the decoder's own failure to lock it ends it.
[[noreturn]] void quit_field_image_locked() {
    std::fprintf(stderr, "Couldn't lock the display surface: %s\n", SDL_GetError());
    quit(exit_video_failed);
}

} // namespace

extern "C" int SDL_main(int argc, char *argv[]) {
    bool done = false;
    static int32_t histogram[histogram_size];
    static lock_state lock;
    static picture_state picture;
    static status_line status;
    // Traces are read live, from a pipe or a log file too, and must survive a killed viewer.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    viewer_command_line line;
    switch (read_viewer_command_line(argc, argv, &line)) {
    case viewer_command::help:
        print_viewer_help();
        return standard_output_written("ntscope") ? exit_window_closed : exit_startup_failed;
    case viewer_command::version:
        print_version("ntscope");
        return standard_output_written("ntscope") ? exit_window_closed : exit_startup_failed;
    case viewer_command::refused:
        std::fprintf(stderr, "ntscope: %s: 'ntscope --help' lists the options\n",
                     line.error.c_str());
        return exit_bad_interval;
    case viewer_command::run: break;
    }
    int32_t sample_interval_ns = default_sample_interval_ns;
    if (line.has_interval && !read_sample_interval(line.interval.c_str(), &sample_interval_ns)) {
        std::fprintf(stderr,
                     "Invalid sample interval '%s': expected a positive number of nanoseconds\n",
                     line.interval.c_str());
        return exit_bad_interval;
    }
    warn_of_misspelt_settings();
    give_settings(line, sample_interval_ns);
    if (!read_viewer_settings(&settings))
        return exit_bad_setting;
    picture.mode = settings.picture;
    picture.chroma = settings.chroma;
    picture.interval_ns = sample_interval_ns;
    set_timing_thresholds(sample_interval_ns);
    announce_slow_blocks(sample_interval_ns);

    const int16_t unit_handle = open_oscilloscope();
    if (unit_handle <= 0) {
        std::fprintf(stderr, "Couldn't open the oscilloscope: %s\n",
                     unit_handle == 0 ? "no unit found" : "the driver failed");
        return exit_no_oscilloscope;
    }
    // A vendor's library missing from the search path leaves the simulator's test card on screen.
    std::fprintf(stderr, "%s\n", driver_in_use().c_str());

    if (!allocate_streaming_buffer()) {
        std::fprintf(stderr, "Couldn't allocate the sample block of %d samples: %s\n",
                     streaming_block_samples, std::strerror(ENOMEM));
        close_oscilloscope(unit_handle);
        return exit_startup_failed;
    }

    capture_data(unit_handle, sample_interval_ns);
    calibrate_treshold(streaming_buffer, streaming_block_samples, histogram);

    prefer_copied_presentation();
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        return exit_startup_failed;
    }
    warn_if_no_window_can_be_shown();

    SDL_Surface *screen = SDL_SetVideoMode(window_width, window_height, window_depth, 0);
    if (!screen) {
        std::fprintf(stderr, "Couldn't set the %dx%d video mode at %d bits per pixel: %s\n",
                     window_width, window_height, window_depth, SDL_GetError());
        quit(exit_video_failed);
    }

    SDL_Surface *frame_surface = create_frame_surface();
    if (!frame_surface) {
        std::fprintf(stderr, "Couldn't create the %dx%d field image: %s\n", window_width,
                     window_height, SDL_GetError());
        quit(exit_video_failed);
    }
    calibrate_levels(histogram);
    start_lock(&lock, settings.lock, sample_interval_ns, {level_black, level_white});
    // The tolerant lock's levels start from the calibration block's, in either lock: it also says
    // what the blocks without a field look like.
    tolerant_measure(&lock.tolerant, streaming_buffer, streaming_block_samples);

    // The window is the viewer's one sink; the status line counts the fields it shows.
    static field_sinks sinks;
    sinks.window = {true, screen, frame_surface, false, &status.shown};
    if (settings.status == status_in_window)
        status.band = screen;
    static pipeline p;
    start_pipeline(&p, &lock, &picture, frame_surface, &sinks);
    if (settings.fields == fields_every) {
        const every_field_end end =
            run_every_field(unit_handle, sample_interval_ns, &p, histogram, &status);
        if (end == every_field_end::field_image_failed)
            quit_field_image_locked();
        if (end == every_field_end::no_samples) {
            SDL_Quit();
            return exit_no_oscilloscope;
        }
        if (end == every_field_end::recording_failed) {
            SDL_Quit();
            return exit_startup_failed;
        }
        done = true;
    }
    start_status(&status);
    // The first block served the calibration only: every pass captures a fresh one.
    // In the exact lock, the tolerant one only looks at blocks without a field, to say why.
    no_picture_watch watch = {SDL_GetTicks(), false, ""};
    status.watch = &watch;
    pipeline_result result;
    while (!done) {
        capture_data(unit_handle, sample_interval_ns);
        if (!pipeline_block(&p, streaming_buffer, streaming_block_samples, &result))
            quit_field_image_locked();
        watch_fields(&watch, SDL_GetTicks(), result.parity != -1, settings.lock, &lock.tolerant,
                     streaming_buffer, streaming_block_samples, sample_interval_ns);
        drain_events(&done, &p.align, histogram, &lock);
        if (settings.status)
            status_tick(&status, streaming_values_lost, lock_slicing_level(lock),
                        lock_levels(lock).grey);
    }
    if (settings.status && settings.fields == fields_block)
        status_end(&status, streaming_values_lost, lock_slicing_level(lock),
                   lock_levels(lock).grey);

    close_oscilloscope(unit_handle);
    SDL_Quit();
    return exit_window_closed;
}
