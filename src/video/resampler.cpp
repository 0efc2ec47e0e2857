#include "video/resampler.h"

#include <algorithm>
#include <cmath>

#include "video/vector_unit.h"

namespace {

// Positions in fixed point: 24 bits of a sample's fraction, the kernel's phase in its top 8.
constexpr int fraction_bits = 24;
constexpr int phase_bits = 8;
constexpr int32_t phases = 1 << phase_bits;
// The taps on the samples themselves in 14 bits of fraction: a tap reaches one, and four
// products of a sample stay within 32 bits.
constexpr int32_t tap_one = 1 << 14;

struct cubic_kernel {
    alignas(16) float taps[phases][4];
    cubic_kernel() {
        for (int32_t i = 0; i < phases; ++i) {
            // At the phase's middle, so that the phases straddle the exact position evenly.
            const double t = (i + 0.5) / phases, t2 = t * t, t3 = t2 * t;
            taps[i][0] = static_cast<float>((-t3 + 2 * t2 - t) / 2);
            taps[i][1] = static_cast<float>((3 * t3 - 5 * t2 + 2) / 2);
            taps[i][2] = static_cast<float>((-3 * t3 + 4 * t2 + t) / 2);
            taps[i][3] = static_cast<float>((t3 - t2) / 2);
        }
    }
};
const cubic_kernel kernel;

// The same on the samples themselves: the taps in fixed point, each phase's summing to one
// exactly, so that a flat run comes out at its value and every result is that of the integers.
struct cubic_kernel_of_samples {
    alignas(16) int16_t taps[phases][4];
    cubic_kernel_of_samples() {
        for (int32_t i = 0; i < phases; ++i) {
            int32_t sum = 0, largest = 0;
            for (int j = 0; j < 4; ++j) {
                taps[i][j] = static_cast<int16_t>(std::lround(kernel.taps[i][j] * tap_one));
                sum += taps[i][j];
                if (taps[i][j] > taps[i][largest])
                    largest = j;
            }
            taps[i][largest] = static_cast<int16_t>(taps[i][largest] + tap_one - sum);
        }
    }
};
const cubic_kernel_of_samples sample_kernel;

inline float cubic_of_samples(const int16_t *v, int32_t phase) {
    const int16_t *c = sample_kernel.taps[phase];
    const int32_t sum = v[0] * c[0] + v[1] * c[1] + v[2] * c[2] + v[3] * c[3];
    return static_cast<float>(sum) * (1.0f / tap_one);
}

// The points' positions in fixed point, one after the other: each point's sample before it and
// its phase.
struct fixed_point_walk {
    int64_t position, advance;
};

fixed_point_walk start_walk(double first, double step) {
    const double one = static_cast<double>(int64_t{1} << fraction_bits);
    return {static_cast<int64_t>(first * one), static_cast<int64_t>(std::llround(step * one))};
}

inline int64_t next_point(fixed_point_walk *walk, int32_t *phase) {
    const int64_t at = walk->position >> fraction_bits;
    *phase = static_cast<int32_t>(walk->position >> (fraction_bits - phase_bits)) & (phases - 1);
    walk->position += walk->advance;
    return at;
}

// Where the position may not be held in fixed point, each point is clamped on its own.
bool fits_fixed_point(int32_t length, double first, double step, int32_t count) {
    const double last = first + step * (count - 1);
    const double limit = static_cast<double>(int64_t{1} << (62 - fraction_bits));
    return length >= 4 && std::isfinite(first) && std::isfinite(last) && first >= 1 &&
           last >= 1 && first <= length - 3 && last <= length - 3 && first < limit &&
           last < limit;
}

// The position clamped to where four samples lie around it: its phase, and in *at the sample
// before it.
int32_t clamped_phase(double position, int32_t length, int32_t *at) {
    if (!std::isfinite(position))
        position = 1;
    position = std::clamp(position, 1.0, static_cast<double>(length) - 3);
    *at = static_cast<int32_t>(position);
    return std::min(static_cast<int32_t>((position - *at) * phases), phases - 1);
}

float cubic_at(const float *values, int32_t length, double position) {
    int32_t at;
    const int32_t phase = clamped_phase(position, length, &at);
    const float *v = values + at - 1, *c = kernel.taps[phase];
    return v[0] * c[0] + v[1] * c[1] + v[2] * c[2] + v[3] * c[3];
}

#if defined(NTSCOPE_AVX2)
// Two points' four samples (or taps) side by side, the first's in the low 64 bits.
inline __m128i two_points(const int16_t *first, const int16_t *second) {
    return _mm_castpd_si128(_mm_loadh_pd(
        _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(first))),
        reinterpret_cast<const double *>(second)));
}

NTSCOPE_AVX2_CODE inline __m256i both_halves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The first count / 8 * 8 points as the four-at-a-time loop of resample_samples makes them,
// eight at a time: points x, x + 1 and x + 4, x + 5 in one register, x + 2, x + 3 and x + 6,
// x + 7 in another, so that the pairs' sums come out in the order of the points. The sums are
// of integers, the same whatever their order. How many.
NTSCOPE_AVX2_CODE int32_t resample_samples_avx2(const int16_t *values, fixed_point_walk *walk,
                                                int32_t count, float *out) {
    const __m256 scale = _mm256_set1_ps(1.0f / tap_one);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const int16_t *v[8], *c[8];
        for (int j = 0; j < 8; ++j) {
            int32_t phase;
            v[j] = values + next_point(walk, &phase) - 1;
            c[j] = sample_kernel.taps[phase];
        }
        const __m256 first_two = _mm256_castsi256_ps(
            _mm256_madd_epi16(both_halves(two_points(v[0], v[1]), two_points(v[4], v[5])),
                              both_halves(two_points(c[0], c[1]), two_points(c[4], c[5]))));
        const __m256 last_two = _mm256_castsi256_ps(
            _mm256_madd_epi16(both_halves(two_points(v[2], v[3]), two_points(v[6], v[7])),
                              both_halves(two_points(c[2], c[3]), two_points(c[6], c[7]))));
        const __m256i sums = _mm256_add_epi32(
            _mm256_castps_si256(_mm256_shuffle_ps(first_two, last_two, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(first_two, last_two, _MM_SHUFFLE(3, 1, 3, 1))));
        _mm256_storeu_ps(out + x, _mm256_mul_ps(_mm256_cvtepi32_ps(sums), scale));
    }
    return x;
}
#endif

} // namespace

void resample_samples(const int16_t *values, int32_t length, double first, double step,
                      int32_t count, float *out) {
    if (!fits_fixed_point(length, first, step, count)) {
        for (int32_t x = 0; x < count; ++x) {
            if (length < 4) {
                out[x] = length > 0 ? values[0] : 0.0f;
                continue;
            }
            int32_t at;
            const int32_t phase = clamped_phase(first + step * x, length, &at);
            out[x] = cubic_of_samples(values + at - 1, phase);
        }
        return;
    }
    fixed_point_walk walk = start_walk(first, step);
    int32_t x = 0;
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        x = resample_samples_avx2(values, &walk, count, out);
#endif
#if defined(NTSCOPE_SSE2)
    // Four points at a time: each point's four samples and four taps side by side, two points a
    // register, multiplied and summed in pairs, then the pairs of each point summed.
    const __m128 scale = _mm_set1_ps(1.0f / tap_one);
    const int32_t sse2_count = sse2_paths_taken() ? count : 0;
    for (; x + 4 <= sse2_count; x += 4) {
        __m128i v[4], c[4];
        for (int j = 0; j < 4; ++j) {
            int32_t phase;
            const int64_t at = next_point(&walk, &phase);
            v[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(values + at - 1));
            c[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(sample_kernel.taps[phase]));
        }
        const __m128 first_two = _mm_castsi128_ps(
            _mm_madd_epi16(_mm_unpacklo_epi64(v[0], v[1]), _mm_unpacklo_epi64(c[0], c[1])));
        const __m128 last_two = _mm_castsi128_ps(
            _mm_madd_epi16(_mm_unpacklo_epi64(v[2], v[3]), _mm_unpacklo_epi64(c[2], c[3])));
        const __m128i sums = _mm_add_epi32(
            _mm_castps_si128(_mm_shuffle_ps(first_two, last_two, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm_castps_si128(_mm_shuffle_ps(first_two, last_two, _MM_SHUFFLE(3, 1, 3, 1))));
        _mm_storeu_ps(out + x, _mm_mul_ps(_mm_cvtepi32_ps(sums), scale));
    }
#endif
    for (; x < count; ++x) {
        int32_t phase;
        const int64_t at = next_point(&walk, &phase);
        out[x] = cubic_of_samples(values + at - 1, phase);
    }
}

namespace {

#if defined(NTSCOPE_AVX2)
// The first count / 8 * 8 points as the four-at-a-time loop below makes them, eight at a time:
// points x and x + 4 side by side in the two halves of each register, the same products summed
// in the same order, so the same sums to the bit. How many.
NTSCOPE_AVX2_CODE int32_t resample_line_avx2(const float *values, fixed_point_walk *walk,
                                             int32_t count, float *out) {
    int32_t x = 0;
    const int64_t advance = walk->advance;
    int64_t position = walk->position;
    for (; x + 8 <= count; x += 8) {
        __m256 p[4];
        for (int j = 0; j < 4; ++j) {
            const int64_t low = position + j * advance, high = low + 4 * advance;
            const int32_t low_phase =
                static_cast<int32_t>(low >> (fraction_bits - phase_bits)) & (phases - 1);
            const int32_t high_phase =
                static_cast<int32_t>(high >> (fraction_bits - phase_bits)) & (phases - 1);
            const __m256 v = _mm256_loadu2_m128(values + (high >> fraction_bits) - 1,
                                                values + (low >> fraction_bits) - 1);
            const __m256 c = _mm256_insertf128_ps(
                _mm256_castps128_ps256(_mm_load_ps(kernel.taps[low_phase])),
                _mm_load_ps(kernel.taps[high_phase]), 1);
            p[j] = _mm256_mul_ps(v, c);
        }
        position += 8 * advance;
        // The transpose of each half: tap k of its four points in register k.
        const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]), t1 = _mm256_unpackhi_ps(p[0], p[1]);
        const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]), t3 = _mm256_unpackhi_ps(p[2], p[3]);
        const __m256 q0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 q2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 sums = _mm256_add_ps(_mm256_add_ps(q0, q1), _mm256_add_ps(q2, q3));
        // Points x..x + 3 in the low half, x + 4..x + 7 in the high: in order already.
        _mm256_storeu_ps(out + x, sums);
    }
    walk->position = position;
    return x;
}
#endif

} // namespace

void resample_line(const float *values, int32_t length, double first, double step,
                   int32_t count, float *out) {
    if (!fits_fixed_point(length, first, step, count)) {
        for (int32_t x = 0; x < count; ++x)
            out[x] = length >= 4 ? cubic_at(values, length, first + step * x)
                                 : (length > 0 ? values[0] : 0.0f);
        return;
    }
    fixed_point_walk walk = start_walk(first, step);
    int32_t x = 0;
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        x = resample_line_avx2(values, &walk, count, out);
#endif
#if defined(NTSCOPE_SSE2)
    // Four points at a time: each point's four samples times its four taps, then the four
    // products of each point summed across by a transpose.
    const int32_t sse2_count = sse2_paths_taken() ? count : 0;
    for (; x + 4 <= sse2_count; x += 4) {
        __m128 p[4];
        for (int j = 0; j < 4; ++j) {
            int32_t phase;
            const int64_t at = next_point(&walk, &phase);
            p[j] = _mm_mul_ps(_mm_loadu_ps(values + at - 1), _mm_load_ps(kernel.taps[phase]));
        }
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        _mm_storeu_ps(out + x, _mm_add_ps(_mm_add_ps(p[0], p[1]), _mm_add_ps(p[2], p[3])));
    }
#endif
    for (; x < count; ++x) {
        int32_t phase;
        const int64_t at = next_point(&walk, &phase);
        const float *v = values + at - 1, *c = kernel.taps[phase];
        out[x] = v[0] * c[0] + v[1] * c[1] + v[2] * c[2] + v[3] * c[3];
    }
}

namespace {

#if defined(NTSCOPE_AVX2)
// values[offsets[k]] for eight offsets below 16, those of 8 and more (second_half) from the
// second eight values.
NTSCOPE_AVX2_CODE inline __m256 pick_8(const float *values, __m256i offsets, __m256 second_half) {
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(values), offsets),
                            _mm256_permutevar8x32_ps(_mm256_loadu_ps(values + 8), offsets),
                            second_half);
}

// The nearest samples eight points at a time while the steps are short, each eight taken from
// the sixteen samples from the first one's on: their offsets from it, the walk's positions from
// the first one's in 32 bits, pick them out of the two vectors of those. Only while the sixteen
// lie in the line, and where seven steps reach no further than sample 15: how many points.
NTSCOPE_AVX2_CODE int32_t resample_nearest_avx2(const float *first_values,
                                                const float *second_values, int32_t length,
                                                fixed_point_walk *walk, int32_t count,
                                                float *first_out, float *second_out) {
    constexpr int32_t window = 16;
    const int64_t advance = walk->advance;
    if (advance < 0 || 7 * advance > (window - 1) * (int64_t{1} << fraction_bits) -
                                          (int64_t{1} << fraction_bits))
        return 0;
    const int32_t a = static_cast<int32_t>(advance);
    const __m256i steps = _mm256_setr_epi32(0, a, 2 * a, 3 * a, 4 * a, 5 * a, 6 * a, 7 * a);
    const __m256i in_first_half = _mm256_set1_epi32(window / 2 - 1);
    const int64_t fraction_mask = (int64_t{1} << fraction_bits) - 1;
    int64_t position = walk->position;
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const int64_t at = position >> fraction_bits;
        if (at + window > length)
            break;
        const __m256i offsets = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(position & fraction_mask)),
                             steps),
            fraction_bits);
        const __m256 second_half = _mm256_castsi256_ps(_mm256_cmpgt_epi32(offsets, in_first_half));
        _mm256_storeu_ps(first_out + x, pick_8(first_values + at, offsets, second_half));
        _mm256_storeu_ps(second_out + x, pick_8(second_values + at, offsets, second_half));
        position += 8 * advance;
    }
    walk->position = position;
    return x;
}
#endif

} // namespace

void resample_lines_nearest(const float *first_values, const float *second_values,
                            int32_t length, double first, double step, int32_t count,
                            float *first_out, float *second_out) {
    if (length <= 0) {
        std::fill(first_out, first_out + count, 0.0f);
        std::fill(second_out, second_out + count, 0.0f);
        return;
    }
    if (!fits_fixed_point(length, first, step, count)) {
        for (int32_t x = 0; x < count; ++x) {
            double position = first + step * x + 0.5;
            if (!std::isfinite(position))
                position = 0;
            position = std::clamp(position, 0.0, static_cast<double>(length - 1));
            const int32_t at = static_cast<int32_t>(position);
            first_out[x] = first_values[at];
            second_out[x] = second_values[at];
        }
        return;
    }
    fixed_point_walk walk = start_walk(first + 0.5, step);
    int32_t x = 0;
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        x = resample_nearest_avx2(first_values, second_values, length, &walk, count,
                                  first_out, second_out);
#endif
    for (; x < count; ++x) {
        int32_t phase;
        const int64_t at = next_point(&walk, &phase);
        first_out[x] = first_values[at];
        second_out[x] = second_values[at];
    }
}
