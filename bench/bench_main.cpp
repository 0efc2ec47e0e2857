// The viewer's costs, each against a baseline measured in the same run on the same data: these
// machines are shared and noisy, so only the ratios mean something.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "app/status.h"
#include "app/status_band.h"
#include "base/timing.h"
#include "bench_blocks.h"
#include "bench_stream.h"
#include "ps2000_api.h"
#include "reference_decoder.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/picture.h"
#include "video/presentation.h"
#include "video/block_decode.h"
#include "pipeline/pipeline.h"
#include "video/tolerant_lock.h"

namespace {

SDL_Surface *screen = nullptr;
SDL_Surface *frame_surface = nullptr;

void read_pass(benchmark::State &state, const bench_block *b) {
    // treshold is 32 bits wide, and a value above 32767 would change on the way to 16 bits. Capped
    // at 32767 it counts no sample at all, since none can be greater.
    const int16_t slicing = static_cast<int16_t>(std::min(b->treshold, 32767));
    for (auto _ : state)
        benchmark::DoNotOptimize(count_high(b->samples.data(), 500000, slicing));
}

// Times the reference decoder or the program's own on the same samples into the same surface, so
// that ref/decode in the table compares the two decoders alone. use_block stands outside the timed
// loop.
void decode(benchmark::State &state, const bench_block *b, bool reference) {
    use_block(*b);
    for (auto _ : state) {
        const int32_t parity =
            reference ? reference_extractFrame(frame_surface, b->samples.data(), 500000, 0)
                      : extractFrame(frame_surface, b->samples.data(), 500000, 0);
        benchmark::DoNotOptimize(parity);
    }
}

// The tolerant lock as the viewer runs it: started once at the interval, every block measured
// and decoded, the levels kept from block to block.
tolerant_lock lock;

int32_t tolerant_decode_block(const int16_t *samples) {
    return tolerant_extractFrame(&lock, frame_surface, samples, 500000, 0);
}

// Needs use_block first, because the starting levels are copied from the globals it sets. The lock
// is replaced by a fresh one, so nothing carries over from the previous benchmark, and one block
// is decoded here, untimed, so that the timed passes go on from a running lock.
void start_tolerant_lock(const bench_block *b) {
    lock = tolerant_lock{};
    lock.picture_levels = {level_black, level_white}; // the calibration's, as the viewer starts
    tolerant_start(&lock, b->interval_ns);
    tolerant_decode_block(b->samples.data());
}

void tolerant_decode(benchmark::State &state, const bench_block *b) {
    use_block(*b);
    start_tolerant_lock(b);
    for (auto _ : state)
        benchmark::DoNotOptimize(tolerant_decode_block(b->samples.data()));
}

// Writes treshold and the levels anew on every iteration and leaves them changed, one reason why
// the decoding benchmarks call use_block for themselves.
void calibration(benchmark::State &state, const bench_block *b) {
    static int32_t histogram[histogram_size];
    for (auto _ : state) {
        calibrate_treshold(b->samples.data(), 500000, histogram);
        calibrate_levels(histogram);
        benchmark::DoNotOptimize(level_white);
    }
}

// The driver hands the block over in ten polls of 50,000 values.
constexpr uint32_t poll_values = 50000;

void callback_copy(benchmark::State &state) {
    // Block 1 is card_150ns; plain_memcpy copies the same one in the same ten pieces, so the two
    // times can be divided.
    const std::vector<int16_t> &block = bench_blocks()[1].samples;
    for (auto _ : state) {
        streaming_ptr = 0;
        for (uint32_t at = 0; at < 500000; at += poll_values) {
            // The callback takes an array of pointers to non-const values; the cast removes the
            // const, and the added offset makes each poll begin where the last one ended: 0,
            // 50,000, up to 450,000.
            int16_t *buffers[1] = {const_cast<int16_t *>(block.data()) + at};
            ps2000FastStreamingReady(buffers, 0, 0, 0, 0, poll_values);
        }
        benchmark::DoNotOptimize(streaming_buffer[499999]);
    }
}

void plain_memcpy(benchmark::State &state) {
    const std::vector<int16_t> &block = bench_blocks()[1].samples;
    for (auto _ : state) {
        for (uint32_t at = 0; at < 500000; at += poll_values)
            std::memcpy(streaming_buffer + at, block.data() + at, poll_values * sizeof(int16_t));
        benchmark::DoNotOptimize(streaming_buffer[499999]);
        // Makes the compiler treat the whole buffer as read, so that no copy can be left out as
        // unused.
        benchmark::ClobberMemory();
    }
}

void draw_screen(benchmark::State &state) {
    int32_t parity = 0;
    for (auto _ : state) {
        drawScreen(screen, frame_surface, parity);
        parity ^= 1;
    }
}

// The presentation of the whole window, part of drawScreen: SDL's own cost, not the viewer's.
void update_window(benchmark::State &state) {
    for (auto _ : state)
        SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// The simulated scope at full pace: how much faster than the signal it makes a block.
void simulator(benchmark::State &state, uint32_t interval_ns) {
    setenv("NTSCOPE_SIM_SOURCE", "testcard", 1);
    setenv("NTSCOPE_SIM_PACE", "fast", 1);
    setenv("NTSCOPE_SIM_NOISE_MV", "2", 1);
    setenv("NTSCOPE_SIM_GAIN", "1", 1);
    const int16_t h = ps2000_open_unit();
    for (auto _ : state) {
        // Start and stop are inside the timed loop, so the time is that of a complete run for one
        // block.
        ps2000_run_streaming_ns(h, interval_ns, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000);
        streaming_ptr = 0;
        while (streaming_ptr < streaming_block_samples)
            ps2000_get_streaming_last_values(h, ps2000FastStreamingReady);
        ps2000_stop(h);
    }
    ps2000_close_unit(h);
}

// The paired passes' medians and means in µs, without and with the status in the window, by
// block, for the table at the end.
struct pass_pair {
    double median_without, median_with, mean_without, mean_with;
};
// Filled by viewer_pass_status_window and read by print_ratios. The library may call a benchmark
// several times while it settles the number of iterations; as the key is the block's name, the
// last completed call's figures stand.
std::map<std::string, pass_pair> paired_passes;

// The exact lock and the picture the passes below decode in.
lock_state exact_lock_state;
// Shared by the passes below. Whoever changes its mode or chroma puts them back to samples and
// keep, because viewer_pass takes them as they stand.
picture_state picture_in_use;
pipeline viewer_pipeline;

int32_t picture_decode(const int16_t *samples, int32_t interval_ns) {
    exact_lock_state.kind = lock_exact;
    exact_lock_state.interval_ns = interval_ns;
    picture_in_use.interval_ns = interval_ns;
    return decode_block(&exact_lock_state, &picture_in_use, frame_surface, samples, 500000, 0);
}

// The capture's copies of the block, poll by poll, as the driver's callback makes them.
void capture_block(const bench_block *b) {
    // Refills streaming_buffer from its start; exact_viewer_decode and the tolerant pass then read
    // the block from there and not from b.
    streaming_ptr = 0;
    for (uint32_t at = 0; at < 500000; at += poll_values) {
        int16_t *buffers[1] = {const_cast<int16_t *>(b->samples.data()) + at};
        ps2000FastStreamingReady(buffers, 0, 0, 0, 0, poll_values);
    }
}

// The exact lock as the viewer's block loop runs it: the pipeline's block step, each field to
// the window sink. False when the field image could not be locked.
bool exact_viewer_decode(const bench_block *b) {
    // Works on streaming_buffer, so capture_block must have run, and on viewer_pipeline, so
    // start_pipeline must have too. From b it takes the interval alone.
    exact_lock_state.kind = lock_exact;
    exact_lock_state.interval_ns = b->interval_ns;
    picture_in_use.interval_ns = b->interval_ns;
    pipeline_result result;
    return pipeline_block(&viewer_pipeline, streaming_buffer, 500000, &result);
}

// One pass of the viewer's loop, the capture's copies, the decode and the blits, on the
// still card at the block's interval.
void viewer_pass(benchmark::State &state, const bench_block *b, bool tolerant) {
    use_block(*b);
    // Static because viewer_pipeline, which outlives this call, is given the address.
    static field_sinks sinks;
    static int64_t shown = 0;
    sinks.window = {true, screen, frame_surface, false, &shown};
    start_pipeline(&viewer_pipeline, &exact_lock_state, &picture_in_use, frame_surface, &sinks);
    if (tolerant)
        start_tolerant_lock(b);
    for (auto _ : state) {
        capture_block(b);
        // The tolerant lock does not go through the pipeline, so the drawing that the window sink
        // does for the exact lock is done here by hand; -1 means there is no field to draw.
        if (tolerant) {
            const int32_t parity = tolerant_decode_block(streaming_buffer);
            if (parity != -1)
                drawScreen(screen, frame_surface, parity);
            continue;
        }
        if (!exact_viewer_decode(b)) {
            state.SkipWithError("the field image could not be locked");
            return;
        }
    }
}

// The viewer's pass without the status and with NTSCOPE_STATUS=window, in turn on the same
// block: the pass with it adds the viewer's status tick, which draws the band into the window
// once a second by the clock, as the viewer does. These machines are shared and their load
// changes from second to second: each pair is timed together, and the medians of each half are
// compared.
void viewer_pass_status_window(benchmark::State &state, const bench_block *b) {
    // Static, since the sinks keep a pointer to its shown counter; start_status sets it up again
    // for each call.
    static status_line status;
    start_status(&status);
    status.band = screen;
    static no_picture_watch watch = {0, true, "line syncs but no vertical interval: the source "
                                              "sends no vertical sync"};
    status.watch = &watch;
    use_block(*b);
    static field_sinks sinks;
    sinks.window = {true, screen, frame_surface, false, &status.shown};
    start_pipeline(&viewer_pipeline, &exact_lock_state, &picture_in_use, frame_surface, &sinks);
    using clock_type = std::chrono::steady_clock;
    std::vector<double> without, with;
    int64_t bands = 0;
    for (auto _ : state) {
        // The pass without the status comes first in each iteration, the pass with it second, each
        // under its own clock. The time the library takes covers both together, so the counters
        // below carry the result.
        for (const bool status_in_window : {false, true}) {
            const auto start = clock_type::now();
            capture_block(b);
            if (!exact_viewer_decode(b)) {
                state.SkipWithError("the field image could not be locked");
                return;
            }
            if (status_in_window) {
                // The line is copied before the tick and compared after it, so bands counts the
                // ticks that changed the text. Copy and comparison fall within the timed half.
                const auto before = status.last_line;
                status_tick(&status, streaming_values_lost, lock_slicing_level(exact_lock_state),
                            lock_levels(exact_lock_state).grey);
                bands += status.last_line != before;
            }
            (status_in_window ? with : without)
                .push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start)
                               .count());
        }
    }
    // nth_element puts in place just the value at size/2, which is cheaper than a full sort. For
    // an even count this is the upper of the two middle values: of 1, 2, 5 and 9 it gives 5. The
    // vector is left reordered, which changes neither its median nor its mean. Empty input gives
    // 0.
    const auto median = [](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // The divisor is at least 1, so a half without a single pass gives 0 and not 0/0.
    const double mean_with = std::accumulate(with.begin(), with.end(), 0.0) /
                             static_cast<double>(std::max<size_t>(1, with.size())),
                 mean_without = std::accumulate(without.begin(), without.end(), 0.0) /
                                static_cast<double>(std::max<size_t>(1, without.size()));
    state.counters["without_us"] = median(without);
    state.counters["with_us"] = median(with);
    state.counters["mean_ratio"] = mean_without > 0 ? mean_with / mean_without : 0;
    state.counters["bands"] = static_cast<double>(bands);
    // Handed over separately because the reporter keeps one time for a run, not the two halves. A
    // pass that failed to lock has returned before this and leaves no new entry.
    paired_passes[b->name] = {median(without), median(with), mean_without, mean_with};
}

// One drawing of the band, the status line and a two-line word, with its update of the window.
void status_band(benchmark::State &state) {
    const std::string line = "Status: 59.9 fields/s shown, 0 missed, 0 samples lost, black -1536, "
                             "white 4608, treshold -1791, recorded 12.3 s (82300000 values) to "
                             "tape.flac";
    const std::string word = "No picture for 5 s: fields cut short by glitches at the slicing "
                             "level (noise, hum or an offset against the level calibrated at "
                             "start-up); the tolerant lock finds fields in it: run with "
                             "NTSCOPE_LOCK=tolerant";
    for (auto _ : state)
        draw_status_band(screen, line, word);
}

// The pictures measured, by their names in the settings.
const struct {
    // Part of the benchmark's name, picture/fit/card_75ns for example, which main registers and
    // print_ratios puts together again to find the time.
    const char *name;
    picture_mode mode;
    chroma_mode chroma;
} pictures[] = {{"fit", picture_mode::fit, chroma_mode::keep},
                {"trap", picture_mode::samples, chroma_mode::trap},
                {"colour", picture_mode::samples, chroma_mode::colour},
                {"fit+trap", picture_mode::fit, chroma_mode::trap},
                {"fit+colour", picture_mode::fit, chroma_mode::colour}};

// The exact lock's pass in one of the pictures beside the decoder's own.
void viewer_pass_in(benchmark::State &state, const bench_block *b, picture_mode mode,
                    chroma_mode chroma) {
    // Set before viewer_pass, which gives picture_in_use to the pipeline. They are put back even
    // when the field image could not be locked, since viewer_pass then simply returns.
    picture_in_use.mode = mode;
    picture_in_use.chroma = chroma;
    viewer_pass(state, b, false);
    picture_in_use.mode = picture_mode::samples;
    picture_in_use.chroma = chroma_mode::keep;
}

// A picture on the same block as the decoder's own.
void picture(benchmark::State &state, const bench_block *b, picture_mode mode,
             chroma_mode chroma) {
    // Calls the block decode directly, without capture copies or drawing, so that its time can be
    // divided by extractFrame's on the same samples.
    use_block(*b);
    picture_in_use.mode = mode;
    picture_in_use.chroma = chroma;
    for (auto _ : state)
        benchmark::DoNotOptimize(picture_decode(b->samples.data(), b->interval_ns));
    picture_in_use.mode = picture_mode::samples;
    picture_in_use.chroma = chroma_mode::keep;
}

// Keeps every run's time, for the table of ratios at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        // Plain runs and medians share a name. With repetitions the library reports the runs first
        // and the median after them, so the median replaces them; other aggregates such as the
        // mean are passed over. Times are brought to ns: 2.5 in milliseconds is stored as
        // 2,500,000.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                ns[run.run_name.str()] = run.GetAdjustedRealTime() *
                                         (run.time_unit == benchmark::kMillisecond ? 1e6
                                          : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                     : 1);
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_ratios(const ratio_reporter &r) {
    // A benchmark that did not run, left out by a filter for instance, gives 0. The tests below
    // use that to drop a line whose time is missing.
    auto at = [&](const std::string &name) {
        const auto found = r.ns.find(name);
        return found == r.ns.end() ? 0.0 : found->second;
    };
    std::cerr << "\nRatios (same run, same data)\n";
    char line[200];
    std::snprintf(line, sizeof line, "%-14s %12s %12s %12s %12s %12s %12s\n", "block", "read us",
                  "decode us", "decode/read", "ref/decode", "calib/read", "tolerant/dec");
    std::cerr << line;
    for (const bench_block &b : bench_blocks()) {
        const double read = at("read_pass/" + b.name), dec = at("extractFrame/" + b.name),
                     ref = at("reference/" + b.name), cal = at("calibration/" + b.name),
                     tolerant = at("tolerant/" + b.name);
        // These two are divisors. The other three are numerators, and a missing one shows as 0.00.
        if (read == 0 || dec == 0)
            continue;
        // The stored times are in ns: 100,000 for the read and 250,000 for the decode print as
        // 100.0, 250.0 and a ratio of 2.50.
        std::snprintf(line, sizeof line, "%-14s %12.1f %12.1f %12.2f %12.2f %12.2f %12.2f\n",
                      b.name.c_str(), read / 1e3, dec / 1e3, dec / read, ref / dec, cal / read,
                      tolerant / dec);
        std::cerr << line;
    }
    if (at("memcpy") > 0) {
        std::snprintf(line, sizeof line, "callback copy / memcpy: %.2f\n",
                      at("callback_copy") / at("memcpy"));
        std::cerr << line;
    }
    // 0 when update_window did not run; the costs below then include the window's update.
    const double update = at("update_window");
    if (at("drawScreen") > 0) {
        std::snprintf(line, sizeof line,
                      "drawScreen per field: %.1f us, of which SDL's update of the window %.1f us "
                      "(video driver %s)\n",
                      at("drawScreen") / 1e3, update / 1e3, std::getenv("SDL_VIDEODRIVER"));
        std::cerr << line;
    }
    for (int interval : {75, 150}) {
        const double t = at("simulator/" + std::to_string(interval) + "ns");
        if (t > 0) {
            // A block lasts 500,000 intervals, at 75 ns 37.5 ms; made in 3.75 ms, it prints as
            // 10.0x.
            std::snprintf(line, sizeof line, "simulator at %d ns: %.1fx real time\n", interval,
                          500000.0 * interval / t);
            std::cerr << line;
        }
    }
    for (const char *lock_name : {"exact", "tolerant"})
        for (const bench_block &b : bench_blocks()) {
            // Copies, decode and blits; the window's update is SDL's and is left out.
            const std::string pass = std::string(lock_name) == "exact" ? "viewer_pass/"
                                                                       : "viewer_pass_tolerant/";
            // The viewer passes are registered for the card_ blocks alone. For the others the time
            // is 0, so t is zero or negative and the line is left out.
            const double t = at(pass + b.name) - update;
            if (t > 0) {
                // The cost is set against the time the block's signal takes: at 75 ns that is 37.5
                // ms, so 750 us is 2.000 %.
                std::snprintf(line, sizeof line,
                              "viewer's own cost per pass at %d ns, %s lock: %.1f us, %.3f %% of "
                              "the block's %.1f ms\n",
                              b.interval_ns, lock_name, t / 1e3,
                              100 * t / (500000.0 * b.interval_ns),
                              500000.0 * b.interval_ns / 1e6);
                std::cerr << line;
            }
        }
    const double update_us = update / 1e3;
    for (const auto &pair : paired_passes) {
        const pass_pair &p = pair.second;
        // The update is taken from both halves, because it is a cost they share and it pulls the
        // ratio towards 1: 300 against 200 us is 1.500x, but less an update of 100 us it is
        // 2.000x.
        std::snprintf(line, sizeof line,
                      "viewer's pass on %s with the status in the window: median %.1f us against "
                      "%.1f us without, %.3fx (the viewer's own, less the window's update: "
                      "%.3fx); means %.3fx\n",
                      pair.first.c_str(), p.median_with, p.median_without,
                      p.median_with / p.median_without,
                      (p.median_with - update_us) / (p.median_without - update_us),
                      p.mean_with / p.mean_without);
        std::cerr << line;
    }
    if (at("status_band") > 0) {
        // One drawing a second makes the second's 1e9 ns the divisor: 500 us is 0.0500 %.
        std::snprintf(line, sizeof line,
                      "the status band, drawn once a second: %.1f us a drawing with its update "
                      "(video driver %s), %.4f %% of the second\n",
                      at("status_band") / 1e3, std::getenv("SDL_VIDEODRIVER"),
                      100 * at("status_band") / 1e9);
        std::cerr << line;
    }
    for (const char *shown : {"fit", "fit+colour"})
        for (const bench_block &b : bench_blocks()) {
            // The name must match main's registrations, viewer_pass_fit and
            // viewer_pass_fit+colour, which cover the 75 ns blocks; the others give zero or less
            // here and print nothing.
            const double t = at(std::string("viewer_pass_") + shown + "/" + b.name) - update;
            if (t > 0) {
                std::snprintf(line, sizeof line,
                              "viewer's own cost per pass on %s in %s: %.1f us, %.3f %% of the "
                              "block's %.1f ms\n",
                              b.name.c_str(), shown, t / 1e3, 100 * t / (500000.0 * b.interval_ns),
                              500000.0 * b.interval_ns / 1e6);
                std::cerr << line;
            }
        }
    std::cerr << "\nPictures against the decoder's own (extractFrame) on the same block\n";
    std::snprintf(line, sizeof line, "%-14s", "block");
    std::cerr << line;
    for (const auto &p : pictures) {
        // The heading takes 12 characters, a space and 11; a figure below takes a space, 10 and
        // the x, so the columns line up.
        std::snprintf(line, sizeof line, " %11s", p.name);
        std::cerr << line;
    }
    std::cerr << "\n";
    for (const bench_block &b : bench_blocks()) {
        const double dec = at("extractFrame/" + b.name);
        // picture/fit stands for the whole row: if it did not run, the block is skipped. That
        // drops noisy_150ns and no_signal, which have no picture benchmarks.
        if (dec == 0 || at(std::string("picture/fit/") + b.name) == 0)
            continue;
        std::snprintf(line, sizeof line, "%-14s", b.name.c_str());
        std::cerr << line;
        for (const auto &p : pictures) {
            std::snprintf(line, sizeof line, " %10.2fx",
                          at(std::string("picture/") + p.name + "/" + b.name) / dec);
            std::cerr << line;
        }
        std::cerr << "\n";
    }
}

} // namespace

int main(int argc, char **argv) {
    // The calibration's trace and the decoder's end-of-data lines are not the benchmark's.
    const int null = open("/dev/null", O_WRONLY);
    // Standard output is turned away before the first call to bench_blocks, which calibrates. The
    // reporter and the tables therefore write to standard error.
    dup2(null, STDOUT_FILENO);
    // SDL picks its video driver by this variable in SDL_Init, so it is set before that. From here
    // on it has a value, and print_ratios can hand getenv's result to %s.
    if (!std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The window is presented as the viewer presents it (NTSCOPE_BENCH_SDL_PRESENTATION=1: as
    // SDL would by itself, for comparison).
    if (!std::getenv("NTSCOPE_BENCH_SDL_PRESENTATION"))
        prefer_copied_presentation();
    // Evaluated left to right and stopped at the first failure, so the frame surface is not made
    // before the video mode is set. The streaming buffer must exist before the copying benchmarks
    // write to it.
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !(screen = SDL_SetVideoMode(800, 600, 32, 0)) ||
        !(frame_surface = create_frame_surface()) || !allocate_streaming_buffer()) {
        std::fprintf(stderr, "Couldn't set up the benchmark: %s\n", SDL_GetError());
        return 1;
    }
    // This first call makes all the blocks, before any timing. The addresses registered stay valid
    // through the run, since the vector is static and constant.
    for (const bench_block &b : bench_blocks()) {
        benchmark::RegisterBenchmark(("read_pass/" + b.name).c_str(), read_pass, &b);
        benchmark::RegisterBenchmark(("extractFrame/" + b.name).c_str(), decode, &b, false);
        benchmark::RegisterBenchmark(("reference/" + b.name).c_str(), decode, &b, true);
        benchmark::RegisterBenchmark(("tolerant/" + b.name).c_str(), tolerant_decode, &b);
        benchmark::RegisterBenchmark(("calibration/" + b.name).c_str(), calibration, &b);
    }
    register_stream_benchmarks(frame_surface);
    benchmark::RegisterBenchmark("callback_copy", callback_copy);
    benchmark::RegisterBenchmark("memcpy", plain_memcpy);
    benchmark::RegisterBenchmark("drawScreen", draw_screen);
    benchmark::RegisterBenchmark("update_window", update_window);
    benchmark::RegisterBenchmark("status_band", status_band);
    benchmark::RegisterBenchmark("simulator/75ns", simulator, 75u)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("simulator/150ns", simulator, 150u)->Unit(benchmark::kMillisecond);
    // rfind from position 0 tests for the prefix, which card_75ns, card_150ns and card_1000ns
    // have.
    for (const bench_block &b : bench_blocks())
        if (b.name.rfind("card_", 0) == 0) {
            benchmark::RegisterBenchmark(("viewer_pass/" + b.name).c_str(), viewer_pass, &b, false);
            benchmark::RegisterBenchmark(("viewer_pass_tolerant/" + b.name).c_str(), viewer_pass,
                                         &b, true);
            // At least 3 s, so that the band is drawn as often as in the viewer.
            benchmark::RegisterBenchmark(("viewer_pass_status_window/" + b.name).c_str(),
                                         viewer_pass_status_window, &b)
                ->MinTime(3.0);
        }
    for (const bench_block &b : bench_blocks()) {
        if (b.interval_ns != 75)
            continue;
        benchmark::RegisterBenchmark(("viewer_pass_fit/" + b.name).c_str(), viewer_pass_in, &b,
                                     picture_mode::fit, chroma_mode::keep);
        benchmark::RegisterBenchmark(("viewer_pass_fit+colour/" + b.name).c_str(), viewer_pass_in,
                                     &b, picture_mode::fit, chroma_mode::colour);
    }
    // Four blocks in five pictures make 20 benchmarks.
    for (const bench_block &b : bench_blocks())
        if (b.name != "noisy_150ns" && b.name != "no_signal")
            for (const auto &p : pictures)
                benchmark::RegisterBenchmark(
                    (std::string("picture/") + p.name + "/" + b.name).c_str(), picture, &b, p.mode,
                    p.chroma);

    // Takes the library's own options, such as a filter, out of the command line; it must come
    // before the run.
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    print_stream_ratios(reporter.ns);
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
