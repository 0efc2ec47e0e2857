// The stream decoder on arbitrary samples, levels, intervals, options and chunk sizes. Fed in
// chunks, its first field is extractFrame's on the same samples, pixel for pixel; over the whole
// stream (the samples twice over, so that fields run across the join) it reports the same field
// ends, and leaves the same pixels, as when the samples come in one chunk each; it never writes
// outside the 800x600 picture and reports only -1, 0 or 1.
//
// Input (all little-endian; missing bytes read as 0):
//   bytes 0-19   as fuzz_decoder's: treshold, level_black, level_white, interval, options
//   bytes 20-23  the seed of the chunk sizes (its low byte also bounds them: up to 64 × it + 1)
//   bytes 24-    the samples, int16 (an odd last byte is ignored)
// make_fuzz_seeds writes the seeds in fuzz/corpus/stream_decoder.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/timing.h"
#include "framed_surface.h"
#include "fuzz_support.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/stream_decoder.h"

namespace {

constexpr size_t header_bytes = 24;

bool same_end(const field_end &a, const field_end &b) {
    return a.result == b.result && a.lines == b.lines && a.cut == b.cut && a.at == b.at;
}

// Feeds samples to the decoder in the chunk sizes (in one chunk when it is null), keeping
// every field end; stops after the first when first_only.
void feed(stream_decoder *decoder, framed_surface *f, const std::vector<int16_t> &samples,
          int32_t options, chunk_sizes *chunks, bool first_only, std::vector<field_end> *ends) {
    const int32_t size = static_cast<int32_t>(samples.size());
    int32_t at = 0;
    while (at < size) {
        const int32_t chunk = chunks ? std::min(size - at, next_chunk(chunks)) : size - at;
        bool ended = false;
        field_end end{};
        const int32_t taken =
            stream_decode(decoder, f->surface, samples.data() + at, chunk, options, &ended, &end);
        check(taken >= 0 && taken <= chunk, "stream_decode took more than its chunk");
        check(ended || taken == chunk, "stream_decode stopped inside a chunk without a field end");
        at += taken;
        if (!ended)
            continue;
        check(end.result == -1 || end.result == 0 || end.result == 1,
              "stream_decode reported other than -1, 0 or 1");
        check(end.at == decoder->position - 1, "a field end is not at the last sample taken");
        check(ends->empty() || end.at > ends->back().at, "field ends out of order");
        ends->push_back(end);
        if (first_only)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static framed_surface block = make_framed_surface();
    static framed_surface chunked = make_framed_surface();
    static framed_surface whole = make_framed_surface();

    treshold = read_int32(data, size, 0);
    level_black = read_int32(data, size, 4);
    level_white = read_int32(data, size, 8);
    set_timing_thresholds(std::max(read_int32(data, size, 12) & INT32_MAX, 1));
    const int32_t options = read_int32(data, size, 16);
    const uint32_t seed = static_cast<uint32_t>(read_int32(data, size, 20));
    chunk_sizes chunks{seed, 0, 64 * static_cast<int32_t>(seed & 0xFF) + 1};

    const std::vector<int16_t> samples = samples_after(data, size, header_bytes);
    const size_t count = samples.size();

    reset_framed_surface(&block);
    reset_framed_surface(&chunked);
    reset_framed_surface(&whole);
    begin_stdout_capture();
    const int32_t expected =
        extractFrame(block.surface, samples.data(), static_cast<int32_t>(count), options);
    end_stdout_capture();

    stream_decoder in_chunks, in_one;
    start_stream_decoder(&in_chunks);
    start_stream_decoder(&in_one);
    std::vector<field_end> chunked_ends, whole_ends;
    feed(&in_chunks, &chunked, samples, options, &chunks, true, &chunked_ends);
    const bool first_whole = !chunked_ends.empty() && !chunked_ends[0].cut;
    check((first_whole ? chunked_ends[0].result : -1) == expected,
          "the stream's first field differs from extractFrame's result");
    check(same_memory(block, chunked), "the stream's first field differs from extractFrame's pixels");

    // The rest of the samples, then all of them again.
    const size_t taken = static_cast<size_t>(in_chunks.position);
    feed(&in_chunks, &chunked, std::vector<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(taken), samples.end()),
         options, &chunks, false, &chunked_ends);
    feed(&in_chunks, &chunked, samples, options, &chunks, false, &chunked_ends);
    feed(&in_one, &whole, samples, options, nullptr, false, &whole_ends);
    feed(&in_one, &whole, samples, options, nullptr, false, &whole_ends);

    check(guards_intact(chunked) && guards_intact(whole), "stream_decode wrote outside the picture");
    check(chunked_ends.size() == whole_ends.size() &&
              std::equal(chunked_ends.begin(), chunked_ends.end(), whole_ends.begin(), same_end),
          "the field ends depend on the chunk sizes");
    check(same_memory(chunked, whole), "the pixels depend on the chunk sizes");
    return 0;
}
