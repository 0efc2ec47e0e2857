/*
 * Times the every-field decode of one long capture as a whole stream and sets it against a plain
 * read of the same samples. ten_seconds makes the capture once, through the driver's streaming
 * calls, and on each call puts the capture's calibration back into the program's globals, so each
 * benchmark calls it before it uses a level. every_field feeds the stream through the pipeline
 * block by block. print_stream_ratios finds the results by the names register_stream_benchmarks
 * gave them.
 */
#include "bench_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "base/timing.h"
#include "bench_blocks.h"
#include "ps2000_api.h"
#include "video/calibration.h"
#include "pipeline/pipeline.h"
#include "video/display.h"

namespace {

constexpr int32_t interval_ns = 150;
constexpr double seconds = 10;
// ntscope-decode reads its capture a block at a time.
constexpr int32_t chunk = 500000;

// Outside the functions because collect is given no pointer of the caller's to write through;
// ten_seconds moves it into the capture afterwards.
std::vector<int16_t> received;

void PS2000_CALL collect(int16_t **buffers, int16_t, uint32_t, int16_t, int16_t, uint32_t count) {
    received.insert(received.end(), buffers[0], buffers[0] + count);
}

struct stream_capture {
    std::vector<int16_t> samples;
    int32_t treshold, level_black, level_white;
};

// 10 s of the moving test card in one streaming run, calibrated on its first block, made once.
const stream_capture &ten_seconds() {
    static const stream_capture capture = [] {
        setenv("NTSCOPE_SIM_SOURCE", "testcard", 1);
        setenv("NTSCOPE_SIM_PACE", "fast", 1);
        setenv("NTSCOPE_SIM_NOISE_MV", "2", 1);
        setenv("NTSCOPE_SIM_GAIN", "1", 1);
        const int16_t h = ps2000_open_unit();
        if (h <= 0) {
            std::fprintf(stderr, "the simulated scope did not open\n");
            std::exit(1);
        }
        // 10 s at 150 ns is 66,666,666 samples, the fraction dropped.
        const size_t count = static_cast<size_t>(seconds * 1e9 / interval_ns);
        received.clear();
        // Room beyond count for what the last poll brings over it; resize cuts that off below.
        received.reserve(count + 200000);
        ps2000_run_streaming_ns(h, interval_ns, PS2000_TIME_UNIT_NS, 1000000, 0, 1, 200000);
        while (received.size() < count)
            ps2000_get_streaming_last_values(h, collect);
        ps2000_stop(h);
        ps2000_close_unit(h);
        received.resize(count);
        static int32_t histogram[histogram_size];
        calibrate_treshold(received.data(), chunk, histogram);
        calibrate_levels(histogram);
        return stream_capture{std::move(received), treshold, level_black, level_white};
    }();
    // Outside the initialiser, so done on every call: other benchmarks set the globals to their
    // own block's values in between.
    set_timing_thresholds(interval_ns);
    treshold = capture.treshold;
    level_black = capture.level_black;
    level_white = capture.level_white;
    return capture;
}

void read_pass(benchmark::State &state) {
    const stream_capture &c = ten_seconds();
    const int16_t slicing = static_cast<int16_t>(std::min(c.treshold, 32767));
    for (auto _ : state) {
        int64_t high = 0;
        // 133 whole blocks and a last one of 166,666 samples.
        for (size_t done = 0; done < c.samples.size(); done += chunk)
            high += count_high(c.samples.data() + done,
                               static_cast<int32_t>(std::min<size_t>(chunk, c.samples.size() - done)),
                               slicing);
        benchmark::DoNotOptimize(high);
    }
}

// As ntscope-decode --every-field does it: the stream a block at a time through the pipeline,
// each field woven into the picture by its window sink on the signal's clock; end_only: as
// it does without frames or video, the picture at the end alone looked at, the fields drawn
// only where that picture takes them.
void every_field(benchmark::State &state, SDL_Surface *screen, SDL_Surface *frame_surface,
                 bool end_only) {
    // Comes before start_lock, which is given the levels this call sets.
    const stream_capture &c = ten_seconds();
    static lock_state lock;
    static picture_state picture;
    picture.interval_ns = interval_ns;
    field_sinks sinks;
    sinks.window = {true, screen, frame_surface, true, nullptr};
    sinks.window.end_only = end_only;
    static pipeline p;
    int64_t fields = 0;
    for (auto _ : state) {
        // Lock, pipeline and stream are started anew in each iteration, so that no pass goes on
        // from where the last one ended.
        start_lock(&lock, lock_exact, interval_ns, {level_black, level_white});
        start_pipeline(&p, &lock, &picture, frame_surface, &sinks);
        start_pipeline_stream(&p, chunk, true);
        pipeline_result result;
        // No step in the loop head: the pipeline may take fewer samples than offered, and the next
        // call begins at the first one not taken. A negative count means the field image could not
        // be locked and ends the benchmark.
        for (size_t done = 0; done < c.samples.size();) {
            const int32_t count = static_cast<int32_t>(std::min<size_t>(chunk, c.samples.size() - done));
            const int32_t taken = pipeline_feed(&p, c.samples.data() + done, count, false, &result);
            if (taken < 0) {
                state.SkipWithError("the field image could not be locked");
                return;
            }
            done += static_cast<size_t>(taken);
        }
        finish_pipeline_stream(&p);
        // Assigned, not added up, so the counter shows the fields of one pass, whatever the number
        // of iterations.
        fields = p.counts.fields;
    }
    state.counters["fields"] = static_cast<double>(fields);
}

} // namespace

void register_stream_benchmarks(SDL_Surface *frame_surface) {
    // The woven picture on a surface of its own, as ntscope-decode has it: no window to update.
    SDL_Surface *picture = create_frame_surface();
    benchmark::RegisterBenchmark("read_pass/stream_10s", read_pass)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("every_field/stream_10s", every_field, picture, frame_surface,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("every_field_end_only/stream_10s", every_field, picture,
                                 frame_surface, true)
        ->Unit(benchmark::kMillisecond);
}

void print_stream_ratios(const std::map<std::string, double> &ns) {
    const auto read = ns.find("read_pass/stream_10s"), every = ns.find("every_field/stream_10s");
    // Either run may have been filtered out; without both times there is no ratio to print.
    if (read == ns.end() || every == ns.end() || every->second <= 0)
        return;
    char line[200];
    // Times are in ns: 500,000,000 for the 10 s of signal prints as 500.0 ms and 20x real time.
    std::snprintf(line, sizeof line,
                  "every-field decode of 10 s at %d ns: %.1f ms, %.0fx real time, %.1fx the read "
                  "pass of the same samples (%.1f ms)\n",
                  interval_ns, every->second / 1e6, seconds * 1e9 / every->second,
                  every->second / read->second, read->second / 1e6);
    std::cerr << line;
    // Checked on its own, so the first line is printed even when this benchmark did not run.
    const auto end_only = ns.find("every_field_end_only/stream_10s");
    if (end_only == ns.end() || end_only->second <= 0)
        return;
    std::snprintf(line, sizeof line,
                  "every-field decode of 10 s at %d ns, the picture at the end only (no frames, "
                  "no video): %.1f ms, %.0fx real time, %.2fx the time of drawing and weaving "
                  "every field\n",
                  interval_ns, end_only->second / 1e6, seconds * 1e9 / end_only->second,
                  end_only->second / every->second);
    std::cerr << line;
}
