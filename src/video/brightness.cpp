#include "video/brightness.h"

#include <algorithm>

#include "video/calibration.h"
#include "video/vector_lanes.h"
#include "video/vector_unit.h"

namespace {

constexpr int32_t lowest_value = -32768, highest_value = 32767;
constexpr Uint32 grey_step = 0x010101;

// The pixel of every sample value, made again only when a level has changed. It is kept by the
// value with its two bytes swapped: the converter's values are codes × 256, which then lie side
// by side in one kilobyte instead of a kilobyte apart, and their loads wait less on the stores
// into the picture that fall on the same place of a 4 KB page. The default picture's table is
// made for level_black and level_white.
grey_table default_table;

inline uint16_t table_index(int32_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    return static_cast<uint16_t>(bits >> 8 | bits << 8);
}

void make_pixel_table(grey_table *table, grey_levels levels) {
    if (table->made && table->levels.black == levels.black && table->levels.white == levels.white)
        return;
    // At or below black a value is 0 and at or above white 255: only the values between divide.
    const bool ordered = levels.white > levels.black;
    for (int32_t v = lowest_value; v <= highest_value; ++v) {
        Uint32 pixel;
        if (ordered && v <= levels.black)
            pixel = 0;
        else if (ordered && v >= levels.white)
            pixel = 255 * grey_step;
        else
            pixel = grey_pixel_for(levels, v);
        table->pixel_of_value[table_index(v)] = pixel;
    }
    table->made = true;
    table->levels = levels;
}

// The vector unit divides by the span white − black with 16-bit lanes, exactly, when both
// levels are sample values and the span is more than 256 and less than 32768: a span of two
// converter steps or more up to half the scale, as every calibrated signal has.
constexpr int32_t narrowest_vector_span = 257, widest_vector_span = 32767;

bool levels_suit_vector_unit(grey_levels levels) {
#if defined(NTSCOPE_SSE2)
    const int64_t span = int64_t{levels.white} - levels.black;
    return levels.black >= lowest_value && levels.white <= highest_value &&
           span >= narrowest_vector_span && span <= widest_vector_span;
#else
    (void)levels;
    return false;
#endif
}

void write_pairs_by_table(const grey_table &table, Uint32 *out, const int16_t *samples,
                          int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const Uint32 p = table.pixel_of_value[table_index(samples[k])];
        out[2 * k] = p;
        out[2 * k + 1] = p;
    }
}

#if defined(NTSCOPE_SSE2)
// With t = value − black clamped to 0..span and m = ⌊2^24 / span⌋, g0 = (t × m) >> 16 is the
// brightness or one less: m falls short of 2^24 / span by less than 1 and t is below 2^16. The
// remainder 256 t − g0 × span then lies in 0..2 span − 1, which 16 bits hold for a span below
// 2^15, so it is exact modulo 2^16, and the brightness is g0 plus whether the remainder reaches
// the span. t = span gives 256, clamped to 255.
void write_grey_pairs_sse2(const grey_table &table, Uint32 *out, const int16_t *samples,
                           int32_t count) {
    const uint16_t span = static_cast<uint16_t>(table.levels.white - table.levels.black);
    const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i black = _mm_set1_epi16(static_cast<int16_t>(table.levels.black + 32768));
    const __m128i spans = _mm_set1_epi16(static_cast<int16_t>(span));
    const __m128i reciprocal = _mm_set1_epi16(static_cast<int16_t>((1u << 24) / span));
    const __m128i white = _mm_set1_epi16(255);
    const __m128i two_bytes = _mm_set1_epi16(0x0101);
    const __m128i zero = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        // Offset by 32768 the values are unsigned, and saturating steps clamp t to 0..span.
        const __m128i values = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + k)), offset);
        __m128i t = _mm_subs_epu16(values, black);
        t = _mm_sub_epi16(t, _mm_subs_epu16(t, spans));
        const __m128i g0 = _mm_mulhi_epu16(t, reciprocal);
        const __m128i remainder = _mm_sub_epi16(_mm_slli_epi16(t, 8), _mm_mullo_epi16(g0, spans));
        const __m128i reaches = _mm_cmpeq_epi16(_mm_subs_epu16(spans, remainder), zero);
        const __m128i g = _mm_min_epi16(_mm_sub_epi16(g0, reaches), white);
        // g in all three colour bytes, then each pixel twice.
        const __m128i low_bytes = _mm_mullo_epi16(g, two_bytes);
        const __m128i first = _mm_unpacklo_epi16(low_bytes, g);
        const __m128i second = _mm_unpackhi_epi16(low_bytes, g);
        __m128i *to = reinterpret_cast<__m128i *>(out + 2 * k);
        _mm_storeu_si128(to, _mm_unpacklo_epi32(first, first));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(first, first));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi32(second, second));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi32(second, second));
    }
    write_pairs_by_table(table, out + 2 * k, samples + k, count - k);
}
#endif

} // namespace

// In 64 bits, so that no pair of levels overflows; the levels the calibration makes never would.
Uint32 grey_pixel_for(grey_levels levels, int32_t value) {
    int64_t g;
    if (levels.white == levels.black)
        g = value >= levels.white ? 255 : 0;
    else
        g = ((int64_t{value} - levels.black) * 256) / (int64_t{levels.white} - levels.black);
    return static_cast<Uint32>(std::clamp<int64_t>(g, 0, 255)) * grey_step;
}

Uint32 grey_pixel(int32_t value) { return grey_pixel_for({level_black, level_white}, value); }

void prepare_grey_table(grey_table *table, grey_levels levels) {
    // The table also serves the last samples of a run that fill no whole vector.
    make_pixel_table(table, levels);
    table->vectorised = levels_suit_vector_unit(levels);
}

void prepare_grey_pixels() { prepare_grey_table(&default_table, {level_black, level_white}); }

bool grey_pairs_vectorised() { return default_table.vectorised; }

void write_grey_pairs_by_table(Uint32 *out, const int16_t *samples, int32_t count) {
    write_pairs_by_table(default_table, out, samples, count);
}

void write_grey_pixels_with(const grey_table &table, Uint32 *out, const int16_t *values,
                            int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        out[k] = table.pixel_of_value[table_index(values[k])];
}

namespace {

int16_t nearest_value(float level) {
    const float clamped = std::min(std::max(level, -32768.0f), 32767.0f);
    return static_cast<int16_t>(clamped + (clamped >= 0 ? 0.5f : -0.5f));
}

} // namespace

void write_grey_pixels_of_levels_for(grey_levels grey, Uint32 *out, const float *levels,
                                     int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        out[k] = grey_pixel_for(grey, nearest_value(levels[k]));
}

void write_grey_pairs_with(const grey_table &table, Uint32 *out, const int16_t *samples,
                           int32_t count) {
#if defined(NTSCOPE_SSE2)
    if (table.vectorised && sse2_paths_taken()) {
        write_grey_pairs_sse2(table, out, samples, count);
        return;
    }
#endif
    write_pairs_by_table(table, out, samples, count);
}

void write_grey_pairs(Uint32 *out, const int16_t *samples, int32_t count) {
    write_grey_pairs_with(default_table, out, samples, count);
}
