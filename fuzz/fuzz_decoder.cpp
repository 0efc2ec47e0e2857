// extractFrame on arbitrary blocks, levels, intervals and options. Beyond not crashing, it checks
// that the decoder writes nothing outside the 800x600 picture (guard regions on both sides of the
// pixels), returns -1, 0 or 1, and gives the reference decoder's pixels, result and printed line,
// both started from the same picture.
//
// Input (all little-endian; missing bytes read as 0):
//   bytes 0-3    treshold (int32)
//   bytes 4-7    level_black (int32)
//   bytes 8-11   level_white (int32)
//   bytes 12-15  sample interval in ns (its low 31 bits; 0 counts as 1)
//   bytes 16-19  options (int32)
//   bytes 20-    the block, int16 samples (an odd last byte is ignored)
// make_fuzz_seeds writes the seeds in fuzz/corpus/decoder: whole fields of an NTSC-like signal.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/timing.h"
#include "framed_surface.h"
#include "fuzz_support.h"
#include "reference_decoder.h"
#include "video/calibration.h"
#include "video/decoder.h"

namespace {
constexpr size_t header_bytes = 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static framed_surface fast = make_framed_surface();
    static framed_surface reference = make_framed_surface();

    treshold = read_int32(data, size, 0);
    level_black = read_int32(data, size, 4);
    level_white = read_int32(data, size, 8);
    const int32_t interval_ns = std::max(read_int32(data, size, 12) & INT32_MAX, 1);
    set_timing_thresholds(interval_ns);
    const int32_t options = read_int32(data, size, 16);

    const std::vector<int16_t> samples = samples_after(data, size, header_bytes);
    const size_t count = samples.size();

    reset_framed_surface(&fast);
    reset_framed_surface(&reference);
    begin_stdout_capture();
    const int32_t expected = reference_extractFrame(reference.surface, samples.data(),
                                                    static_cast<int32_t>(count), options);
    const std::string expected_out = end_stdout_capture();
    begin_stdout_capture();
    const int32_t got =
        extractFrame(fast.surface, samples.data(), static_cast<int32_t>(count), options);
    const std::string got_out = end_stdout_capture();

    check(guards_intact(reference), "the reference decoder wrote outside the picture");
    check(guards_intact(fast), "extractFrame wrote outside the picture");
    check(got == -1 || got == 0 || got == 1, "extractFrame returned other than -1, 0 or 1");
    check(got == expected, "extractFrame's result differs from the reference decoder's");
    check(got_out == expected_out, "extractFrame printed other than the reference decoder");
    check(same_memory(fast, reference), "extractFrame's pixels differ from the reference decoder's");
    return 0;
}
