// The tolerant lock on arbitrary samples, intervals, options, black steps and chunk sizes. It
// never writes outside the 800x600 picture (guard regions on both sides of the pixels), every
// pixel it writes is a grey, its block decode returns -1, 0 or 1 and is the first field of the
// same samples fed as a stream, pixel for pixel, and the stream fed in chunks gives the same
// fields and pixels as fed in one piece.
//
// Input (all little-endian; missing bytes read as 0):
//   bytes 0-3    sample interval in ns (its low 31 bits; 0 counts as 1)
//   bytes 4-7    options (int32)
//   bytes 8-11   black steps (int32, as the Up and Down keys leave them)
//   bytes 12-15  the seed of the chunk sizes (its low byte also bounds them: up to 64 × it + 1)
//   bytes 16-    the samples, int16 (an odd last byte is ignored)
// make_fuzz_seeds writes the seeds in fuzz/corpus/tolerant_lock, among them a frame of the
// independent generator at 150 ns, where the lock slices a low-passed signal.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framed_surface.h"
#include "fuzz_support.h"
#include "video/calibration.h"
#include "video/tolerant_lock.h"

namespace {

constexpr size_t header_bytes = 16;

// The black steps of the input, which every lock started below takes.
int32_t black_steps = 0;

bool same_field(const tolerant_field &a, const tolerant_field &b) {
    return a.parity == b.parity && a.rows == b.rows && a.start == b.start;
}

// Every field of the samples fed from a started, measured lock, in the chunk sizes (in one
// piece when it is null), and the memory as the first field left it in *first_field (when not
// null; untouched when there is none).
std::vector<tolerant_field> stream(tolerant_lock *lock, framed_surface *f, int32_t interval_ns,
                                   const std::vector<int16_t> &samples, int32_t options,
                                   chunk_sizes *chunks, std::vector<Uint32> *first_field) {
    *lock = tolerant_lock{};
    lock->black_steps = black_steps;
    tolerant_start(lock, interval_ns);
    const int32_t size = static_cast<int32_t>(samples.size());
    tolerant_measure(lock, samples.data(), size);
    lock->picture_levels = {0, 0};
    tolerant_picture_levels(lock);
    std::vector<tolerant_field> fields;
    int32_t at = 0;
    while (at < size) {
        const int32_t chunk = chunks ? std::min(size - at, next_chunk(chunks)) : size - at;
        int32_t done = 0;
        while (done < chunk) {
            tolerant_field field;
            const int32_t taken = tolerant_feed(lock, f->surface, samples.data() + at + done,
                                                chunk - done, options, &field);
            check(taken > 0 && taken <= chunk - done, "tolerant_feed took none or too many");
            check(field.parity >= -1 && field.parity <= 1, "a field of a parity other than 0 or 1");
            check(taken == chunk - done || field.parity >= 0,
                  "tolerant_feed stopped inside a chunk without a field");
            check(field.rows >= 0 && field.rows <= 600, "a field of more rows than the picture");
            if (field.parity >= 0) {
                if (fields.empty() && first_field)
                    *first_field = f->memory;
                fields.push_back(field);
            }
            done += taken;
        }
        at += chunk;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static framed_surface block = make_framed_surface();
    static framed_surface whole = make_framed_surface();
    static framed_surface chunked = make_framed_surface();
    static std::unique_ptr<tolerant_lock> lock = std::make_unique<tolerant_lock>();

    const int32_t interval_ns = std::max(read_int32(data, size, 0) & INT32_MAX, 1);
    const int32_t options = read_int32(data, size, 4);
    black_steps = read_int32(data, size, 8);
    const uint32_t seed = static_cast<uint32_t>(read_int32(data, size, 12));
    const std::vector<int16_t> samples = samples_after(data, size, header_bytes);
    const size_t count = samples.size();

    reset_framed_surface(&block);
    *lock = tolerant_lock{};
    lock->black_steps = black_steps;
    tolerant_start(lock.get(), interval_ns);
    lock->picture_levels = {0, 0};
    const int32_t parity = tolerant_extractFrame(lock.get(), block.surface, samples.data(),
                                                 static_cast<int32_t>(count), options);
    check(guards_intact(block), "tolerant_extractFrame wrote outside the picture");
    check(only_greys(block), "tolerant_extractFrame drew a pixel that is no grey");
    check(parity == -1 || parity == 0 || parity == 1,
          "tolerant_extractFrame returned other than -1, 0 or 1");

    reset_framed_surface(&whole);
    static std::vector<Uint32> first_field;
    const std::vector<tolerant_field> in_one =
        stream(lock.get(), &whole, interval_ns, samples, options, nullptr, &first_field);
    check(guards_intact(whole), "tolerant_feed wrote outside the picture");
    check(only_greys(whole), "tolerant_feed drew a pixel that is no grey");
    check(parity == (in_one.empty() ? -1 : in_one.front().parity),
          "the block decode is not the stream's first field");
    // The block decode draws what the stream has drawn by the end of its first field, or by
    // the end of the samples when there is none.
    check((in_one.empty() ? whole.memory : first_field) == block.memory,
          "the block decode's pixels are not the stream's first field's");

    reset_framed_surface(&chunked);
    chunk_sizes chunks{seed, 1, 64 * static_cast<int32_t>(seed & 0xFF) + 1};
    const std::vector<tolerant_field> in_chunks =
        stream(lock.get(), &chunked, interval_ns, samples, options, &chunks, nullptr);
    check(guards_intact(chunked), "tolerant_feed wrote outside the picture in chunks");
    check(in_chunks.size() == in_one.size(), "chunks give another number of fields");
    for (size_t k = 0; k < in_one.size() && k < in_chunks.size(); ++k)
        check(same_field(in_one[k], in_chunks[k]), "chunks give other fields");
    check(same_memory(whole, chunked), "chunks give other pixels");
    return 0;
}
