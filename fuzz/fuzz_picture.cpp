// The pictures beside the decoder's own (fitted, trapped, coloured) on arbitrary blocks, levels,
// intervals, options and modes. Beyond not crashing, it checks that nothing is written outside
// the 800x600 picture (guard regions on both sides of the pixels), and that the result and the
// printed line are those of the lock's own decode on the same block (extractFrame, or the
// tolerant lock's). The interval the pictures resample at is
// its own, apart from the decoder's thresholds, so that a small field (at 1 µs, say) reaches the
// colour decoder's paths too.
//
// Input (all little-endian; missing bytes read as 0):
//   bytes 0-3    treshold (int32)
//   bytes 4-7    level_black (int32)
//   bytes 8-11   level_white (int32)
//   bytes 12-15  the decoder's sample interval in ns (its low 31 bits; 0 counts as 1)
//   bytes 16-19  options (int32)
//   bytes 20-23  the pictures' sample interval in ns (its low 31 bits; 0 counts as 1)
//   byte  24     the modes: bit 0 fit, (bits 1-6 modulo 3) keep, trap or colour, bit 7 the
//                tolerant lock (started at the decoder's interval) instead of the exact one
//   bytes 25-    the block, int16 samples (an odd last byte is ignored)
// make_fuzz_seeds writes the seeds in fuzz/corpus/picture: whole fields of an NTSC-like signal.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/timing.h"
#include "framed_surface.h"
#include "fuzz_support.h"
#include "video/calibration.h"
#include "video/block_decode.h"
#include "video/decoder.h"
#include "video/lock.h"
#include "video/picture.h"
#include "video/tolerant_lock.h"

namespace {
constexpr size_t header_bytes = 25;
// Finer than this the pictures' work rows hold more than a few lines of a megasample each.
constexpr int32_t finest_picture_interval_ns = 5;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static framed_surface decoded = make_framed_surface();
    static framed_surface pictured = make_framed_surface();

    treshold = read_int32(data, size, 0);
    level_black = read_int32(data, size, 4);
    level_white = read_int32(data, size, 8);
    const int32_t decoder_interval_ns = std::max(read_int32(data, size, 12) & INT32_MAX, 1);
    set_timing_thresholds(decoder_interval_ns);
    const int32_t options = read_int32(data, size, 16);
    const int32_t picture_interval_ns =
        std::max(read_int32(data, size, 20) & INT32_MAX, finest_picture_interval_ns);
    const uint8_t modes = size > 24 ? data[24] : 0;
    static picture_state picture;
    picture.mode = (modes & 1) != 0 ? picture_mode::fit : picture_mode::samples;
    picture.chroma = static_cast<chroma_mode>(((modes >> 1) & 0x3F) % 3);
    picture.interval_ns = picture_interval_ns;
    const bool tolerant = (modes & 0x80) != 0;
    // Two locks in the same state, one for each decode, each with the program's levels to start
    // its picture's from.
    static tolerant_lock own_lock;
    static lock_state picture_lock;
    own_lock.picture_levels = {level_black, level_white};
    tolerant_start(&own_lock, decoder_interval_ns);
    start_lock(&picture_lock, tolerant ? lock_tolerant : lock_exact, decoder_interval_ns,
               {level_black, level_white});

    const std::vector<int16_t> samples = samples_after(data, size, header_bytes);
    const size_t count = samples.size();

    reset_framed_surface(&decoded);
    reset_framed_surface(&pictured);
    begin_stdout_capture();
    const int32_t expected =
        tolerant ? tolerant_extractFrame(&own_lock, decoded.surface, samples.data(),
                                         static_cast<int32_t>(count), options)
                 : extractFrame(decoded.surface, samples.data(), static_cast<int32_t>(count), options);
    const std::string expected_out = end_stdout_capture();
    begin_stdout_capture();
    const int32_t got = decode_block(&picture_lock, &picture, pictured.surface, samples.data(),
                                     static_cast<int32_t>(count), options);
    const std::string got_out = end_stdout_capture();

    check(guards_intact(pictured), "decode_block wrote outside the picture");
    check(got == expected, "the picture's result differs from the lock's own decode's");
    check(got_out == expected_out, "the picture printed other than the lock's own decode");
    return 0;
}
