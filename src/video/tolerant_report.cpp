// The tolerant lock's signal report: the lowest and highest sample values fed.
#include "video/tolerant_parts.h"

namespace tolerant_parts {

// The lowest and highest of the samples.
void value_range(const int16_t *samples, int32_t count, int32_t *lowest, int32_t *highest) {
    int32_t low = *lowest, high = *highest;
    int32_t k = 0;
#if defined(NTSCOPE_SSE2)
    __m128i lo = _mm_set1_epi16(static_cast<int16_t>(std::clamp(low, -32768, 32767)));
    __m128i hi = _mm_set1_epi16(static_cast<int16_t>(std::clamp(high, -32768, 32767)));
    // Four vectors at a time in four pairs, so that each waits less on the one before.
    __m128i lo1 = lo, lo2 = lo, lo3 = lo, hi1 = hi, hi2 = hi, hi3 = hi;
    const int32_t sse2_count = sse2_paths_taken() ? count : 0;
    for (; k + 32 <= sse2_count; k += 32) {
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
    for (; k + 8 <= sse2_count; k += 8) {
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

} // namespace tolerant_parts
