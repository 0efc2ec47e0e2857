// The pictures beside the decoder's own (fitted, trapped, coloured) on arbitrary blocks, levels,
// intervals, options and modes. Beyond not crashing, it checks that nothing is written outside
// the 800x600 picture (guard regions on both sides of the pixels), that every pixel is a pixel
// (a grey unless in colour), and that the result and the printed line are those of the lock's
// own decode on the same block (extractFrame, or the tolerant lock's). Of a field found, the
// picture must be the same drawn afresh (nothing carried over from the inputs before), the
// same as the stream through the lock draws it where that finds the same lines at the same
// levels, and, fitted, it must show what the samples hold: the lines' active parts made flat
// (one value) give that value's grey wherever the cubic and the filters reach only the flat
// samples (within a grey level, as the float paths make them), and made a step from below
// black to above white give rows that never fall. The
// interval the pictures resample at is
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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/standard.h"
#include "base/timing.h"
#include "framed_surface.h"
#include "fuzz_support.h"
#include "video/calibration.h"
#include "video/chroma.h"
#include "video/block_decode.h"
#include "video/decoder.h"
#include "video/field_stream.h"
#include "video/lock.h"
#include "video/picture.h"
#include "video/tolerant_lock.h"

namespace {
constexpr size_t header_bytes = 25;
// Finer than this the pictures' work rows hold more than a few lines of a megasample each.
constexpr int32_t finest_picture_interval_ns = 5;

constexpr int32_t width = 800, height = 600;

const Uint32 *pixels_of(const framed_surface &f) {
    return static_cast<const Uint32 *>(f.surface->pixels);
}

// A fresh picture of the same modes, with the colour word already said, value-initialised as a
// static one is, so that its grey table starts unmade.
picture_state fresh_picture(const picture_state &p) {
    picture_state fresh{};
    fresh.mode = p.mode;
    fresh.chroma = p.chroma;
    fresh.interval_ns = p.interval_ns;
    fresh.colour_refused_told = true;
    return fresh;
}

// Whether two timings of the same lines are the same, to the bit.
bool same_times(const line_times &a, const line_times &b) {
    if (a.rows != b.rows || std::memcmp(&a.blanking, &b.blanking, sizeof a.blanking) != 0 ||
        std::memcmp(&a.sync_amplitude, &b.sync_amplitude, sizeof a.sync_amplitude) != 0)
        return false;
    const size_t rows = static_cast<size_t>(std::clamp(a.rows, 0, most_field_rows));
    return std::memcmp(a.zero_h, b.zero_h, rows * sizeof(double)) == 0 &&
           std::memcmp(a.line_samples, b.line_samples, rows * sizeof(double)) == 0;
}

bool same_lines(const located_lines &a, const located_lines &b) {
    if (a.rows != b.rows || a.within_rows != b.within_rows || a.progressive != b.progressive)
        return false;
    const size_t rows = static_cast<size_t>(std::clamp(a.rows, 0, most_field_rows));
    for (size_t r = 0; r < rows; ++r)
        if (a.sync_start[r] != b.sync_start[r] || a.run_start[r] != b.run_start[r] ||
            a.run_end[r] != b.run_end[r] || a.x_offset[r] != b.x_offset[r])
            return false;
    return true;
}

// Where the fitted picture's pixel x of a row shows the line: at first + x × step samples,
// 0H + 9.4 µs + (x − 80 − shift + ½) 640ths of the active line, every time after 0H scaled by
// the line period measured around the row (unless that is no line's).
struct row_positions {
    double first, step;
};

row_positions fitted_positions(const line_times &t, int32_t row, int32_t interval_ns,
                               int32_t shift) {
    const double pixel_ns = ntsc_m.active_ns / 640;
    double scale = t.line_samples[row] * interval_ns / ntsc_m.line_ns;
    if (!(std::isfinite(scale) && scale > 0.5 && scale < 2))
        scale = 1;
    const double sample = interval_ns / scale;
    const double left = (width - 640) / 2.0 + shift;
    return {t.zero_h[row] + (ntsc_m.active_start_ns + (0.5 - left) * pixel_ns) / sample,
            pixel_ns / sample};
}

// How many samples either side of a point the picture's value there takes: the cubic's, and in
// trap and colour the subcarrier's notch (1.8 µs, 3 to 64 samples) and the demodulation's
// low-pass after it (over two of the subcarrier's cycles as sampled, up to 64).
int32_t reach_of(chroma_mode chroma, int32_t interval_ns) {
    constexpr int32_t cubic = 3;
    if (chroma == chroma_mode::keep)
        return cubic;
    const int32_t notch = std::clamp(static_cast<int32_t>(std::lround(1800.0 / interval_ns)), 3, 64);
    const double cycles = ntsc_m.subcarrier_hz * interval_ns * 1e-9;
    const double per_sample = std::fabs(cycles - std::round(cycles));
    const int32_t lowpass =
        per_sample > 0 ? static_cast<int32_t>(std::min(1 / per_sample, 63.0)) + 1 : 64;
    return cubic + notch + lowpass + 2;
}

// The samples of each located line's active part, from 0H + 9.4 µs to its front porch (at the
// row's own scale), as a pattern: flat at one value, or a step from low to high at its middle.
// owner[i] is the row that made sample i, −1 for none; runs_to[i] the first sample after i of
// another owner.
struct pattern {
    std::vector<int16_t> samples;
    std::vector<int32_t> owner, runs_to;
};

void make_pattern(const std::vector<int16_t> &samples, const line_times &t, int32_t interval_ns,
                  int16_t low, int16_t high, pattern *out) {
    const int32_t count = static_cast<int32_t>(samples.size());
    out->samples = samples;
    out->owner.assign(samples.size(), -1);
    out->runs_to.assign(samples.size(), count);
    const int32_t rows = std::clamp(t.rows, 0, most_field_rows);
    for (int32_t r = 0; r < rows; ++r) {
        double scale = t.line_samples[r] * interval_ns / ntsc_m.line_ns;
        if (!(std::isfinite(scale) && scale > 0.5 && scale < 2))
            scale = 1;
        const double sample = interval_ns / scale;
        const double from_d = std::ceil(t.zero_h[r] + ntsc_m.active_start_ns / sample);
        const double to_d =
            std::floor(t.zero_h[r] + (ntsc_m.line_ns - ntsc_m.front_porch_ns) / sample);
        if (!std::isfinite(from_d) || !std::isfinite(to_d))
            continue;
        const int32_t from = static_cast<int32_t>(std::clamp(from_d, 0.0, static_cast<double>(count)));
        const int32_t to = static_cast<int32_t>(std::clamp(to_d, 0.0, static_cast<double>(count)));
        const int32_t middle = from + (to - from) / 2;
        for (int32_t i = from; i < to; ++i) {
            out->samples[static_cast<size_t>(i)] = i < middle ? low : high;
            out->owner[static_cast<size_t>(i)] = r;
        }
    }
    for (int32_t i = count - 2; i >= 0; --i)
        if (out->owner[static_cast<size_t>(i)] == out->owner[static_cast<size_t>(i) + 1])
            out->runs_to[static_cast<size_t>(i)] = out->runs_to[static_cast<size_t>(i) + 1];
        else
            out->runs_to[static_cast<size_t>(i)] = i + 1;
}

// Whether the samples from..to all lie in the row's pattern.
bool owned(const pattern &p, int32_t row, double from, double to) {
    if (!(from >= 0 && to < static_cast<double>(p.owner.size())))
        return false;
    const size_t at = static_cast<size_t>(from);
    return p.owner[at] == row && p.runs_to[at] > static_cast<int32_t>(to);
}

// Draws the located field afresh from the samples into f.
picture_state draw_afresh(const picture_state &like, framed_surface *f, const located_lines &lines,
                          const field_levels &levels, const std::vector<int16_t> &samples,
                          int32_t options) {
    picture_state p = fresh_picture(like);
    reset_framed_surface(f);
    check(draw_located_field(&p, f->surface, lines, levels, samples.data(),
                             static_cast<int32_t>(samples.size()), 0, options, like.interval_ns),
          "draw_located_field could not lock the surface");
    return p;
}

// The fitted picture of the located field with its lines' active parts made a pattern: flat,
// each pixel whose samples lie in the pattern shows the value's grey (in colour, one colour
// along the row), give or take a grey level; a step from below black to above white, a row in
// keep or trap never falls.
void check_fitted_patterns(const picture_state &drawn, const located_lines &lines,
                           const field_levels &levels, const std::vector<int16_t> &samples,
                           int32_t options) {
    static framed_surface f = make_framed_surface();
    static pattern pat;
    const int32_t interval_ns = drawn.interval_ns;
    const int32_t shift = std::clamp(options, -width, width);
    // Colour where the samples carry it and the field has a sync to take its levels from.
    const chroma_mode chroma = drawn.chroma == chroma_mode::colour &&
                                       !(interval_carries_colour(interval_ns) &&
                                         drawn.times.sync_amplitude > 0)
                                   ? chroma_mode::trap
                                   : drawn.chroma;
    const int32_t reach = reach_of(chroma, interval_ns);
    const line_times &t = drawn.times;
    const int32_t rows = std::clamp(t.rows, 0, height);

    const int16_t flat = samples.empty() ? 0 : samples[samples.size() / 2];
    make_pattern(samples, t, interval_ns, flat, flat, &pat);
    picture_state p = draw_afresh(drawn, &f, lines, levels, pat.samples, options);
    check(chroma == chroma_mode::colour ? only_pixels(f) : only_greys(f),
          "a flat line's picture drew a pixel that is no grey, or no pixel");
    if (same_times(p.times, t)) {
        const Uint32 grey = grey_pixel_for(p.grey, flat);
        for (int32_t r = 0; r < rows; ++r) {
            const row_positions at = fitted_positions(t, r, interval_ns, shift);
            const Uint32 *row = pixels_of(f) + r * width;
            int32_t first = -1;
            for (int32_t x = 0; x < width; ++x) {
                const double position = std::floor(at.first + at.step * x);
                if (!owned(pat, r, position - reach, position + reach))
                    continue;
                if (first < 0)
                    first = x;
                // The float paths' greys: within one grey level, where the level's division
                // falls a hair either side of a whole one.
                for (int shift_bits : {0, 8, 16}) {
                    const int a = static_cast<int>(row[x] >> shift_bits & 0xFF),
                              b = static_cast<int>(row[first] >> shift_bits & 0xFF);
                    check(std::abs(a - b) <= 1, "a flat line's pixels vary along its row");
                }
                if (chroma != chroma_mode::colour)
                    check(std::abs(static_cast<int>(row[x] & 0xFF) -
                                   static_cast<int>(grey & 0xFF)) <= 1,
                          "a flat line is not its value's grey");
            }
        }
    }

    const int64_t span = int64_t{p.grey.white} - p.grey.black;
    const int64_t low = int64_t{p.grey.black} - span / 4, high = int64_t{p.grey.white} + span / 4;
    if (chroma == chroma_mode::colour || span <= 0 || low < INT16_MIN || high > INT16_MAX)
        return;
    make_pattern(samples, t, interval_ns, static_cast<int16_t>(low), static_cast<int16_t>(high),
                 &pat);
    p = draw_afresh(drawn, &f, lines, levels, pat.samples, options);
    check(only_greys(f), "a step's picture drew a pixel that is no grey");
    if (!same_times(p.times, t))
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const row_positions at = fitted_positions(t, r, interval_ns, shift);
        const Uint32 *row = pixels_of(f) + r * width;
        int32_t last = -1;
        for (int32_t x = 0; x < width; ++x) {
            const double position = std::floor(at.first + at.step * x);
            if (!owned(pat, r, position - reach, position + reach))
                continue;
            const int32_t g = static_cast<int32_t>(row[x] & 0xFF);
            check(g >= last, "a step from below black to above white falls along its row");
            last = g;
        }
    }
}

// The located field's picture through the stream, as the every-field modes draw it (at the
// lock's interval): where the stream's first whole field has the block's lines and levels, and
// hands its picture the block's samples from the first on, its rows are the block decode's.
void check_stream(lock_kind kind, const picture_state &drawn, const framed_surface &block,
                  const located_lines &lines, const field_levels &levels,
                  const std::vector<int16_t> &samples, int32_t interval_ns, int32_t options) {
    static framed_surface f = make_framed_surface();
    static lock_state lock;
    static field_stream stream;
    picture_state p = fresh_picture(drawn);
    start_lock(&lock, kind, interval_ns, {level_black, level_white});
    reset_framed_surface(&f);
    const int32_t count = static_cast<int32_t>(samples.size());
    start_field_stream(&stream, &lock, &p, f.surface, count);
    int32_t at = 0;
    while (at < count) {
        bool ended = false;
        locked_field field;
        const int32_t taken =
            feed_field_stream(&stream, samples.data() + at, count - at, options, &ended, &field);
        check(taken > 0 && taken <= count - at, "feed_field_stream took none or too many");
        at += taken;
        if (!ended || field.parity < 0)
            continue;
        located_lines own;
        lines_from(lock_located_lines(lock), stream.origin, &own);
        const field_levels l = lock_levels(lock);
        // A field longer than the samples the stream keeps for one is not drawn.
        if (!same_lines(own, lines) || l.grey.black != levels.grey.black ||
            l.grey.white != levels.grey.white || l.black_moved != levels.black_moved ||
            p.times.rows == 0)
            return;
        // Each 0H is timed in the samples the picture is handed, in floats as well: where those
        // start elsewhere in the stream than in the block, a 0H may differ in its last bits, and
        // on a signal that is none, whether a line strays from its neighbours with it. Where
        // they start at the block's first, the rows are the block decode's.
        const std::vector<int16_t> &handed = stream.segment;
        if (handed.size() > samples.size() ||
            !std::equal(handed.begin(), handed.end(), samples.begin()))
            return;
        const int32_t rows = std::clamp(lines.rows, 0, height);
        for (int32_t r = 0; r < rows; ++r)
            if (lines.run_end[r] > lines.run_start[r])
                check(std::memcmp(pixels_of(f) + r * width, pixels_of(block) + r * width,
                                  width * sizeof(Uint32)) == 0,
                      "the stream's fitted field differs from the block decode's");
        return;
    }
}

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
    const bool in_colour = picture.chroma == chroma_mode::colour && !is_lock_picture(picture);
    check(in_colour ? only_pixels(pictured) : only_greys(pictured),
          "the picture drew a pixel that is no grey, or no pixel");
    if (got < 0 || is_lock_picture(picture))
        return 0;

    static framed_surface again = make_framed_surface();
    const located_lines lines = lock_located_lines(picture_lock);
    const field_levels levels = lock_levels(picture_lock);
    const picture_state fresh = draw_afresh(picture, &again, lines, levels, samples, options);
    check(same_memory(again, pictured), "the field drawn afresh differs from the block decode's");
    if (picture.mode != picture_mode::fit)
        return 0;
    // The stream takes a field's samples by the lines of its interval, which the programs'
    // pictures share.
    if (picture_interval_ns == decoder_interval_ns)
        check_stream(tolerant ? lock_tolerant : lock_exact, picture, pictured, lines, levels,
                     samples, decoder_interval_ns, options);
    check_fitted_patterns(fresh, lines, levels, samples, options);
    return 0;
}
