#include "video/chroma.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/standard.h"
#include "video/vector_unit.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// 315/88 MHz, 227.5 times the line rate.
constexpr double subcarrier_hz = ntsc_m.subcarrier_hz;
constexpr int32_t colour_interval_ns = 100;
// The notch spans 3.6 µs (about 13 subcarrier cycles), and at least 7 samples; past 64
// samples either side a finer sampling gains nothing.
constexpr double notch_reach_ns = 1800;
constexpr int32_t shortest_notch_reach = 3, longest_notch_reach = 64;
// Sampled this close to a multiple of the subcarrier, it lies at almost nothing: no notch then
// leaves the picture's low frequencies.
constexpr double lowest_notched_cycles = 0.04;
// A burst weaker than this share of its nominal amplitude is no burst: the colour killer.
constexpr float weakest_burst = 1.0f / 3;

struct chroma_filters {
    int32_t interval_ns = 0;
    double cycles_per_sample = 0; // the subcarrier as sampled, 0 to 0.5
    bool notched = false;
    int32_t notch_reach = 0;
    std::vector<float> chroma_taps; // the band around the subcarrier: taps 0..notch_reach of
                                    // a symmetric filter, what the notch takes away
    int32_t lowpass_reach = 0;
    std::vector<float> lowpass_taps; // after demodulation, over two subcarrier cycles
    int32_t capacity = 0;            // of the tables below and the work rows
    std::vector<float> cosine, sine; // the subcarrier's phase at k samples
};

chroma_filters filters;
std::vector<float> padded, chroma, in_phase, quadrature;

// The taps h of a Hann-windowed band around the sampled subcarrier, h(k) = w(k) (a cos + b),
// with a and b such that it passes nothing at 0 Hz and the subcarrier whole: the notch
// x − h ∗ x then keeps the picture's levels exactly and removes a steady subcarrier entirely.
void make_chroma_taps(chroma_filters *f) {
    const int32_t reach = f->notch_reach;
    const double turn = 2 * pi * f->cycles_per_sample;
    double s0 = 0, s1 = 0, s2 = 0;
    std::vector<double> window(static_cast<size_t>(reach) + 1);
    for (int32_t k = -reach; k <= reach; ++k) {
        const double w = 0.5 * (1 + std::cos(pi * k / (reach + 1)));
        const double c = std::cos(turn * k);
        window[static_cast<size_t>(std::abs(k))] = w;
        s0 += w;
        s1 += w * c;
        s2 += w * c * c;
    }
    const double det = s0 * s2 - s1 * s1;
    f->notched = f->cycles_per_sample >= lowest_notched_cycles && det > 1e-9;
    const double a = f->notched ? s0 / det : 0, b = f->notched ? -s1 / det : 0;
    f->chroma_taps.assign(static_cast<size_t>(reach) + 1, 0.0f);
    for (int32_t k = 0; k <= reach; ++k)
        f->chroma_taps[static_cast<size_t>(k)] =
            static_cast<float>(window[static_cast<size_t>(k)] * (a * std::cos(turn * k) + b));
}

// cos² over two cycles: it passes the colour signals and has its zeros near the subcarrier and
// twice it, where the luma left over and the demodulation's products lie. Its few taps place
// the second zero only roughly where twice the subcarrier lands sampled (at 100 ns, 7.16 MHz
// aliased to 2.84 MHz, a cross-hatch on every saturated colour), so a three-tap notch follows
// it with its zero exactly there: 1, −2 cos 2πf, 1, which keeps the colour's level at 0 Hz.
void make_lowpass_taps(chroma_filters *f) {
    const double span = f->cycles_per_sample > 0 ? 2 / f->cycles_per_sample : 1;
    const int32_t reach = std::clamp(static_cast<int32_t>(span / 2 - 1e-9), 0, longest_notch_reach - 1);
    std::vector<double> w(static_cast<size_t>(reach) + 1);
    double sum = 0;
    for (int32_t k = 0; k <= reach; ++k) {
        const double c = std::cos(pi * k / span);
        w[static_cast<size_t>(k)] = c * c;
        sum += (k == 0 ? 1 : 2) * c * c;
    }
    const double twice = 2 * f->cycles_per_sample;
    const double alias = std::fabs(twice - std::round(twice));
    const double middle = -2 * std::cos(2 * pi * alias), notch_sum = 2 + middle;
    const bool notched = f->cycles_per_sample > 0 && notch_sum > 0.5;
    f->lowpass_reach = notched ? reach + 1 : reach;
    f->lowpass_taps.assign(static_cast<size_t>(f->lowpass_reach) + 1, 0.0f);
    // The symmetric taps at |k|, convolved with the notch's (1, middle, 1) when there is one.
    const auto tap = [&](int32_t k) {
        k = std::abs(k);
        return k <= reach ? w[static_cast<size_t>(k)] / sum : 0.0;
    };
    for (int32_t k = 0; k <= f->lowpass_reach; ++k)
        f->lowpass_taps[static_cast<size_t>(k)] = static_cast<float>(
            notched ? (tap(k - 1) + middle * tap(k) + tap(k + 1)) / notch_sum : tap(k));
}

// The line's elementwise steps, each written once and compiled twice: for the processor the
// build targets, and where the AVX2 paths are taken, for the wider vector unit. Each element's
// arithmetic is the same in either, so the results are.
#define NTSCOPE_ELEMENTWISE __attribute__((always_inline)) inline

NTSCOPE_ELEMENTWISE void widen_each(const int16_t *__restrict samples, int32_t count,
                                    float *__restrict out) {
    for (int32_t k = 0; k < count; ++k)
        out[k] = samples[k];
}

NTSCOPE_ELEMENTWISE void subtract_each(const float *__restrict x, const float *__restrict c,
                                       int32_t count, float *__restrict out) {
    for (int32_t k = 0; k < count; ++k)
        out[k] = x[k] - c[k];
}

// The band around the subcarrier times the subcarrier's cosine and sine.
NTSCOPE_ELEMENTWISE void mix_each(const float *__restrict c, const float *__restrict cosine,
                                  const float *__restrict sine, int32_t count,
                                  float *__restrict i_mixed, float *__restrict q_mixed) {
    for (int32_t k = 0; k < count; ++k) {
        i_mixed[k] = c[k] * cosine[k];
        q_mixed[k] = c[k] * sine[k];
    }
}

// The low-passed products turned by the burst's phase, in place: u from q and p, v from p and q.
NTSCOPE_ELEMENTWISE void turn_each(float *__restrict u, float *__restrict v, int32_t count,
                                   float ca, float sa) {
    for (int32_t k = 0; k < count; ++k) {
        const float pk = u[k], qk = v[k];
        u[k] = qk * ca + pk * sa;
        v[k] = pk * ca - qk * sa;
    }
}

#if defined(NTSCOPE_AVX2)
NTSCOPE_AVX2_CODE void widen_avx2(const int16_t *__restrict samples, int32_t count,
                                  float *__restrict out) {
    widen_each(samples, count, out);
}

NTSCOPE_AVX2_CODE void subtract_avx2(const float *__restrict x, const float *__restrict c,
                                     int32_t count, float *__restrict out) {
    subtract_each(x, c, count, out);
}

NTSCOPE_AVX2_CODE void mix_avx2(const float *__restrict c, const float *__restrict cosine,
                                const float *__restrict sine, int32_t count,
                                float *__restrict i_mixed, float *__restrict q_mixed) {
    mix_each(c, cosine, sine, count, i_mixed, q_mixed);
}

NTSCOPE_AVX2_CODE void turn_avx2(float *__restrict u, float *__restrict v, int32_t count, float ca,
                                 float sa) {
    turn_each(u, v, count, ca, sa);
}
#endif

void widen(const int16_t *__restrict samples, int32_t count, float *__restrict out) {
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        return widen_avx2(samples, count, out);
#endif
    widen_each(samples, count, out);
}

void subtract(const float *__restrict x, const float *__restrict c, int32_t count,
              float *__restrict out) {
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        return subtract_avx2(x, c, count, out);
#endif
    subtract_each(x, c, count, out);
}

void mix(const float *__restrict c, const float *__restrict cosine, const float *__restrict sine,
         int32_t count, float *__restrict i_mixed, float *__restrict q_mixed) {
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        return mix_avx2(c, cosine, sine, count, i_mixed, q_mixed);
#endif
    mix_each(c, cosine, sine, count, i_mixed, q_mixed);
}

void turn(float *__restrict u, float *__restrict v, int32_t count, float ca, float sa) {
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        return turn_avx2(u, v, count, ca, sa);
#endif
    turn_each(u, v, count, ca, sa);
}

// The samples of from − reach .. to + reach − 1 as numbers, the block's end samples repeated.
void pad_line(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to,
              int32_t reach) {
    const int32_t length = to - from + 2 * reach;
    float *out = padded.data();
    const int32_t first = from - reach;
    if (first >= 0 && first + length <= sample_count) {
        widen(samples + first, length, out);
        return;
    }
    for (int32_t k = 0; k < length; ++k)
        out[k] = samples[std::clamp(first + k, 0, sample_count - 1)];
}

// out[k] = Σ h(|j|) x[k + j] over j from −reach to reach, for k < length: x must hold reach
// values before x[0] and after x[length − 1]. With `less`, out[k] = x[k] − that sum instead:
// the same difference as a pass after the filter would take.
#if defined(NTSCOPE_AVX2)
// The same twenty-four outputs at a time where the AVX2 paths are taken, in three vectors. The
// taps go in chains eight apart, b, b + 8, b + 16, …: at the chain's next tap a vector needs the
// samples its neighbour needed at this one, so that each step loads two vectors rather than six.
// The steps go by turns into two sums, so that neither waits on its last multiply-add; every
// output takes its taps in the same order wherever its block lies.
constexpr int filter_vectors = 3;
constexpr int32_t filter_block = 8 * filter_vectors;

// Vector q's samples 8q − j and 8q + j at tap j; at tap j + 8 the first are vector q − 1's, the
// second vector q + 1's.
NTSCOPE_AVX2_FMA_CODE __attribute__((always_inline)) inline void
next_tap(const float *x, int32_t j, __m256 *minus, __m256 *plus) {
    constexpr int n = filter_vectors;
    for (int q = n - 1; q > 0; --q)
        minus[q] = minus[q - 1];
    for (int q = 0; q + 1 < n; ++q)
        plus[q] = plus[q + 1];
    minus[0] = _mm256_loadu_ps(x - j);
    plus[n - 1] = _mm256_loadu_ps(x + 8 * (n - 1) + j);
}

NTSCOPE_AVX2_FMA_CODE __attribute__((always_inline)) inline void
add_tap(float h, const __m256 *minus, const __m256 *plus, __m256 *sum) {
    const __m256 tap = _mm256_set1_ps(h);
    for (int q = 0; q < filter_vectors; ++q)
        sum[q] = _mm256_fmadd_ps(tap, _mm256_add_ps(minus[q], plus[q]), sum[q]);
}

NTSCOPE_AVX2_FMA_CODE __attribute__((always_inline)) inline void
symmetric_block_avx2(const float *x, const float *h, int32_t reach, bool less, float *out) {
    constexpr int n = filter_vectors;
    const __m256 centre = _mm256_set1_ps(h[0]);
    __m256 even[n], odd[n], minus[n], plus[n];
    for (int q = 0; q < n; ++q) {
        even[q] = _mm256_mul_ps(centre, _mm256_loadu_ps(x + 8 * q));
        odd[q] = _mm256_setzero_ps();
    }
    const int32_t chains = std::min(reach, 8);
    for (int32_t b = 1; b <= chains; ++b) {
        for (int q = 0; q < n; ++q) {
            minus[q] = _mm256_loadu_ps(x + 8 * q - b);
            plus[q] = _mm256_loadu_ps(x + 8 * q + b);
        }
        for (int32_t j = b;;) {
            add_tap(h[j], minus, plus, even);
            if ((j += 8) > reach)
                break;
            next_tap(x, j, minus, plus);
            add_tap(h[j], minus, plus, odd);
            if ((j += 8) > reach)
                break;
            next_tap(x, j, minus, plus);
        }
    }
    for (int q = 0; q < n; ++q) {
        const __m256 sum = _mm256_add_ps(even[q], odd[q]);
        _mm256_storeu_ps(out + 8 * q, less ? _mm256_sub_ps(_mm256_loadu_ps(x + 8 * q), sum) : sum);
    }
}

NTSCOPE_AVX2_FMA_CODE int32_t symmetric_filter_avx2(const float *x, int32_t length,
                                                    const float *h, int32_t reach, bool less,
                                                    float *out) {
    if (length < filter_block)
        return 0;
    // The last block ends at the last output, overlapping the one before: the outputs it
    // repeats come out the same.
    for (int32_t k = 0;; k += filter_block) {
        k = std::min(k, length - filter_block);
        symmetric_block_avx2(x + k, h, reach, less, out + k);
        if (k + filter_block == length)
            return length;
    }
}
#endif

void symmetric_filter(const float *x, int32_t length, const float *h, int32_t reach,
                      bool less, float *out) {
    int32_t k = 0;
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        k = symmetric_filter_avx2(x, length, h, reach, less, out);
#endif
#if defined(NTSCOPE_SSE2)
    // Sixteen outputs in four sums, so that no sum waits on the one before; the last block
    // overlapping the one before, as above.
    const int32_t sse2_length = sse2_paths_taken() ? length : 0;
    for (; k < sse2_length && length >= 16; k += 16) {
        k = std::min(k, length - 16);
        const __m128 centre = _mm_set1_ps(h[0]);
        __m128 sum[4];
        for (int q = 0; q < 4; ++q)
            sum[q] = _mm_mul_ps(centre, _mm_loadu_ps(x + k + 4 * q));
        for (int32_t j = 1; j <= reach; ++j) {
            const __m128 tap = _mm_set1_ps(h[j]);
            for (int q = 0; q < 4; ++q) {
                const float *at = x + k + 4 * q;
                sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(tap, _mm_add_ps(_mm_loadu_ps(at - j),
                                                                       _mm_loadu_ps(at + j))));
            }
        }
        for (int q = 0; q < 4; ++q)
            _mm_storeu_ps(out + k + 4 * q,
                          less ? _mm_sub_ps(_mm_loadu_ps(x + k + 4 * q), sum[q]) : sum[q]);
    }
#endif
    for (; k < length; ++k) {
        float sum = h[0] * x[k];
        for (int32_t j = 1; j <= reach; ++j)
            sum += h[j] * (x[k - j] + x[k + j]);
        out[k] = less ? x[k] - sum : sum;
    }
}

} // namespace

bool interval_carries_colour(int32_t interval_ns) {
    return interval_ns > 0 && interval_ns <= colour_interval_ns;
}

void prepare_chroma(int32_t interval_ns, int32_t longest_segment) {
    chroma_filters &f = filters;
    if (f.interval_ns != interval_ns) {
        f.interval_ns = interval_ns;
        const double cycles = subcarrier_hz * interval_ns * 1e-9;
        f.cycles_per_sample = std::fabs(cycles - std::round(cycles));
        f.notch_reach = std::clamp(static_cast<int32_t>(std::lround(notch_reach_ns / interval_ns)),
                                   shortest_notch_reach, longest_notch_reach);
        make_chroma_taps(&f);
        make_lowpass_taps(&f);
        f.capacity = 0;
    }
    if (longest_segment > f.capacity) {
        f.capacity = longest_segment;
        const int32_t table = longest_segment + 2 * f.lowpass_reach;
        f.cosine.resize(static_cast<size_t>(table));
        f.sine.resize(static_cast<size_t>(table));
        const double turn = 2 * pi * f.cycles_per_sample;
        for (int32_t k = 0; k < table; ++k) {
            f.cosine[static_cast<size_t>(k)] = static_cast<float>(std::cos(turn * k));
            f.sine[static_cast<size_t>(k)] = static_cast<float>(std::sin(turn * k));
        }
        const size_t padded_length =
            static_cast<size_t>(longest_segment) + 4 * longest_notch_reach;
        padded.resize(padded_length);
        chroma.resize(padded_length);
        in_phase.resize(padded_length);
        quadrature.resize(padded_length);
    }
}

// The padded samples of the line, their band around the subcarrier, both starting
// lowpass_reach samples before the line's first: the demodulation's low-pass reaches as far.
namespace {

const float *line_samples() { return padded.data() + filters.notch_reach + filters.lowpass_reach; }
const float *line_chroma() { return chroma.data() + filters.lowpass_reach; }

// trap_line's luma of length samples from `from` on; with `keep_chroma`, the band it took out
// kept too (line_chroma), which the colour's demodulation reads, else taken out as it is made.
void trap_samples(const int16_t *samples, int32_t sample_count, int32_t from, int32_t length,
                  bool keep_chroma, float *luma) {
    const int32_t notch = filters.notch_reach, extra = filters.lowpass_reach;
    pad_line(samples, sample_count, from, from + length, notch + extra);
    const float *x = line_samples();
    if (!filters.notched) {
        std::copy(x, x + length, luma);
        return;
    }
    if (!keep_chroma) {
        symmetric_filter(x, length, filters.chroma_taps.data(), notch, true, luma);
        return;
    }
    symmetric_filter(padded.data() + notch, length + 2 * extra, filters.chroma_taps.data(), notch,
                     false, chroma.data());
    subtract(x, line_chroma(), length, luma);
}

} // namespace

void trap_line(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to,
               float *luma) {
    const int32_t length = std::min(to - from, filters.capacity);
    if (length <= 0 || sample_count <= 0)
        return;
    trap_samples(samples, sample_count, from, length, false, luma);
}

// With θ(k) the subcarrier's phase at sample from + k as the tables count it, the line carries
// u sin(θ + α) + v cos(θ + α), and the burst −B sin(θ + α) (at 180° of B − Y). Its correlations
// p = Σ x cos θ and q = Σ x sin θ over whole cycles are −B n/2 (sin α, cos α).
bool colour_line(const int16_t *samples, int32_t sample_count, int32_t from, int32_t to,
                 int32_t burst_from, int32_t burst_to, float burst_amplitude, float *luma,
                 float *u, float *v) {
    const int32_t length = std::min(to - from, filters.capacity);
    if (length <= 0 || sample_count <= 0)
        return false;
    trap_samples(samples, sample_count, from, length, true, luma);
    if (!filters.notched)
        return false;
    // The tables' phase starts lowpass_reach samples before the line's first.
    const int32_t extra = filters.lowpass_reach;
    const float *cosine = filters.cosine.data() + extra, *sine = filters.sine.data() + extra;
    const float *x = line_samples();

    burst_from = std::max(burst_from - from, 0);
    burst_to = std::min(burst_to - from, length);
    if (burst_to - burst_from < 2)
        return false;
    double mean = 0;
    for (int32_t k = burst_from; k < burst_to; ++k)
        mean += x[k];
    mean /= burst_to - burst_from;
    double p = 0, q = 0;
    for (int32_t k = burst_from; k < burst_to; ++k) {
        p += (x[k] - mean) * cosine[k];
        q += (x[k] - mean) * sine[k];
    }
    const double half_n = 0.5 * (burst_to - burst_from);
    const double burst = std::sqrt(p * p + q * q) / half_n;
    if (!(burst >= weakest_burst * burst_amplitude) || burst <= 0)
        return false;
    // sin α and cos α, and the gain that brings the burst to its nominal amplitude.
    const double sin_a = -p / (burst * half_n), cos_a = -q / (burst * half_n);
    const float gain = static_cast<float>(2 * burst_amplitude / burst);

    float *i_mixed = in_phase.data(), *q_mixed = quadrature.data();
    const float *c = line_chroma();
    mix(c - extra, cosine - extra, sine - extra, length + 2 * extra, i_mixed, q_mixed);
    // Low-passed into u and v first, then turned by α in place.
    symmetric_filter(i_mixed + extra, length, filters.lowpass_taps.data(), extra, false, u);
    symmetric_filter(q_mixed + extra, length, filters.lowpass_taps.data(), extra, false, v);
    const float ca = static_cast<float>(cos_a * gain), sa = static_cast<float>(sin_a * gain);
    turn(u, v, length, ca, sa);
    return true;
}
