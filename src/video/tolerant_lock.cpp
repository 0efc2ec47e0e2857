#include "video/tolerant_lock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/standard.h"
#include "video/brightness.h"
#include "video/vector_unit.h"

namespace {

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

// Fields are 262.5 lines apart; the first line sync after an interval is 6 or 6.5 lines after
// its first broad pulse.
constexpr double field_lines = ntsc_m.lines_per_field;
constexpr double first_line_after_interval_field1 = 6, first_line_after_interval_field2 = 6.5;
// A field spaced off its 262.5 lines by more than this share of a line is no field.
constexpr double field_spacing_tolerance = 0.1;
// A pulse within this share of a line of the grid (or of half a line off it) is told for sure.
constexpr double phase_tolerance = 0.15;
// Line syncs a line apart, to this share of a line, make the grid.
constexpr double grid_tolerance = 0.1;
// A field with fewer lines drawn than this lost too many of its line syncs.
constexpr int32_t fewest_field_lines = 230;
// The last line sync lies 4 or 3.5 lines before an interval's first broad pulse, and the first
// line sync after it 3.5 or 4 lines after its last: pulses closer in are equalising pulses.
constexpr double nearest_sync_to_broad = 3.25, farthest_sync_to_broad = 4.5;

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

int64_t sum_of(const int16_t *samples, int32_t count) {
    int64_t sum = 0;
    int32_t k = 0;
#if defined(NTSCOPE_SSE2)
    const __m128i ones = _mm_set1_epi16(1);
    __m128i wide = _mm_setzero_si128();
    // Pairs summed into 32-bit lanes; 2^16 of them cannot overflow.
    for (; k + 8 <= count; k += 8)
        wide = _mm_add_epi32(
            wide, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + k)),
                                 ones));
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), wide);
    sum = int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; k < count; ++k)
        sum += samples[k];
    return sum;
}

// The mean of the raw samples at positions [from, to), or `otherwise` when there are none.
int32_t mean_of(const stream_view &v, int64_t from, int64_t to, int32_t otherwise) {
    int64_t sum = 0, count = 0;
    for_pieces(v, from, to, [&](const int16_t *p, int32_t n) {
        sum += sum_of(p, n);
        count += n;
    });
    if (count <= 0)
        return otherwise;
    // A porch or a pulse sums within 32 bits, where the division is the quicker one.
    if (sum >= INT32_MIN && sum <= INT32_MAX && count <= INT32_MAX)
        return static_cast<int32_t>(sum) / static_cast<int32_t>(count);
    return static_cast<int32_t>(sum / count);
}

int32_t samples_of(double ns, int32_t interval_ns) {
    return static_cast<int32_t>(std::lround(ns / interval_ns));
}

// 0: on the line grid, 1: half a line off it, −1: neither for sure.
int32_t phase_of(double distance, double line_samples) {
    const double lines = distance / line_samples;
    const double fraction = lines - std::floor(lines);
    if (fraction < phase_tolerance || fraction > 1 - phase_tolerance)
        return 0;
    if (std::fabs(fraction - 0.5) < phase_tolerance)
        return 1;
    return -1;
}

// The low-passed value of sample n: the mean of the 2^shift samples ending at n, taken pairwise
// with the halves rounded up, on the converter's scale offset to unsigned.
int32_t low_passed_at(const stream_view &v, int64_t n) {
    const int32_t width = 1 << v.lock->low_pass_shift;
    int32_t x[8];
    for (int32_t k = 0; k < width; ++k)
        x[k] = sample_at(v, n - width + 1 + k) + 32768;
    for (int32_t w = width; w > 1; w /= 2)
        for (int32_t k = 0; k < w / 2; ++k)
            x[k] = (x[2 * k] + x[2 * k + 1] + 1) >> 1;
    return x[0] - 32768;
}

// The low-passed values of the 16 samples from chunk[i] on (i at least 2^shift − 1) into out,
// and a mask of those above the slicing level (bit k for sample i + k). The lowest of such
// values is gathered a vector at a time and told when the clamp needs it.
#if defined(NTSCOPE_SSE2)
inline __m128i offset_load(const int16_t *p) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                         _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

inline __m128i low_passed8(const int16_t *p, int32_t shift) {
    switch (shift) {
    case 0: return offset_load(p);
    case 1: return _mm_avg_epu16(offset_load(p - 1), offset_load(p));
    case 2:
        return _mm_avg_epu16(_mm_avg_epu16(offset_load(p - 3), offset_load(p - 2)),
                             _mm_avg_epu16(offset_load(p - 1), offset_load(p)));
    default:
        return _mm_avg_epu16(
            _mm_avg_epu16(_mm_avg_epu16(offset_load(p - 7), offset_load(p - 6)),
                          _mm_avg_epu16(offset_load(p - 5), offset_load(p - 4))),
            _mm_avg_epu16(_mm_avg_epu16(offset_load(p - 3), offset_load(p - 2)),
                          _mm_avg_epu16(offset_load(p - 1), offset_load(p))));
    }
}

inline uint32_t above(__m128i a, __m128i b, int32_t slicing) {
    // A slicing level outside the 16-bit values makes every value high, or none.
    if (slicing < -32768)
        return 0xFFFF;
    const __m128i level = _mm_set1_epi16(static_cast<int16_t>(std::min(slicing, 32767)));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, level), _mm_cmpgt_epi16(b, level))));
}

inline __m128i load8(const int16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

struct lowest_so_far {
    __m128i lanes;
};

inline void start_lowest(lowest_so_far *l) { l->lanes = _mm_set1_epi16(32767); }

inline int32_t lowest_lane(__m128i m) {
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
    return static_cast<int16_t>(_mm_cvtsi128_si32(m));
}

inline int32_t highest_lane(__m128i m) {
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
    return static_cast<int16_t>(_mm_cvtsi128_si32(m));
}

// The lowest gathered since the last call; the gathering starts anew.
inline int32_t take_lowest(lowest_so_far *l) {
    const int32_t lowest = lowest_lane(l->lanes);
    start_lowest(l);
    return lowest;
}

template <int32_t shift>
inline uint32_t low_passed16(const int16_t *chunk, int32_t i, int32_t slicing,
                             lowest_so_far *lowest, int16_t *out) {
    const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i a = _mm_xor_si128(low_passed8(chunk + i, shift), sign);
    const __m128i b = _mm_xor_si128(low_passed8(chunk + i + 8, shift), sign);
    lowest->lanes = _mm_min_epi16(lowest->lanes, _mm_min_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), b);
    return above(a, b, slicing);
}

// The mask of the 16 values above the slicing level.
uint32_t mask_above(const int16_t *values, int32_t slicing) {
    return above(load8(values), load8(values + 8), slicing);
}

// The lowest of values[from] to values[to − 1].
int32_t lowest_of(const int16_t *values, int32_t from, int32_t to) {
    const __m128i first = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i second = _mm_add_epi16(first, _mm_set1_epi16(8));
    const __m128i after = _mm_set1_epi16(static_cast<int16_t>(from - 1));
    const __m128i before = _mm_set1_epi16(static_cast<int16_t>(to));
    const __m128i none = _mm_set1_epi16(32767);
    const auto inside = [&](__m128i index, __m128i v) {
        const __m128i in =
            _mm_and_si128(_mm_cmpgt_epi16(index, after), _mm_cmplt_epi16(index, before));
        return _mm_or_si128(_mm_and_si128(in, v), _mm_andnot_si128(in, none));
    };
    return lowest_lane(
        _mm_min_epi16(inside(first, load8(values)), inside(second, load8(values + 8))));
}
#else
struct lowest_so_far {
    int32_t value;
};

inline void start_lowest(lowest_so_far *l) { l->value = 32767; }

inline int32_t take_lowest(lowest_so_far *l) {
    const int32_t lowest = l->value;
    start_lowest(l);
    return lowest;
}

template <int32_t shift>
inline uint32_t low_passed16(const int16_t *chunk, int32_t i, int32_t slicing,
                             lowest_so_far *lowest, int16_t *out) {
    constexpr int32_t width = 1 << shift;
    uint32_t mask = 0;
    for (int32_t k = 0; k < vector_samples; ++k) {
        int32_t x[8];
        for (int32_t j = 0; j < width; ++j)
            x[j] = chunk[i + k - width + 1 + j] + 32768;
        for (int32_t w = width; w > 1; w /= 2)
            for (int32_t j = 0; j < w / 2; ++j)
                x[j] = (x[2 * j] + x[2 * j + 1] + 1) >> 1;
        const int32_t f = x[0] - 32768;
        out[k] = static_cast<int16_t>(f);
        lowest->value = std::min(lowest->value, f);
        mask |= static_cast<uint32_t>(f > slicing) << k;
    }
    return mask;
}

uint32_t mask_above(const int16_t *values, int32_t slicing) {
    uint32_t mask = 0;
    for (int32_t k = 0; k < vector_samples; ++k)
        mask |= static_cast<uint32_t>(values[k] > slicing) << k;
    return mask;
}

int32_t lowest_of(const int16_t *values, int32_t from, int32_t to) {
    int32_t lowest = 32767;
    for (int32_t k = from; k < to; ++k)
        lowest = std::min<int32_t>(lowest, values[k]);
    return lowest;
}
#endif

void forget_pattern(tolerant_lock *lock) {
    lock->last_line_sync = -1;
    lock->last_grid_sync = -1;
    lock->line_start = -1;
    lock->in_interval = false;
    lock->field_reference = -1;
    lock->field_parity = -1;
}

void update_slicing(tolerant_lock *lock) {
    const bool tip_fresh =
        lock->tip_position >= 0 &&
        static_cast<double>(lock->position - lock->tip_position) <=
            tip_lifetime_lines * lock->line_samples;
    const int32_t base =
        tip_fresh ? lock->tip
                  : std::min({lock->clamp_current, lock->clamp_previous, lock->clamp_before});
    lock->slicing = base + lock->amplitude * slicing_share_percent / 100;
}

// Pixels of one line, gathered from the history and the chunk.
int16_t line_samples[tolerant_history_samples];

// The black level for blanking at `blanking`: 7.5 IRE above it and the black steps, within the
// reach of the 16-bit values.
int64_t black_above(const tolerant_lock *lock, int64_t blanking) {
    const double ire = lock->amplitude / sync_ire;
    return std::clamp<int64_t>(blanking + static_cast<int64_t>(black_ire * ire) +
                                   int64_t{lock->black_steps} * converter_step,
                               -farthest_level, farthest_level);
}

// By how much the samples of the line being drawn are lowered so that the picture levels in
// force give it black and white above its own blanking.
int32_t line_shift(const tolerant_lock *lock) {
    if (!lock->clamps_lines || lock->line_blanking_at < 0)
        return 0;
    return static_cast<int32_t>(
        std::clamp<int64_t>(lock->line_blanking - lock->picture_blanking, -farthest_level, farthest_level));
}

// out[k] = in[k] − shift, held within the 16-bit values.
void copy_shifted(int16_t *out, const int16_t *in, int32_t count, int32_t shift) {
    if (shift == 0) {
        std::memcpy(out, in, sizeof(int16_t) * static_cast<size_t>(count));
        return;
    }
    int32_t k = 0;
#if defined(NTSCOPE_SSE2)
    if (shift >= -32767 && shift <= 32767) {
        const __m128i by = _mm_set1_epi16(static_cast<int16_t>(shift));
        for (; k + 8 <= count; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                             _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k)), by));
    }
#endif
    for (; k < count; ++k)
        out[k] = static_cast<int16_t>(std::clamp<int64_t>(int64_t{in[k]} - shift, -32768, 32767));
}

// Draws the high run [from, to) as the line that begins at the last line sync, when that lies
// on the field's grid of lines.
void draw_line(tolerant_lock *lock, const stream_view &v, SDL_Surface *surface, int32_t options,
               int64_t from, int64_t to) {
    const double first_line = lock->field_parity == 1 ? first_line_after_interval_field1
                                                      : first_line_after_interval_field2;
    const double lines =
        static_cast<double>(lock->last_line_sync - lock->field_reference) / lock->line_samples -
        first_line;
    // Below half a line the nearest line is the interval's own or before it: no row.
    if (!(lines >= 0.5))
        return;
    const double line = static_cast<double>(static_cast<int64_t>(lines + 0.5));
    if (std::fabs(lines - line) > grid_tolerance)
        return;
    // Row 0 holds the second line after the interval.
    const int64_t row = static_cast<int64_t>(line) - 1;
    if (row < 0 || row >= (surface ? surface->h : tolerant_field_rows))
        return;
    if (!surface) {
        ++lock->field_lines;
        lock->field_rows = std::max<int32_t>(lock->field_rows, static_cast<int32_t>(row) + 1);
        return;
    }
    const int64_t x_offset =
        (options & 1) != 0 ? lock->line_sync_length - odd_alignment_samples : 0;
    if (row < most_field_rows) {
        const int64_t delay = lock->low_pass_delay;
        lock->lines.sync_start[row] = lock->last_line_sync - delay;
        lock->lines.run_start[row] = from - delay;
        lock->lines.run_end[row] = to - delay;
        lock->lines.x_offset[row] = x_offset;
    }
    // Sample k of the run goes to columns 2 (x_offset + k + 1) and the next, inside the row.
    const int64_t first_k = std::max<int64_t>(0, -(x_offset + 1));
    const int64_t last_k = std::min<int64_t>(to - from, surface->w / 2 - x_offset - 1);
    if (last_k > first_k) {
        const int64_t raw_from = from - lock->low_pass_delay + first_k;
        const int64_t raw_to = from - lock->low_pass_delay + last_k;
        const int32_t shift = line_shift(lock);
        int32_t count = 0;
        for_pieces(v, raw_from, raw_to, [&](const int16_t *p, int32_t n) {
            copy_shifted(line_samples + count, p, n, shift);
            count += n;
        });
        const int64_t skipped = (raw_to - raw_from) - count; // older than the history
        Uint32 *pixels = static_cast<Uint32 *>(surface->pixels) + row * (surface->pitch / 4);
        write_grey_pairs_with(lock->greys, pixels + 2 * (x_offset + first_k + skipped + 1),
                              line_samples, count);
    }
    ++lock->field_lines;
    lock->field_rows = std::max<int32_t>(lock->field_rows, static_cast<int32_t>(row) + 1);
}

// The tip of the low pulse [from, to): the mean of its raw samples inside its edges.
int32_t tip_of(const tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to) {
    const int64_t raw_from = from - lock->low_pass_delay, raw_to = to - lock->low_pass_delay;
    const int64_t inner_from = raw_from + lock->edge_samples, inner_to = raw_to - lock->edge_samples;
    if (inner_to > inner_from)
        return mean_of(v, inner_from, inner_to, lock->tip);
    return mean_of(v, raw_from, raw_to, lock->tip);
}

void follow_tip(tolerant_lock *lock, int32_t tip, int64_t at) {
    lock->tip = tip;
    lock->tip_position = at;
    update_slicing(lock);
}

// Parity of the field whose interval ended with a line sync at `at`, or −1 when it cannot be
// told for sure: the broad pulses lie on the grid of the line syncs before them and half a line
// off those after them in field 1 (parity 1), the other way round in field 2 (parity 0).
int32_t parity_of_interval(const tolerant_lock *lock, int64_t at) {
    const double h = lock->line_samples;
    const int32_t end_phase = phase_of(static_cast<double>(at - lock->last_broad), h);
    const int32_t by_start = lock->start_phase < 0 ? -1 : lock->start_phase == 0 ? 1 : 0;
    const int32_t by_end = end_phase < 0 ? -1 : end_phase == 1 ? 1 : 0;
    if (by_start >= 0 && by_end >= 0)
        return by_start == by_end ? by_start : -1;
    return by_start >= 0 ? by_start : by_end;
}

void line_sync_ended(tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to) {
    const double h = lock->line_samples;
    if (lock->in_interval) {
        const double after_broad = static_cast<double>(from - lock->last_broad) / h;
        // An equalising pulse that looks like a line sync.
        if (after_broad < nearest_sync_to_broad)
            return;
        lock->in_interval = false;
        if (after_broad <= farthest_sync_to_broad) {
            lock->field_reference = lock->first_broad;
            lock->field_parity = parity_of_interval(lock, from);
            lock->field_lines = 0;
            lock->field_rows = 0;
        }
    }
    ++lock->report.line_syncs;
    if (lock->last_line_sync >= 0 &&
        std::fabs(static_cast<double>(from - lock->last_line_sync) / h - 1) <= grid_tolerance)
        lock->last_grid_sync = from;
    lock->last_line_sync = from;
    lock->line_start = to;
    lock->line_sync_length = static_cast<int32_t>(to - from);
    lock->line_tip = tip_of(lock, v, from, to);
    follow_tip(lock, lock->line_tip, to);
}

// A broad pulse from `from` on. True when it completed a field, then in *field.
bool broad_pulse_ended(tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to,
                       tolerant_field *field) {
    const double h = lock->line_samples;
    bool completed = false;
    if (!lock->in_interval) {
        ++lock->report.vertical_intervals;
        if (lock->field_reference >= 0) {
            const double spacing = static_cast<double>(from - lock->field_reference) / h - field_lines;
            if (std::fabs(spacing) <= field_spacing_tolerance && lock->field_parity >= 0 &&
                lock->field_lines >= fewest_field_lines) {
                field->parity = lock->field_parity;
                field->rows = lock->field_rows;
                field->start = lock->field_reference;
                lock->lines.rows = std::clamp(lock->field_rows, 0, most_field_rows);
                lock->lines_taken = true;
                ++lock->report.fields;
                completed = true;
            } else {
                ++lock->report.broken_fields;
            }
        }
        lock->in_interval = true;
        lock->first_broad = from;
        const double before = lock->last_grid_sync >= 0
                                  ? static_cast<double>(from - lock->last_grid_sync) / h
                                  : 0;
        lock->start_phase = before >= nearest_sync_to_broad && before <= farthest_sync_to_broad
                                ? phase_of(static_cast<double>(from - lock->last_grid_sync), h)
                                : -1;
        lock->field_reference = -1;
    }
    lock->last_broad = from;
    follow_tip(lock, tip_of(lock, v, from, to), to);
    return completed;
}

// A low run [from, to) has ended. True when it completed a field, then in *field.
bool low_run_ended(tolerant_lock *lock, const stream_view &v, int64_t from, int64_t to,
                   tolerant_field *field) {
    const int64_t length = to - from;
    if (length >= lock->line_sync_shortest && length <= lock->line_sync_longest) {
        line_sync_ended(lock, v, from, to);
        return false;
    }
    if (length >= lock->broad_shortest && length <= lock->broad_longest)
        return broad_pulse_ended(lock, v, from, to, field);
    if (length >= lock->equalising_shortest && length < lock->line_sync_shortest) {
        if (length >= samples_of(equalising_with_tip_ns, lock->sample_interval_ns))
            follow_tip(lock, tip_of(lock, v, from, to), to);
        return false;
    }
    // Far longer than any pulse: what came before is no guide to what follows.
    if (length > lock->broad_longest)
        forget_pattern(lock);
    return false;
}

void high_run_ended(tolerant_lock *lock, const stream_view &v, SDL_Surface *surface,
                    int32_t options, int64_t from, int64_t to) {
    // Only what follows a line sync, and is no longer than a line and a little, is a line.
    if (from != lock->line_start ||
        static_cast<double>(to - from) > longest_line_lines * lock->line_samples)
        return;
    const int64_t raw = from - lock->low_pass_delay;
    if (to - from > lock->clamp_porch_to) {
        const bool follows = lock->line_blanking_at >= 0 &&
                             static_cast<double>(lock->last_line_sync - lock->line_blanking_at) <=
                                 line_blanking_gap_lines * lock->line_samples;
        const int32_t porch = mean_of(v, raw + lock->clamp_porch_from, raw + lock->clamp_porch_to,
                                      follows ? lock->line_blanking : lock->blanking);
        lock->line_blanking =
            follows ? lock->line_blanking + (porch - lock->line_blanking) / line_blanking_divisor
                    : porch;
        lock->line_blanking_at = lock->last_line_sync;
    }
    // After a line sync: its back porch is at blanking.
    if (to - from > lock->porch_to) {
        const int32_t blanking =
            mean_of(v, raw + lock->porch_from, raw + lock->porch_to, lock->blanking);
        const int32_t amplitude = blanking - lock->line_tip;
        if (amplitude >= smallest_amplitude) {
            lock->amplitude += (amplitude - lock->amplitude) / level_following_divisor;
            lock->blanking += (blanking - lock->blanking) / level_following_divisor;
            ++lock->syncs_measured;
        }
    }
    if (lock->field_reference >= 0 && lock->field_parity >= 0) {
        draw_line(lock, v, surface, options, from, to);
        // A field that runs on past where the next interval should have begun lost it.
        if (static_cast<double>(from - lock->field_reference) >
            (field_lines + 1) * lock->line_samples) {
            ++lock->report.broken_fields;
            lock->field_reference = -1;
        }
    }
}

// The lowest code from which the counts reach `share` of them all.
int32_t quantile_code(const tolerant_lock *lock, double share) {
    int64_t counted = 0;
    for (int32_t c = 0; c < tolerant_level_bins; ++c)
        counted += lock->level_counts[c];
    const int64_t target = static_cast<int64_t>(share * static_cast<double>(counted));
    int64_t sum = 0;
    for (int32_t c = 0; c < tolerant_level_bins; ++c) {
        sum += lock->level_counts[c];
        if (sum > target)
            return c;
    }
    return tolerant_level_bins - 1;
}

void bootstrap_levels(tolerant_lock *lock) {
    const int32_t tip = quantile_code(lock, tip_share);
    const int32_t last = std::min(tolerant_level_bins - 1, tip + blanking_search_codes);
    int64_t most = 0;
    for (int32_t c = tip + 2; c <= last; ++c)
        most = std::max(most, lock->level_counts[c]);
    int32_t blanking = tip;
    for (int32_t c = tip + 2; c <= last && most > 0; ++c) {
        if (lock->level_counts[c] * 4 >= most) {
            blanking = c;
            while (blanking < last &&
                   lock->level_counts[blanking + 1] > lock->level_counts[blanking])
                ++blanking;
            break;
        }
    }
    lock->amplitude = (blanking - tip) * converter_step;
    lock->blanking = (blanking - tolerant_level_bins / 2) * converter_step;
    lock->tip = lock->blanking - lock->amplitude;
}

struct feed_context {
    tolerant_lock *lock;
    stream_view view;
    SDL_Surface *surface;
    int32_t options;
    tolerant_field *field;
};

// The clamp takes the lowest low-passed value of the samples up to position n; at the end of a
// half line it moves on.
void next_clamp_segment(tolerant_lock *lock) {
    lock->clamp_before = lock->clamp_previous;
    lock->clamp_previous = lock->clamp_current;
    lock->clamp_current = 32767;
    lock->clamp_segment_end += lock->clamp_segment;
    update_slicing(lock);
}

void follow_clamp(tolerant_lock *lock, int64_t n, int32_t lowest) {
    lock->clamp_current = std::min(lock->clamp_current, lowest);
    if (n >= lock->clamp_segment_end)
        next_clamp_segment(lock);
}

// The unmerged run that began at raw_start has lasted long enough: the committed run before it
// ends where it began. True when that completed a field.
bool commit(feed_context &c) {
    tolerant_lock *lock = c.lock;
    const int64_t from = lock->run_start, to = lock->raw_start;
    const bool ended_high = lock->high;
    lock->high = lock->raw_high;
    lock->run_start = lock->raw_start;
    if (ended_high) {
        high_run_ended(lock, c.view, c.surface, c.options, from, to);
        return false;
    }
    return low_run_ended(lock, c.view, from, to, c.field);
}

// Sample n, low-passed to f, sliced. True when it completed a field.
bool step(feed_context &c, int64_t n, int32_t f) {
    tolerant_lock *lock = c.lock;
    lock->position = n + 1;
    follow_clamp(lock, n, f);
    const bool raw_high = f > lock->slicing;
    if (raw_high != lock->raw_high) {
        lock->raw_high = raw_high;
        lock->raw_start = n;
    }
    if (lock->raw_high == lock->high || n - lock->raw_start + 1 < lock->shortest_run)
        return false;
    return commit(c);
}

// The low-passed values of lanes [k, to) of the 16 from position n on, with `mask` their levels
// (bit k for n + k) at the slicing level: only where the level changes, and where a run lasts
// long enough to be committed, is there work. Returns the lane it stopped before: `to`, or the
// one after a completed field's end, which *completed then says.
int32_t slice_lanes(feed_context &c, int64_t n, uint32_t mask, const int16_t *values, int32_t k,
                    int32_t to, bool *completed) {
    tolerant_lock *lock = c.lock;
    const uint32_t lanes = (1u << to) - 1;
    while (k < to) {
        const uint32_t level_bits = lock->raw_high ? 0xFFFFu : 0u;
        // The first sample from k on whose level differs from the unmerged run's.
        const uint32_t differ = ((mask ^ level_bits) & lanes) >> k;
        const int32_t run_end = differ ? k + __builtin_ctz(differ) : to;
        if (lock->raw_high != lock->high) {
            const int64_t commit_at = lock->raw_start + lock->shortest_run - 1;
            if (commit_at < n + run_end) {
                const int32_t lane = static_cast<int32_t>(std::max<int64_t>(commit_at - n, k));
                lock->position = n + lane + 1;
                const int32_t before = lock->slicing;
                if (commit(c)) {
                    *completed = true;
                    return lane + 1;
                }
                if (lock->slicing != before) {
                    // The level moved: the rest is sliced anew.
                    const uint32_t sliced = (1u << (lane + 1)) - 1;
                    mask = (mask & sliced) | (mask_above(values, lock->slicing) & ~sliced);
                }
                k = lane + 1;
                continue;
            }
        }
        if (run_end == to)
            break;
        lock->raw_high = !lock->raw_high;
        lock->raw_start = n + run_end;
        k = run_end;
    }
    lock->position = n + to;
    return to;
}

// The 16 low-passed values from position n on, the clamp's half line ending at lane `last`: the
// lanes up to it count towards that half line, and the slicing level that the clamp then moves
// to slices it and those after it. Returns how many it took, as slice_lanes.
int32_t slice_across_segment(feed_context &c, int64_t n, uint32_t mask, const int16_t *values,
                             int32_t last, bool *completed) {
    tolerant_lock *lock = c.lock;
    lock->clamp_current = std::min(lock->clamp_current, lowest_of(values, 0, last + 1));
    const int32_t taken = slice_lanes(c, n, mask, values, 0, last, completed);
    if (*completed)
        return taken;
    lock->position = n + last + 1;
    next_clamp_segment(lock);
    lock->clamp_current = lowest_of(values, last + 1, vector_samples);
    const uint32_t sliced = (1u << last) - 1;
    mask = (mask & sliced) | (mask_above(values, lock->slicing) & ~sliced);
    return slice_lanes(c, n, mask, values, last, vector_samples, completed);
}

// The lowest and highest of the samples.
void value_range(const int16_t *samples, int32_t count, int32_t *lowest, int32_t *highest) {
    int32_t low = *lowest, high = *highest;
    int32_t k = 0;
#if defined(NTSCOPE_SSE2)
    __m128i lo = _mm_set1_epi16(static_cast<int16_t>(std::clamp(low, -32768, 32767)));
    __m128i hi = _mm_set1_epi16(static_cast<int16_t>(std::clamp(high, -32768, 32767)));
    // Four vectors at a time in four pairs, so that each waits less on the one before.
    __m128i lo1 = lo, lo2 = lo, lo3 = lo, hi1 = hi, hi2 = hi, hi3 = hi;
    for (; k + 32 <= count; k += 32) {
        const __m128i v0 = load8(samples + k), v1 = load8(samples + k + 8);
        const __m128i v2 = load8(samples + k + 16), v3 = load8(samples + k + 24);
        lo = _mm_min_epi16(lo, v0);
        hi = _mm_max_epi16(hi, v0);
        lo1 = _mm_min_epi16(lo1, v1);
        hi1 = _mm_max_epi16(hi1, v1);
        lo2 = _mm_min_epi16(lo2, v2);
        hi2 = _mm_max_epi16(hi2, v2);
        lo3 = _mm_min_epi16(lo3, v3);
        hi3 = _mm_max_epi16(hi3, v3);
    }
    lo = _mm_min_epi16(_mm_min_epi16(lo, lo1), _mm_min_epi16(lo2, lo3));
    hi = _mm_max_epi16(_mm_max_epi16(hi, hi1), _mm_max_epi16(hi2, hi3));
    for (; k + 8 <= count; k += 8) {
        const __m128i v = load8(samples + k);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
    }
    alignas(16) int16_t lanes_lo[8], lanes_hi[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes_lo), lo);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes_hi), hi);
    for (int j = 0; j < 8; ++j) {
        low = std::min<int32_t>(low, lanes_lo[j]);
        high = std::max<int32_t>(high, lanes_hi[j]);
    }
#endif
    for (; k < count; ++k) {
        low = std::min<int32_t>(low, samples[k]);
        high = std::max<int32_t>(high, samples[k]);
    }
    *lowest = low;
    *highest = high;
}

// The lowest and highest sample value, gathered as the samples are sliced.
struct value_bounds {
#if defined(NTSCOPE_SSE2)
    __m128i lowest, highest;
#endif
    int32_t low, high;
};

value_bounds start_bounds(int32_t low, int32_t high) {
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

void finish_bounds(value_bounds *b, int32_t *lowest, int32_t *highest) {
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

// From chunk[i] on (i at least 2^shift − 1), the vectors of 16 before `end` whose low-passed
// values all lie on the `high` side of the slicing level, where there is nothing to slice: the
// samples' bounds and the values' lowest are gathered. Returns where the first vector with an
// edge begins, or the last vector's end.
template <int32_t shift>
inline int32_t quiet_vectors(const int16_t *chunk, int32_t i, int32_t end, bool high, int32_t slicing,
                      lowest_so_far *lowest, value_bounds *bounds) {
    const uint32_t quiet = high ? 0xFFFFu : 0u;
#if defined(NTSCOPE_SSE2)
    const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i low = lowest->lanes, raw_low = bounds->lowest, raw_high = bounds->highest;
    for (; i + vector_samples <= end; i += vector_samples) {
        const __m128i a = _mm_xor_si128(low_passed8(chunk + i, shift), sign);
        const __m128i b = _mm_xor_si128(low_passed8(chunk + i + 8, shift), sign);
        if (above(a, b, slicing) != quiet)
            break;
        const __m128i first = load8(chunk + i), second = load8(chunk + i + 8);
        low = _mm_min_epi16(low, _mm_min_epi16(a, b));
        raw_low = _mm_min_epi16(raw_low, _mm_min_epi16(first, second));
        raw_high = _mm_max_epi16(raw_high, _mm_max_epi16(first, second));
    }
    lowest->lanes = low;
    bounds->lowest = raw_low;
    bounds->highest = raw_high;
#else
    int16_t values[vector_samples];
    for (; i + vector_samples <= end; i += vector_samples) {
        lowest_so_far these;
        start_lowest(&these);
        if (low_passed16<shift>(chunk, i, slicing, &these, values) != quiet)
            break;
        lowest->value = std::min(lowest->value, these.value);
        add_bounds16(bounds, chunk + i);
    }
#endif
    return i;
}

// The samples of the chunk sliced in turn, until a field is completed (then *completed) or the
// chunk ends: returns how many were taken.
template <int32_t shift>
int32_t slice_samples(feed_context &c, const int16_t *samples, int32_t count,
                      value_bounds *bounds, bool *completed) {
    tolerant_lock *lock = c.lock;
    constexpr int32_t width = 1 << shift;
    int16_t values[vector_samples];
    // The lowest low-passed value of the vectors since the clamp last took it: the clamp's
    // level is needed only where the slicing level may change.
    lowest_so_far lowest;
    start_lowest(&lowest);
    int32_t i = 0;
    while (i < count && !*completed) {
        const int64_t n = c.view.first + i;
        // Sixteen at a time inside the chunk, where the clamp's half line does not end before
        // them.
        const int64_t segment_last = lock->clamp_segment_end - n;
        if (i >= width - 1 && i + vector_samples <= count && segment_last >= vector_samples) {
            if (lock->raw_high == lock->high) {
                const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, i + segment_last));
                const int32_t quiet_end = quiet_vectors<shift>(samples, i, end, lock->high,
                                                               lock->slicing, &lowest, bounds);
                if (quiet_end > i) {
                    i = quiet_end;
                    lock->position = c.view.first + i;
                    continue;
                }
            }
            // Samples a completed field leaves to the next call count twice: it changes no bound.
            add_bounds16(bounds, samples + i);
            const uint32_t mask = low_passed16<shift>(samples, i, lock->slicing, &lowest, values);
            lock->position = n + vector_samples;
            lock->clamp_current = std::min(lock->clamp_current, take_lowest(&lowest));
            i += slice_lanes(c, n, mask, values, 0, vector_samples, completed);
            continue;
        }
        if (i >= width - 1 && i + vector_samples <= count && segment_last >= 0) {
            add_bounds16(bounds, samples + i);
            lowest_so_far across;
            start_lowest(&across);
            const uint32_t mask = low_passed16<shift>(samples, i, lock->slicing, &across, values);
            lock->clamp_current = std::min(lock->clamp_current, take_lowest(&lowest));
            i += slice_across_segment(c, n, mask, values, static_cast<int32_t>(segment_last),
                                      completed);
            continue;
        }
        lock->clamp_current = std::min(lock->clamp_current, take_lowest(&lowest));
        add_bound(bounds, samples[i]);
        *completed = step(c, n, low_passed_at(c.view, n));
        ++i;
    }
    lock->clamp_current = std::min(lock->clamp_current, take_lowest(&lowest));
    return i;
}

// Keeps the last samples of the chunk, up to the history's size, for the next call.
void keep_history(tolerant_lock *lock, const int16_t *samples, int32_t taken) {
    const int32_t kept = std::min(taken, lock->history_span);
    if (kept == lock->history_span)
        lock->history_from = lock->position - kept;
    lock->history_from = std::max(lock->history_from, lock->position - tolerant_history_samples);
    put_samples(&lock->history, lock->position - kept, samples + (taken - kept), kept);
}

} // namespace

void tolerant_start(tolerant_lock *lock, int32_t sample_interval_ns) {
    const int32_t dt = std::max(1, sample_interval_ns);
    lock->sample_interval_ns = dt;
    lock->line_samples = line_ns / dt;
    int32_t shift = 0;
    while (shift < 3 && (2 << shift) * static_cast<double>(dt) <= low_pass_ns)
        ++shift;
    lock->low_pass_shift = shift;
    lock->low_pass_delay = ((1 << shift) - 1) / 2;
    lock->shortest_run = std::max(1, samples_of(shortest_run_ns, dt));
    lock->line_sync_shortest = std::max(2, samples_of(line_sync_shortest_ns, dt));
    lock->line_sync_longest = samples_of(line_sync_longest_ns, dt) + 1;
    lock->equalising_shortest = std::max(1, samples_of(equalising_shortest_ns, dt));
    lock->broad_shortest = std::max(lock->line_sync_longest + 1, samples_of(broad_shortest_ns, dt));
    lock->broad_longest = samples_of(broad_longest_ns, dt) + 1;
    lock->edge_samples = samples_of(edge_ns, dt);
    lock->porch_from = samples_of(porch_from_ns, dt);
    lock->porch_to = std::max(lock->porch_from + 1, samples_of(porch_to_ns, dt));
    lock->clamp_porch_from = lock->porch_from;
    lock->clamp_porch_to = std::max(lock->porch_to, samples_of(clamp_porch_to_ns, dt));
    lock->clamp_segment = std::max(shortest_clamp_segment, static_cast<int32_t>(lock->line_samples / 2));
    // A line, its porches and the low-pass's reach, twice over.
    lock->history_span = static_cast<int32_t>(
        std::min<double>(tolerant_history_samples, 2 * lock->line_samples + 64));

    start_sample_ring(&lock->history, tolerant_history_samples);
    lock->position = 0;
    lock->history_from = 0;
    clear_located_lines(&lock->lines, true);
    lock->lines_taken = false;
    // The last stream's tip is the best guess until the first pulse.
    lock->tip_position = lock->amplitude >= smallest_amplitude ? 0 : -1;
    lock->line_blanking_at = -1;
    lock->clamp_current = lock->clamp_previous = lock->clamp_before = 32767;
    lock->clamp_segment_end = lock->clamp_segment;
    lock->raw_high = false;
    lock->raw_start = 0;
    lock->high = false;
    lock->run_start = 0;
    forget_pattern(lock);
    lock->report = tolerant_signal_report{};
    lock->report.lowest = 32767;
    lock->report.highest = -32768;
    update_slicing(lock);
}

namespace {

// The lowest and highest value of a chunk's samples, when they were gathered before it was fed.
struct chunk_bounds {
    bool known;
    int32_t lowest, highest;
};

// tolerant_measure; where `bounds` is given, the samples' bounds are gathered in the same pass
// whenever the samples are read.
void measure_levels(tolerant_lock *lock, const int16_t *samples, int32_t count,
                    chunk_bounds *bounds) {
    // Levels that line syncs keep following need no counts.
    if (lock->amplitude >= smallest_amplitude &&
        lock->syncs_measured >= syncs_that_keep_the_levels) {
        lock->syncs_measured = 0;
        std::fill(lock->level_counts, lock->level_counts + tolerant_level_bins, 0);
        lock->level_samples = 0;
        return;
    }
    // Counted in four tables in turn, so that a run of equal codes does not wait on itself.
    constexpr int tables = 4;
    int32_t counts[tables][tolerant_level_bins] = {};
    int32_t i = static_cast<int32_t>(lock->level_samples % measure_stride);
    if (bounds) {
        // Each 64 samples' bounds with the four of them counted, in one pass over the samples.
        int32_t g = 0;
#if defined(NTSCOPE_SSE2)
        constexpr int32_t group = tables * measure_stride;
        __m128i lowest = _mm_set1_epi16(static_cast<int16_t>(bounds->lowest));
        __m128i highest = _mm_set1_epi16(static_cast<int16_t>(bounds->highest));
        for (; g + group <= count; g += group, i += group) {
            for (int t = 0; t < tables; ++t)
                ++counts[t][(samples[i + t * measure_stride] >> 8) + tolerant_level_bins / 2];
            __m128i low = load8(samples + g), high = low;
            for (int32_t k = 8; k < group; k += 8) {
                const __m128i v = load8(samples + g + k);
                low = _mm_min_epi16(low, v);
                high = _mm_max_epi16(high, v);
            }
            lowest = _mm_min_epi16(lowest, low);
            highest = _mm_max_epi16(highest, high);
        }
        bounds->lowest = lowest_lane(lowest);
        bounds->highest = highest_lane(highest);
#endif
        value_range(samples + g, count - g, &bounds->lowest, &bounds->highest);
        bounds->known = true;
    }
    for (; i + (tables - 1) * measure_stride < count; i += tables * measure_stride)
        for (int t = 0; t < tables; ++t)
            ++counts[t][(samples[i + t * measure_stride] >> 8) + tolerant_level_bins / 2];
    for (; i < count; i += measure_stride)
        ++counts[0][(samples[i] >> 8) + tolerant_level_bins / 2];
    for (int t = 0; t < tables; ++t)
        for (int32_t c = 0; c < tolerant_level_bins; ++c)
            lock->level_counts[c] += counts[t][c];
    lock->level_samples += std::max(count, 0);
    const int64_t field_samples = static_cast<int64_t>(field_lines * lock->line_samples);
    if (lock->level_samples < field_samples)
        return;
    bootstrap_levels(lock);
    lock->tip_position = lock->position;
    lock->syncs_measured = 0;
    std::fill(lock->level_counts, lock->level_counts + tolerant_level_bins, 0);
    lock->level_samples = 0;
    update_slicing(lock);
}

} // namespace

void tolerant_measure(tolerant_lock *lock, const int16_t *samples, int32_t count) {
    measure_levels(lock, samples, count, nullptr);
}

void tolerant_picture_levels(tolerant_lock *lock) {
    if (lock->amplitude < smallest_amplitude)
        return;
    const double ire = lock->amplitude / sync_ire;
    // Steps beyond the 16-bit values take black past every sample: no further.
    const int64_t black = black_above(lock, lock->blanking);
    const int64_t white = lock->blanking + static_cast<int64_t>(white_ire * ire);
    // Small changes are left alone: each new pair of levels makes the table of greys anew.
    grey_levels &levels = lock->picture_levels;
    if (std::llabs(black - levels.black) >= levels_changed_by ||
        std::llabs(white - levels.white) >= levels_changed_by) {
        levels.black = static_cast<int32_t>(black);
        levels.white = static_cast<int32_t>(white);
    }
    lock->picture_blanking = lock->blanking + (levels.black - black);
    lock->clamps_lines = true;
}

namespace {

// tolerant_feed; the bounds of the chunk's samples, when known, are not gathered again where the
// levels are not measured and the samples are not sliced.
int32_t feed(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples, int32_t count,
             int32_t options, tolerant_field *field, const chunk_bounds &bounds_known) {
    field->parity = -1;
    field->rows = 0;
    field->start = -1;
    count = std::max(count, 0);
    if (surface && SDL_LockSurface(surface) < 0)
        return tolerant_lock_failed;
    if (surface)
        prepare_grey_table(&lock->greys, lock->picture_levels);
    if (lock->lines_taken) {
        clear_located_lines(&lock->lines, true);
        lock->lines_taken = false;
    }
    feed_context c = {lock, {lock, samples, lock->position}, surface, options, field};
    // Before the stream's first sample the signal is taken to have been at its value, as far
    // back as the low-pass reaches.
    if (lock->position == 0 && count > 0) {
        int16_t before[8];
        std::fill(before, before + 8, samples[0]);
        put_samples(&lock->history, -8, before, 8);
        lock->history_from = -8;
    }

    const bool measured = lock->amplitude >= smallest_amplitude;
    int32_t i = 0;
    bool completed = false;
    value_bounds bounds = start_bounds(lock->report.lowest, lock->report.highest);
    if (measured) {
        switch (lock->low_pass_shift) {
        case 0: i = slice_samples<0>(c, samples, count, &bounds, &completed); break;
        case 1: i = slice_samples<1>(c, samples, count, &bounds, &completed); break;
        case 2: i = slice_samples<2>(c, samples, count, &bounds, &completed); break;
        default: i = slice_samples<3>(c, samples, count, &bounds, &completed); break;
        }
    }
    finish_bounds(&bounds, &lock->report.lowest, &lock->report.highest);
    if (!measured) {
        i = count;
        if (bounds_known.known) {
            lock->report.lowest = std::min(lock->report.lowest, bounds_known.lowest);
            lock->report.highest = std::max(lock->report.highest, bounds_known.highest);
        } else {
            value_range(samples, i, &lock->report.lowest, &lock->report.highest);
        }
    }
    lock->position = c.view.first + i;
    lock->report.samples += i;
    keep_history(lock, samples, i);
    if (surface)
        SDL_UnlockSurface(surface);
    return i;
}

} // namespace

int32_t tolerant_feed(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples,
                      int32_t count, int32_t options, tolerant_field *field) {
    return feed(lock, surface, samples, count, options, field, chunk_bounds{false, 0, 0});
}

int32_t tolerant_extractFrame(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples,
                              int32_t sample_count, int32_t options) {
    tolerant_start(lock, lock->sample_interval_ns);
    // Where there is no signal to slice, the one pass that counts the levels also finds the
    // samples' bounds.
    chunk_bounds bounds = {false, 32767, -32768};
    measure_levels(lock, samples, sample_count, &bounds);
    tolerant_picture_levels(lock);
    tolerant_field field;
    if (feed(lock, surface, samples, sample_count, options, &field, bounds) == tolerant_lock_failed)
        return tolerant_lock_failed - 1;
    return field.parity;
}
