// The tolerant lock's levels: means of the raw samples, and the sync tip and blanking
// bootstrapped from the counts of the converter's codes.
#include "video/tolerant_parts.h"

namespace tolerant_parts {
namespace {

int64_t sum_of(const int16_t *samples, int32_t count) {
    int64_t sum = 0;
    int32_t k = 0;
#if defined(NTSCOPE_SSE2)
    const __m128i ones = _mm_set1_epi16(1);
    __m128i wide = _mm_setzero_si128();
    const int32_t sse2_count = sse2_paths_taken() ? count : 0;
    // Pairs summed into 32-bit lanes; 2^16 of them cannot overflow.
    for (; k + 8 <= sse2_count; k += 8)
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

} // namespace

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
        const int32_t sse2_count = sse2_paths_taken() ? count : 0;
        for (; g + group <= sse2_count; g += group, i += group) {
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

} // namespace tolerant_parts

using namespace tolerant_parts;

void tolerant_measure(tolerant_lock *lock, const int16_t *samples, int32_t count) {
    measure_levels(lock, samples, count, nullptr);
}
