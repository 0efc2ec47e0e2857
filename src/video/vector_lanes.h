// Steps on the SSE2 lanes that several vector loops share: loads, the lowest and highest of eight
// 16-bit lanes, the mask of sixteen comparisons, and pixels from their colour bytes.
#ifndef NTSCOPE_VIDEO_VECTOR_LANES_H
#define NTSCOPE_VIDEO_VECTOR_LANES_H

#include <stdint.h>

#include "video/vector_unit.h"

#if defined(NTSCOPE_SSE2)
// Eight samples from anywhere.
inline __m128i load8(const int16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The lowest and highest of eight 16-bit lanes, halving the lanes compared each step.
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

// Bit k set where lane k of a lies above `level`, bit 8 + k where lane k of b does.
inline int mask_above(__m128i a, __m128i b, __m128i level) {
    return _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, level), _mm_cmpgt_epi16(b, level)));
}

// Four pixels of the colour bytes in 32-bit lanes: 0x00RRGGBB.
inline __m128i pixels_of(__m128i r, __m128i g, __m128i b) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
}
#endif

#endif
