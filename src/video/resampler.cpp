#include "video/resampler.h"

#include <algorithm>
#include <cmath>

#include "video/vector_unit.h"

namespace {

// Positions in fixed point: 24 bits of a sample's fraction, the kernel's phase in its top 8.
constexpr int fraction_bits = 24;
constexpr int phase_bits = 8;
constexpr int32_t phases = 1 << phase_bits;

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

// Where the position may not be held in fixed point, each point is clamped on its own.
bool fits_fixed_point(int32_t length, double first, double step, int32_t count) {
    const double last = first + step * (count - 1);
    const double limit = static_cast<double>(int64_t{1} << (62 - fraction_bits));
    return length >= 4 && std::isfinite(first) && std::isfinite(last) && first >= 1 &&
           last >= 1 && first <= length - 3 && last <= length - 3 && first < limit &&
           last < limit;
}

float cubic_at(const float *values, int32_t length, double position) {
    if (!std::isfinite(position))
        position = 1;
    position = std::clamp(position, 1.0, static_cast<double>(length) - 3);
    const int32_t at = static_cast<int32_t>(position);
    const int32_t phase = std::min(static_cast<int32_t>((position - at) * phases), phases - 1);
    const float *v = values + at - 1, *c = kernel.taps[phase];
    return v[0] * c[0] + v[1] * c[1] + v[2] * c[2] + v[3] * c[3];
}

} // namespace

void resample_line(const float *values, int32_t length, double first, double step,
                   int32_t count, float *out) {
    if (!fits_fixed_point(length, first, step, count)) {
        for (int32_t x = 0; x < count; ++x)
            out[x] = length >= 4 ? cubic_at(values, length, first + step * x)
                                 : (length > 0 ? values[0] : 0.0f);
        return;
    }
    const double one = static_cast<double>(int64_t{1} << fraction_bits);
    int64_t position = static_cast<int64_t>(first * one);
    const int64_t advance = static_cast<int64_t>(std::llround(step * one));
    const int phase_shift = fraction_bits - phase_bits;
    int32_t x = 0;
#if defined(NTSCOPE_SSE2)
    // Four points at a time: each point's four samples times its four taps, then the four
    // products of each point summed across by a transpose.
    for (; x + 4 <= count; x += 4) {
        __m128 p[4];
        for (int j = 0; j < 4; ++j) {
            const int64_t at = position >> fraction_bits;
            const int32_t phase = static_cast<int32_t>(position >> phase_shift) & (phases - 1);
            p[j] = _mm_mul_ps(_mm_loadu_ps(values + at - 1), _mm_load_ps(kernel.taps[phase]));
            position += advance;
        }
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        _mm_storeu_ps(out + x, _mm_add_ps(_mm_add_ps(p[0], p[1]), _mm_add_ps(p[2], p[3])));
    }
#endif
    for (; x < count; ++x) {
        const int64_t at = position >> fraction_bits;
        const int32_t phase = static_cast<int32_t>(position >> phase_shift) & (phases - 1);
        const float *v = values + at - 1, *c = kernel.taps[phase];
        out[x] = v[0] * c[0] + v[1] * c[1] + v[2] * c[2] + v[3] * c[3];
        position += advance;
    }
}

void resample_line_nearest(const float *values, int32_t length, double first, double step,
                           int32_t count, float *out) {
    if (length <= 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    if (!fits_fixed_point(length, first, step, count)) {
        for (int32_t x = 0; x < count; ++x) {
            double position = first + step * x + 0.5;
            if (!std::isfinite(position))
                position = 0;
            position = std::clamp(position, 0.0, static_cast<double>(length - 1));
            out[x] = values[static_cast<int32_t>(position)];
        }
        return;
    }
    const double one = static_cast<double>(int64_t{1} << fraction_bits);
    int64_t position = static_cast<int64_t>((first + 0.5) * one);
    const int64_t advance = static_cast<int64_t>(std::llround(step * one));
    for (int32_t x = 0; x < count; ++x, position += advance)
        out[x] = values[position >> fraction_bits];
}
