// The tolerant lock's slicer: the low-pass, the clamp that the slicing level falls back on, and
// the slicing of a chunk into runs, sixteen samples at a time where it can.
#include "video/tolerant_parts.h"

namespace tolerant_parts {
namespace {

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
    return static_cast<uint32_t>(mask_above(a, b, level));
}


struct lowest_so_far {
    __m128i lanes;
};

inline void start_lowest(lowest_so_far *l) { l->lanes = _mm_set1_epi16(32767); }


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

// tolerant_feed; the bounds of the chunk's samples, when known, are not gathered again where the
// levels are not measured and the samples are not sliced.
int32_t feed(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples, int32_t count,
             int32_t options, tolerant_field *field, const chunk_bounds &bounds_known) {
    field->parity = -1;
    field->rows = 0;
    field->start = -1;
    field->non_interlaced_lines = 0;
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

} // namespace tolerant_parts

using namespace tolerant_parts;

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
