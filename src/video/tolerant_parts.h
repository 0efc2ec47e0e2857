// The tolerant lock's parts (the slicer, the pulse pattern, the levels, the back-porch clamp,
// the drawing and the signal report) share these: the lock's numbers, the view of the stream, the
// lanes and bounds that the slicer's hot loop takes inline, and what one part calls in another.
// Only the tolerant lock's own files include it.
#ifndef NTSCOPE_VIDEO_TOLERANT_PARTS_H
#define NTSCOPE_VIDEO_TOLERANT_PARTS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/standard.h"
#include "video/brightness.h"
#include "video/tolerant_lock.h"
#include "video/vector_lanes.h"
#include "video/vector_unit.h"

namespace tolerant_parts {

constexpr double line_ns = ntsc_m.line_ns;
// The low-pass before slicing, and the shortest run that is not merged into its neighbours.
constexpr double low_pass_ns = 600, shortest_run_ns = 450;
// Low pulses by width. A line sync is 4.7 µs and an equalising pulse 2.3 µs; a slow front end
// takes more than a microsecond off a line sync at the slicing level, and a clean equalising
// pulse stays below 2.8 µs. Broad pulses are 27.1 µs.
constexpr double line_sync_shortest_ns = 2800, line_sync_longest_ns = 6500;
constexpr double equalising_shortest_ns = 800;
constexpr double broad_shortest_ns = 18000, broad_longest_ns = 31000;
// An equalising pulse this wide reaches its tip: its level is one to follow.
constexpr double equalising_with_tip_ns = 1800;
// Edges left out of a pulse's tip.
constexpr double edge_ns = 300;
// Blanking, for the amplitude: the back porch after a line sync, where the colour burst's
// cycles average out, before the picture begins 4.7 µs after the sync's end.
constexpr double porch_from_ns = 1200, porch_to_ns = 3800;
// A line's own blanking, for its picture: the back porch from where the amplitude's begins to
// 4.5 µs after the sync's end, short of the picture's rising edge at 4.7 µs. The colour burst's
// cycles in it (9 of 3.58 MHz, symmetric about blanking, ending 3.1 µs after the sync's end) all
// but average out, and on a noise-free signal they spread the samples over several converter
// steps, so that the mean tells blanking finer than the 39 mV step a flat porch gives.
constexpr double clamp_porch_to_ns = 4500;
// Each line's blanking moves half the way to its porch's, so that noise does not streak the
// lines; a porch more than this many lines after the last one measured starts it anew.
constexpr int32_t line_blanking_divisor = 2;
constexpr double line_blanking_gap_lines = 1.5;

// The slicing level lies this share of the sync amplitude above the tip: halfway would reach
// the colour burst's troughs.
constexpr int32_t slicing_share_percent = 30;
// A tip older than this many lines no longer sets the slicing level: the clamp does.
constexpr double tip_lifetime_lines = 1.5;
// The clamp's half lines are no shorter than this many samples, so that the slicer works sixteen
// at a time at long intervals too (at 1 µs the clamp then spans 6 lines).
constexpr int32_t shortest_clamp_segment = 128;
// NTSC-M, in IRE above blanking, with the sync tip 40 IRE below it.
constexpr double sync_ire = ntsc_m.blanking_ire - ntsc_m.sync_ire, black_ire = ntsc_m.black_ire,
                 white_ire = ntsc_m.white_ire;
constexpr int32_t converter_step = 256;
// Below two converter steps of sync there is no signal to lock to.
constexpr int32_t smallest_amplitude = 2 * converter_step;
// The levels move an eighth of the way to each line sync's.
constexpr int32_t level_following_divisor = 8;

// Fields are 262.5 lines apart; the first line sync after an interval is 6 lines (field 1's
// line 10) or 6.5 lines (field 2's line 273) after its first broad pulse.
constexpr double field_lines = ntsc_m.lines_per_field;
// The line on a field's row 0, in lines after the interval's first broad pulse: field 1's line 11
// (7 lines after its broad pulse at line 4) and field 2's line 273 (6.5 lines after its broad
// pulse at 266.5). Field 2's lines lie half a line lower on the screen than the field 1 lines
// the same time after their broad pulse, so field 2's row k, on window row 2k, is the line
// half a line above field 1's row k, on window row 2k + 1.
constexpr double row0_after_interval_field1 = 7, row0_after_interval_field2 = 6.5;
// A field spaced off its 262.5 measured lines by more than this share of a line, and the two
// samples its ends may each be placed off by, is no field.
constexpr double field_spacing_tolerance = 0.1;
constexpr double field_spacing_tolerance_samples = 2;
// A non-interlaced source sends fields of a whole number of lines, 262 (or 263), every vertical
// interval alike: fields this many lines apart, to the same tolerance, are its.
constexpr double fewest_non_interlaced_lines = 262, most_non_interlaced_lines = 263;
// The line period: a chain of at least this many lines measures it (at 3 µs a sample, 8 lines
// tell it to 0.6 %, enough for the grid until the chain is longer); its longest span, after which
// it restarts from its middle; the most lines a vertical interval or a lost line sync may leave
// between two of its line syncs; and how many line syncs in a row off its grid restart it.
constexpr int32_t chain_shortest = 8, chain_longest = 2048, chain_bridge_lines = 12;
constexpr int32_t chain_off_grid_restart = 4;
// The pulse widths are scaled anew with H once it is off the H they were scaled for by this
// share (a VCR in search or still mode runs its lines several percent off).
constexpr double widths_rescale_share = 0.005;
// A pulse within this share of a line of the grid (or of half a line off it) is told for sure.
constexpr double phase_tolerance = 0.15;
// Line syncs a line apart, to this share of a line, make the grid.
constexpr double grid_tolerance = 0.1;
// A field with fewer lines drawn than this lost too many of its line syncs.
constexpr int32_t fewest_field_lines = 230;
// The last line sync lies 4 or 3.5 lines before an interval's first broad pulse, and the first
// line sync after it 3.5 or 4 lines after its last: pulses closer in are equalising pulses.
constexpr double nearest_sync_to_broad = 3.25, farthest_sync_to_broad = 4.5;

// A field's last line, field 1's line 263 and field 2's line 525, lies on its row 252: a pulse
// below it is the next interval's equalising pulse.
constexpr int32_t last_field_row = 252;
// Sampled, a pulse is up to a sample shorter or longer than it is. Where a line sync so measured
// may be no longer than an equalising pulse (from 1.2 µs a sample on), the widths cannot tell
// them apart: a short pulse a whole number of lines after the last line sync is a line sync.
constexpr double width_error_samples = 1;

// A high run after a line sync longer than this many lines is a dropout, not a line.
constexpr double longest_line_lines = 1.2;

constexpr int odd_alignment_samples = 28;

constexpr int32_t levels_changed_by = converter_step / 2;
constexpr int64_t farthest_level = 65536;

// How the levels are bootstrapped from the counts: the tip is where the lowest 1 % end, blanking
// the lowest code above it that holds at least a quarter of the most counted code within 40 codes
// (a picture's large flat areas may outnumber blanking, but hardly four times).
constexpr double tip_share = 0.01;
constexpr int32_t blanking_search_codes = 40;
// Levels that this many line syncs followed since the last measurement are kept as they are.
constexpr int32_t syncs_that_keep_the_levels = 20;
// Every sixteenth sample is counted: the levels need no more.
constexpr int32_t measure_stride = 16;

constexpr int32_t vector_samples = 16;

// The samples of the stream as one call sees them: those fed before it in the history, its own
// chunk from `first` on.
struct stream_view {
    const tolerant_lock *lock;
    const int16_t *chunk;
    int64_t first;
};

inline int16_t sample_at(const stream_view &v, int64_t n) {
    return n >= v.first ? v.chunk[n - v.first] : ring_sample(v.lock->history, n);
}

// The contiguous pieces of positions [from, to): calls piece(pointer, count) in order.
template <typename Piece> void for_pieces(const stream_view &v, int64_t from, int64_t to, Piece piece) {
    from = std::max(from, v.lock->history_from);
    const int64_t kept_to = std::min(to, v.first);
    if (from < kept_to) {
        for_ring_pieces(v.lock->history, from, kept_to, piece);
        from = kept_to;
    }
    if (from < to)
        piece(v.chunk + (from - v.first), static_cast<int32_t>(to - from));
}

inline int32_t samples_of(double ns, int32_t interval_ns) {
    return static_cast<int32_t>(std::lround(ns / interval_ns));
}

inline void forget_line_chain(tolerant_lock *lock) {
    lock->chain_first = lock->chain_last = lock->chain_middle = -1;
    lock->chain_lines = lock->chain_middle_lines = 0;
    lock->off_chain = 0;
}

inline void forget_pattern(tolerant_lock *lock) {
    forget_line_chain(lock);
    lock->last_line_sync = -1;
    lock->last_grid_sync = -1;
    lock->line_start = -1;
    lock->in_interval = false;
    lock->field_reference = -1;
    lock->field_parity = -1;
}

inline void update_slicing(tolerant_lock *lock) {
    const bool tip_fresh =
        lock->tip_position >= 0 &&
        static_cast<double>(lock->position - lock->tip_position) <=
            tip_lifetime_lines * lock->line_samples;
    const int32_t base =
        tip_fresh ? lock->tip
                  : std::min({lock->clamp_current, lock->clamp_previous, lock->clamp_before});
    lock->slicing = base + lock->amplitude * slicing_share_percent / 100;
}

// By how much the samples of the line being drawn are lowered so that the picture levels in
// force give it black and white above its own blanking.
inline int32_t line_shift(const tolerant_lock *lock) {
    if (!lock->clamps_lines || lock->line_blanking_at < 0)
        return 0;
    return static_cast<int32_t>(
        std::clamp<int64_t>(lock->line_blanking - lock->picture_blanking, -farthest_level, farthest_level));
}

struct feed_context {
    tolerant_lock *lock;
    stream_view view;
    SDL_Surface *surface;
    int32_t options;
    tolerant_field *field;
};

// The lowest and highest sample value, gathered as the samples are sliced.
struct value_bounds {
#if defined(NTSCOPE_SSE2)
    __m128i lowest, highest;
#endif
    int32_t low, high;
};

inline value_bounds start_bounds(int32_t low, int32_t high) {
    value_bounds b;
#if defined(NTSCOPE_SSE2)
    b.lowest = _mm_set1_epi16(static_cast<int16_t>(std::clamp(low, -32768, 32767)));
    b.highest = _mm_set1_epi16(static_cast<int16_t>(std::clamp(high, -32768, 32767)));
#endif
    b.low = low;
    b.high = high;
    return b;
}

inline void add_bound(value_bounds *b, int16_t value) {
    b->low = std::min<int32_t>(b->low, value);
    b->high = std::max<int32_t>(b->high, value);
}

inline void add_bounds16(value_bounds *b, const int16_t *samples) {
#if defined(NTSCOPE_SSE2)
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + 8));
    b->lowest = _mm_min_epi16(b->lowest, _mm_min_epi16(first, second));
    b->highest = _mm_max_epi16(b->highest, _mm_max_epi16(first, second));
#else
    for (int32_t k = 0; k < vector_samples; ++k)
        add_bound(b, samples[k]);
#endif
}

inline void finish_bounds(value_bounds *b, int32_t *lowest, int32_t *highest) {
#if defined(NTSCOPE_SSE2)
    alignas(16) int16_t lows[8], highs[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lows), b->lowest);
    _mm_store_si128(reinterpret_cast<__m128i *>(highs), b->highest);
    for (int j = 0; j < 8; ++j) {
        b->low = std::min<int32_t>(b->low, lows[j]);
        b->high = std::max<int32_t>(b->high, highs[j]);
    }
#endif
    *lowest = b->low;
    *highest = b->high;
}

// The lowest and highest value of a chunk's samples, when they were gathered before it was fed.
struct chunk_bounds {
    bool known;
    int32_t lowest, highest;
};

// The levels (tolerant_levels.cpp).
// The mean of the raw samples at positions [from, to), or `otherwise` when there are none.
int32_t mean_of(const stream_view &v, int64_t from, int64_t to, int32_t otherwise);
// tolerant_measure; where `bounds` is given, the samples' bounds are gathered in the same pass
// whenever the samples are read.
void measure_levels(tolerant_lock *lock, const int16_t *samples, int32_t count,
                    chunk_bounds *bounds);

// The pulse widths (tolerant_lock.cpp): the standard's, in samples of a line of line_samples.
void scale_pulse_widths(tolerant_lock *lock, double line_samples);

// The pulse pattern (tolerant_pattern.cpp).
// The unmerged run that began at raw_start has lasted long enough: the committed run before it
// ends where it began. True when that completed a field.
bool commit(feed_context &c);

// The back-porch clamp (tolerant_clamp.cpp).
// out[k] = in[k] − shift, held within the 16-bit values.
void copy_shifted(int16_t *out, const int16_t *in, int32_t count, int32_t shift);

// The drawing (tolerant_draw.cpp).
// Draws the high run [from, to) as the line that begins at the last line sync, when that lies
// on the field's grid of lines.
void draw_line(tolerant_lock *lock, const stream_view &v, SDL_Surface *surface, int32_t options,
               int64_t from, int64_t to);

// The signal report (tolerant_report.cpp).
// The lowest and highest of the samples.
void value_range(const int16_t *samples, int32_t count, int32_t *lowest, int32_t *highest);

} // namespace tolerant_parts

#endif
