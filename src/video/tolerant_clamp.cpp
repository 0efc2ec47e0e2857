// The tolerant lock's back-porch clamp: the picture's black and white set above blanking, and
// each line's samples moved by its own back porch's blanking (measured as the pattern finds the
// line) against the blanking that black was set for.
#include "video/tolerant_parts.h"

namespace tolerant_parts {
namespace {

// The black level for blanking at `blanking`: 7.5 IRE above it and the black steps, within the
// reach of the 16-bit values.
int64_t black_above(const tolerant_lock *lock, int64_t blanking) {
    const double ire = lock->amplitude / sync_ire;
    return std::clamp<int64_t>(blanking + static_cast<int64_t>(black_ire * ire) +
                                   int64_t{lock->black_steps} * converter_step,
                               -farthest_level, farthest_level);
}

} // namespace

// out[k] = in[k] − shift, held within the 16-bit values.
void copy_shifted(int16_t *out, const int16_t *in, int32_t count, int32_t shift) {
    if (shift == 0) {
        std::memcpy(out, in, sizeof(int16_t) * static_cast<size_t>(count));
        return;
    }
    int32_t k = 0;
#if defined(NTSCOPE_SSE2)
    if (shift >= -32767 && shift <= 32767 && sse2_paths_taken()) {
        const __m128i by = _mm_set1_epi16(static_cast<int16_t>(shift));
        for (; k + 8 <= count; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                             _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k)), by));
    }
#endif
    for (; k < count; ++k)
        out[k] = static_cast<int16_t>(std::clamp<int64_t>(int64_t{in[k]} - shift, -32768, 32767));
}

} // namespace tolerant_parts

using namespace tolerant_parts;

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
