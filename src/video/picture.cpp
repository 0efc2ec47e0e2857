#include "video/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/progress.h"
#include "base/standard.h"
#include "video/brightness.h"
#include "video/chroma.h"
#include "video/field_lines.h"
#include "video/resampler.h"
#include "video/vector_lanes.h"
#include "video/vector_unit.h"

namespace {

// NTSC-M's line: 63.5556 µs, blanking from 1.5 µs before 0H to 9.4 µs after it; the active
// line between, 52.6556 µs, spans 640 pixels in the middle of the 800 of a row.
constexpr double line_ns = ntsc_m.line_ns;
constexpr double active_start_ns = ntsc_m.active_start_ns;
constexpr double active_ns = ntsc_m.active_ns;
constexpr int32_t fitted_width = 640;
constexpr double pixel_ns = active_ns / fitted_width;
// The burst: 9 cycles of the subcarrier from 5.3 µs after 0H, 2.51 µs. Read where it is
// steady, clear of its rise and fall.
constexpr double burst_from_ns = 5600, burst_to_ns = 7500;
// In colour the levels follow the sync: it is 40 IRE below blanking, black lies 7.5 IRE above
// blanking and white 100 IRE, the burst is 20 IRE.
constexpr float sync_ire = static_cast<float>(ntsc_m.blanking_ire - ntsc_m.sync_ire),
                black_ire = static_cast<float>(ntsc_m.black_ire),
                white_ire = static_cast<float>(ntsc_m.white_ire),
                burst_ire = static_cast<float>(ntsc_m.burst_ire);
// B − Y and R − Y as the composite signal carries them (U = 0.493 (B − Y), V = 0.877 (R − Y)),
// and G − Y from them for the luma 0.299 R + 0.587 G + 0.114 B.
constexpr float u_scale = 0.493f, v_scale = 0.877f;
constexpr float g_from_r = 0.299f / 0.587f, g_from_b = 0.114f / 0.587f;
// A line's high run longer than two lines is no line of a picture: past that its samples are
// drawn plain.
constexpr double longest_processed_run_ns = 2 * line_ns;
// The cubic's four samples around each point, and one either side for rounding.
constexpr int32_t cubic_margin = 3;

// The levels of the colour picture on the sample scale, from the field's sync; Up and Down move
// its black as they move the grey picture's.
struct colour_levels {
    float black, per_span; // per_span: 1 / (white − black)
    float burst;
};

colour_levels levels_of_colour(const line_times &times, const field_levels &field) {
    const float ire = times.sync_amplitude / sync_ire;
    // As far as the keys moved the lock's black.
    const float moved = static_cast<float>(field.black_moved);
    return {times.blanking + black_ire * ire + moved, 1.0f / ((white_ire - black_ire) * ire),
            burst_ire * ire};
}

// The grey picture's levels the same way: black 7.5 IRE and white 100 IRE above the measured
// blanking, the sync being 40 IRE, both moved as far as the keys moved the lock's black; the
// lock's own where the field's sync was not measured.
grey_levels levels_of_grey(const line_times &times, const field_levels &field) {
    if (!(times.sync_amplitude > 0))
        return field.grey;
    const double ire = static_cast<double>(times.sync_amplitude) / sync_ire;
    const double base = static_cast<double>(times.blanking) + field.black_moved;
    const double black = std::round(base + black_ire * ire);
    const double white = std::round(base + white_ire * ire);
    if (!(black > INT32_MIN && white < INT32_MAX && white > black))
        return field.grey;
    return {static_cast<int32_t>(black), static_cast<int32_t>(white)};
}

// A share of full scale as the byte of a colour, rounded; through a signed integer, which the
// vector unit converts to.
inline int32_t byte_of(float share) {
    return static_cast<int32_t>(std::min(std::max(share * 255 + 0.5f, 0.0f), 255.0f));
}

#if defined(NTSCOPE_SSE2)
// byte_of on four shares at once: the same steps in the same order, so the same bytes.
inline __m128i bytes_of(__m128 share) {
    const __m128 rounded = _mm_add_ps(_mm_mul_ps(share, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(
        _mm_min_ps(_mm_max_ps(rounded, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}
#endif

#if defined(NTSCOPE_AVX2)
// The same eight at a time where the AVX2 paths are taken: the same steps in the same order, so
// the same bytes.
NTSCOPE_AVX2_CODE inline __m256i bytes_of_8(__m256 share) {
    const __m256 rounded =
        _mm256_add_ps(_mm256_mul_ps(share, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(rounded, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

NTSCOPE_AVX2_CODE inline __m256i pixels_of_8(__m256i r, __m256i g, __m256i b) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)),
                           b);
}

// The pixels of the first count / 8 * 8 points, as write_colour_pixels makes them: how many.
NTSCOPE_AVX2_CODE int32_t write_colour_pixels_avx2(float black, float per_span, const float *luma,
                                                   const float *u, const float *v, int32_t count,
                                                   Uint32 *out) {
    const __m256 blacks = _mm256_set1_ps(black), spans = _mm256_set1_ps(per_span);
    int32_t k = 0;
    if (!u || !v) {
        for (; k + 8 <= count; k += 8) {
            const __m256i g = bytes_of_8(
                _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(luma + k), blacks), spans));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), pixels_of_8(g, g, g));
        }
        return k;
    }
    const __m256 b_scales = _mm256_set1_ps(per_span / u_scale);
    const __m256 r_scales = _mm256_set1_ps(per_span / v_scale);
    const __m256 minus_g_from_r = _mm256_set1_ps(-g_from_r), g_from_bs = _mm256_set1_ps(g_from_b);
    for (; k + 8 <= count; k += 8) {
        const __m256 y = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(luma + k), blacks), spans);
        const __m256 b_y = _mm256_mul_ps(_mm256_loadu_ps(u + k), b_scales);
        const __m256 r_y = _mm256_mul_ps(_mm256_loadu_ps(v + k), r_scales);
        const __m256 g_y =
            _mm256_sub_ps(_mm256_mul_ps(minus_g_from_r, r_y), _mm256_mul_ps(g_from_bs, b_y));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                            pixels_of_8(bytes_of_8(_mm256_add_ps(y, r_y)),
                                        bytes_of_8(_mm256_add_ps(y, g_y)),
                                        bytes_of_8(_mm256_add_ps(y, b_y))));
    }
    return k;
}
#endif

// The pixels of count points of luma and colour difference signals (u and v null: grey).
void write_colour_pixels(const colour_levels &l, const float *luma, const float *u,
                         const float *v, int32_t count, Uint32 *out) {
    const float black = l.black, per_span = l.per_span;
    int32_t k = 0;
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        k = write_colour_pixels_avx2(black, per_span, luma, u, v, count, out);
#endif
    if (!u || !v) {
#if defined(NTSCOPE_SSE2)
        const __m128 blacks = _mm_set1_ps(black), spans = _mm_set1_ps(per_span);
        const int32_t sse2_count = sse2_paths_taken() ? count : 0;
        for (; k + 4 <= sse2_count; k += 4) {
            const __m128i g =
                bytes_of(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(luma + k), blacks), spans));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), pixels_of(g, g, g));
        }
#endif
        for (; k < count; ++k) {
            const int32_t g = byte_of((luma[k] - black) * per_span);
            out[k] = static_cast<Uint32>(g << 16 | g << 8 | g);
        }
        return;
    }
    const float b_scale = per_span / u_scale, r_scale = per_span / v_scale;
#if defined(NTSCOPE_SSE2)
    const __m128 blacks = _mm_set1_ps(black), spans = _mm_set1_ps(per_span);
    const __m128 b_scales = _mm_set1_ps(b_scale), r_scales = _mm_set1_ps(r_scale);
    const __m128 minus_g_from_r = _mm_set1_ps(-g_from_r), g_from_bs = _mm_set1_ps(g_from_b);
    const int32_t sse2_count = sse2_paths_taken() ? count : 0;
    for (; k + 4 <= sse2_count; k += 4) {
        const __m128 y = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(luma + k), blacks), spans);
        const __m128 b_y = _mm_mul_ps(_mm_loadu_ps(u + k), b_scales);
        const __m128 r_y = _mm_mul_ps(_mm_loadu_ps(v + k), r_scales);
        const __m128 g_y = _mm_sub_ps(_mm_mul_ps(minus_g_from_r, r_y), _mm_mul_ps(g_from_bs, b_y));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                         pixels_of(bytes_of(_mm_add_ps(y, r_y)), bytes_of(_mm_add_ps(y, g_y)),
                                   bytes_of(_mm_add_ps(y, b_y))));
    }
#endif
    for (; k < count; ++k) {
        const float y = (luma[k] - black) * per_span;
        const float b_y = u[k] * b_scale, r_y = v[k] * r_scale;
        const float g_y = -g_from_r * r_y - g_from_b * b_y;
        out[k] = static_cast<Uint32>(byte_of(y + r_y) << 16 | byte_of(y + g_y) << 8 | byte_of(y + b_y));
    }
}

// A flat run comes back from the filters a hair off its sample value; lifted by this share of a
// grey level it shows the grey of that value, as the decoder's picture does.
constexpr float flat_run_lift = 1.0f / 1024;
// The widest span of the levels whose scale a float holds well.
constexpr int64_t widest_float_span = 1 << 16;

#if defined(NTSCOPE_AVX2)
// Eight grey pixels of eight levels, the same steps as below: the grey's byte, in the lowest
// byte of its lane, copied to the two above it.
NTSCOPE_AVX2_CODE inline __m256i grey_pixels_of_8(const float *levels, __m256 scales,
                                                  __m256 offsets, __m256i spread) {
    const __m256 g = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(levels), scales), offsets);
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(g, _mm256_setzero_ps()),
                                         _mm256_set1_ps(255.0f));
    return _mm256_shuffle_epi8(_mm256_cvttps_epi32(clamped), spread);
}

// The grey pixels of the first count / 16 * 16 levels as the loops below make them, sixteen at
// a time: the same steps in the same order, so the same bytes. How many.
NTSCOPE_AVX2_CODE int32_t write_grey_pixels_avx2(float scale, float offset, Uint32 *out,
                                                 const float *levels, int32_t count) {
    const __m256 scales = _mm256_set1_ps(scale), offsets = _mm256_set1_ps(offset);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                            0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                            grey_pixels_of_8(levels + k, scales, offsets, spread));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k + 8),
                            grey_pixels_of_8(levels + k + 8, scales, offsets, spread));
    }
    return k;
}
#endif

} // namespace

// In the vector unit eight at a time, or sixteen where the AVX2 paths are taken.
void write_grey_pixels_of_filtered(grey_levels picture_levels, Uint32 *out, const float *levels,
                                   int32_t count) {
    const int64_t span = int64_t{picture_levels.white} - picture_levels.black;
    if (span <= 0 || span >= widest_float_span) {
        write_grey_pixels_of_levels_for(picture_levels, out, levels, count);
        return;
    }
    const float scale = 256.0f / static_cast<float>(span);
    const float offset = flat_run_lift - static_cast<float>(picture_levels.black) * scale;
    int32_t k = 0;
#if defined(NTSCOPE_AVX2)
    if (avx2_paths_taken())
        k = write_grey_pixels_avx2(scale, offset, out, levels, count);
#endif
#if defined(NTSCOPE_SSE2)
    const __m128 scales = _mm_set1_ps(scale), offsets = _mm_set1_ps(offset);
    const __m128 zero = _mm_setzero_ps(), white = _mm_set1_ps(255.0f);
    const auto grey = [&](const float *at) {
        const __m128 g = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(at), scales), offsets);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(g, zero), white));
    };
    const int32_t sse2_count = sse2_paths_taken() ? count : 0;
    for (; k + 8 <= sse2_count; k += 8) {
        // g in 16-bit lanes, then g | g << 8 beside g: the three bytes of each pixel.
        const __m128i g = _mm_packs_epi32(grey(levels + k), grey(levels + k + 4));
        const __m128i doubled = _mm_or_si128(g, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_unpacklo_epi16(doubled, g));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k + 4), _mm_unpackhi_epi16(doubled, g));
    }
#endif
    for (; k < count; ++k) {
        float g = levels[k] * scale + offset;
        g = g > 0 ? g : 0; // a level that is no number shows black
        g = g < 255 ? g : 255;
        out[k] = static_cast<Uint32>(static_cast<int32_t>(g)) * 0x010101u;
    }
}

namespace {

// The samples of from..to − 1 as the chroma mode (trap or colour) makes them, into work.luma
// (and u, v): false when they are grey. The line's 0H is at sample zero_h, its times are the
// standard's times line_scale. In keep the fitted picture resamples the samples as they are,
// and the samples picture is the lock's own.
bool process_segment(work_rows &work, chroma_mode chroma, const int16_t *samples,
                     int32_t sample_count, int32_t from, int32_t to, double zero_h,
                     double line_scale, int32_t interval_ns, const colour_levels &levels) {
    float *luma = work.luma.data();
    if (chroma == chroma_mode::trap) {
        trap_line(samples, sample_count, from, to, luma);
        return false;
    }
    const double sample = interval_ns / line_scale; // in the standard's nanoseconds
    const int32_t burst_from = static_cast<int32_t>(std::ceil(zero_h + burst_from_ns / sample));
    const int32_t burst_to = static_cast<int32_t>(std::floor(zero_h + burst_to_ns / sample));
    return colour_line(samples, sample_count, from, to, burst_from, burst_to, levels.burst, luma,
                       work.u.data(), work.v.data());
}

// How much longer than the standard's the row's line is, as the spacing of the lines' 0Hs
// measured it: every time after 0H scales by it.
double line_scale_of(const line_times &times, int32_t row, int32_t interval_ns) {
    const double scale = times.line_samples[row] * interval_ns / line_ns;
    return std::isfinite(scale) && scale > 0.5 && scale < 2 ? scale : 1.0;
}

// Plain grey pairs of count samples from pixel `start` on, those outside the surface's memory
// left out.
void draw_plain_run(const grey_table &greys, Uint32 *pixels, int64_t pixel_count, int64_t start,
                    const int16_t *run, int32_t count) {
    if (count <= 0)
        return;
    if (start >= 0 && start + 2 * int64_t{count} <= pixel_count) {
        write_grey_pairs_with(greys, pixels + start, run, count);
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        const int64_t at = start + 2 * int64_t{k};
        if (at >= pixel_count)
            return;
        const Uint32 p = grey_pixel_for(greys.levels, run[k]);
        if (at >= 0)
            pixels[at] = p;
        if (at + 1 >= 0 && at + 1 < pixel_count)
            pixels[at + 1] = p;
    }
}

// A row as the decoder lays it out, from the processed samples: the k-th sample of the line's
// high run at columns 2 (x_offset + k + 1) and the next, through the surface's memory. Only
// the samples that land on the row itself are processed; those that run on past its end (a
// fine interval's line is longer than the window) are drawn plain, as the decoder draws them,
// mostly for the next row to draw over.
void draw_samples_row(picture_state &p, chroma_mode chroma, Uint32 *pixels, int64_t pixel_count,
                      int64_t pixels_per_row, int32_t width, int32_t row, int32_t rows,
                      const int16_t *samples, int32_t sample_count, int32_t interval_ns,
                      const colour_levels &levels) {
    work_rows &work = p.work;
    const located_lines &lines = p.lines;
    const int64_t x_offset = lines.x_offset[row];
    if (x_offset >= width)
        return;
    int32_t from = static_cast<int32_t>(lines.run_start[row]);
    const int32_t end = static_cast<int32_t>(lines.run_end[row]);
    int64_t start = row * pixels_per_row + 2 * (x_offset + 1);
    int64_t on_row = std::max<int64_t>(((row + 1) * pixels_per_row - start + 1) / 2, 0);
    if (lines.within_rows) {
        // The samples whose pixel pairs lie whole on the row, and nothing past it.
        const int64_t before_row = std::max<int64_t>(0, -(x_offset + 1));
        from += static_cast<int32_t>(std::min<int64_t>(before_row, std::max(end - from, 0)));
        start += 2 * before_row;
        on_row = std::max<int64_t>(width / 2 - x_offset - 1 - before_row, 0);
    }
    const int32_t longest = static_cast<int32_t>(longest_processed_run_ns / interval_ns) + 1;
    const int64_t processed =
        std::min<int64_t>({end - from, on_row, longest, static_cast<int64_t>(work.luma.size())});
    const int32_t to = from + static_cast<int32_t>(processed);
    const bool coloured =
        process_segment(work, chroma, samples, sample_count, from, to, p.times.zero_h[row],
                        line_scale_of(p.times, row, interval_ns), interval_ns, levels);
    Uint32 *values = work.row_pixels.data();
    if (chroma == chroma_mode::colour)
        write_colour_pixels(levels, work.luma.data(), coloured ? work.u.data() : nullptr,
                            coloured ? work.v.data() : nullptr, to - from, values);
    else
        write_grey_pixels_of_filtered(p.grey, values, work.luma.data(), to - from);
    const int32_t count = to - from;
    if (start >= 0 && start + 2 * int64_t{count} <= pixel_count) {
        Uint32 *out = pixels + start;
        for (int32_t k = 0; k < count; ++k)
            out[2 * k] = out[2 * k + 1] = values[k];
    } else {
        for (int32_t k = 0; k < count; ++k) {
            const int64_t at = start + 2 * int64_t{k};
            if (at >= 0 && at < pixel_count)
                pixels[at] = values[k];
            if (at + 1 >= 0 && at + 1 < pixel_count)
                pixels[at + 1] = values[k];
        }
    }
    if (lines.within_rows)
        return;
    // The pairs that the next row draws over are left out.
    const int64_t tail = start + 2 * int64_t{to - from}, tail_count = end - to;
    int64_t before = tail_count, after = tail_count;
    if (row + 1 < rows && lines.run_end[row + 1] > lines.run_start[row + 1] &&
        lines.x_offset[row + 1] < width) {
        const int64_t next = (row + 1) * pixels_per_row + 2 * (lines.x_offset[row + 1] + 1);
        const int64_t next_end = next + 2 * int64_t{lines.run_end[row + 1] - lines.run_start[row + 1]};
        // Pair k lies at tail + 2k: drawn where it starts before the next row or reaches past it.
        before = std::clamp<int64_t>(next - tail + 1, 0, 2 * tail_count) / 2;
        after = std::clamp<int64_t>(next_end - tail, 0, 2 * tail_count) / 2;
        after = std::max(after, before);
    }
    // The table of every value's pixel only where a plain run is drawn: the levels move from
    // field to field, and 65,536 pixels cost more than most fields' plain runs.
    if (before > 0 || tail_count > after)
        prepare_grey_table(&p.greys, p.grey);
    draw_plain_run(p.greys, pixels, pixel_count, tail, samples + to, static_cast<int32_t>(before));
    draw_plain_run(p.greys, pixels, pixel_count, tail + 2 * after, samples + to + after,
                   static_cast<int32_t>(tail_count - after));
}

// A row fitted to the window: pixel x shows the line at 0H + 9.4 µs + (x − 80 − shift + ½) of
// the 640ths of the active line.
void draw_fitted_row(picture_state &p, chroma_mode chroma, Uint32 *row_pixels, int32_t width,
                     int32_t row, int32_t shift, const int16_t *samples, int32_t sample_count,
                     int32_t interval_ns, const colour_levels &levels) {
    work_rows &work = p.work;
    const double zero_h = p.times.zero_h[row];
    const double scale = line_scale_of(p.times, row, interval_ns);
    const double sample = interval_ns / scale; // in the standard's nanoseconds
    const double step = pixel_ns / sample;
    const double left = (width - fitted_width) / 2.0 + shift;
    const double first = zero_h + (active_start_ns + (0.5 - left) * pixel_ns) / sample;
    const double last = first + step * (width - 1);
    if (!std::isfinite(first) || !std::isfinite(last))
        return;
    double from_d = std::floor(first) - cubic_margin, to_d = std::floor(last) + cubic_margin + 1;
    if (chroma == chroma_mode::colour) {
        from_d = std::min(from_d, std::floor(zero_h + burst_from_ns / sample) - 1);
        to_d = std::max(to_d, std::ceil(zero_h + burst_to_ns / sample) + 1);
    }
    // Far outside the block every sample is its end one: clamped to within a row of it.
    const double margin = static_cast<double>(work.luma.size());
    from_d = std::clamp(from_d, -margin, static_cast<double>(sample_count) + margin);
    to_d = std::clamp(to_d, from_d + 1, from_d + static_cast<double>(work.luma.size()));
    const int32_t from = static_cast<int32_t>(from_d), to = static_cast<int32_t>(to_d);
    const int32_t length = to - from;
    float *values = work.row_luma.data();
    if (chroma == chroma_mode::keep) {
        // The samples as they are, taken in place where the block holds them all.
        const int16_t *segment = samples + from;
        if (from < 0 || to > sample_count) {
            for (int32_t k = 0; k < length; ++k)
                work.plain[static_cast<size_t>(k)] = samples[std::clamp(from + k, 0, sample_count - 1)];
            segment = work.plain.data();
        }
        resample_samples(segment, length, first - from, step, width, values);
        write_grey_pixels_of_filtered(p.grey, row_pixels, values, width);
        return;
    }
    const bool coloured = process_segment(work, chroma, samples, sample_count, from, to, zero_h,
                                          scale, interval_ns, levels);
    resample_line(work.luma.data(), length, first - from, step, width, values);
    if (chroma != chroma_mode::colour) {
        write_grey_pixels_of_filtered(p.grey, row_pixels, values, width);
        return;
    }
    if (!coloured) {
        write_colour_pixels(levels, values, nullptr, nullptr, width, row_pixels);
        return;
    }
    resample_lines_nearest(work.u.data(), work.v.data(), length, first - from, step, width,
                           work.row_u.data(), work.row_v.data());
    write_colour_pixels(levels, values, work.row_u.data(), work.row_v.data(), width, row_pixels);
}

// How many samples a row's processing may need at this interval.
int32_t longest_segment(int32_t width, int32_t interval_ns) {
    const double fitted = (width + 2.0 * fitted_width) * pixel_ns / interval_ns;
    const double run = longest_processed_run_ns / interval_ns;
    return static_cast<int32_t>(std::max(fitted, run)) + 4 * cubic_margin + 8;
}

} // namespace

namespace {

// The chroma mode the interval allows: colour only where the samples carry it, said once.
chroma_mode chroma_at(picture_state *p, int32_t interval_ns) {
    chroma_mode chroma = p->chroma;
    if (chroma == chroma_mode::colour && !interval_carries_colour(interval_ns)) {
        if (!p->colour_refused_told) {
            p->colour_refused_told = true;
            clear_progress(stderr);
            std::fprintf(stderr,
                         "Colour needs a sample interval of 100 ns or less (the subcarrier, "
                         "3.58 MHz, with its colour 1.3 MHz either side, below half the sampling "
                         "rate): at %d ns the picture is grey, with the subcarrier trapped out\n",
                         interval_ns);
        }
        chroma = chroma_mode::trap;
    }
    return chroma;
}

} // namespace

bool is_lock_picture(const picture_state &p) {
    return p.mode == picture_mode::samples && p.chroma == chroma_mode::keep;
}

chroma_mode picture_chroma(picture_state *p, int32_t interval_ns) {
    return chroma_at(p, std::max(interval_ns, 1));
}

bool picture_doubles_lines(const picture_state &p) { return p.doubled; }

bool draw_located_field(picture_state *p, SDL_Surface *surface, const located_lines &located,
                        const field_levels &levels_of_field, const int16_t *samples,
                        int32_t sample_count, int64_t first, int32_t options,
                        int32_t interval_ns) {
    if (is_lock_picture(*p))
        return true; // the lock draws its own picture as it goes
    interval_ns = std::max(interval_ns, 1);
    chroma_mode chroma = chroma_at(p, interval_ns);
    if (SDL_LockSurface(surface) < 0)
        return false;
    lines_from(located, first, &p->lines);
    // A non-interlaced source's field is a whole picture: in fit it fills both rows of its lines.
    p->doubled = p->mode == picture_mode::fit && located.progressive;
    work_rows &work = p->work;
    const int32_t width = surface->w;
    const int32_t segment = longest_segment(width, interval_ns);
    if (work.luma.size() < static_cast<size_t>(segment)) {
        work.luma.resize(static_cast<size_t>(segment));
        work.u.resize(static_cast<size_t>(segment));
        work.v.resize(static_cast<size_t>(segment));
        work.plain.resize(static_cast<size_t>(segment));
    }
    if (work.row_luma.size() < static_cast<size_t>(width)) {
        work.row_luma.resize(static_cast<size_t>(width));
        work.row_u.resize(static_cast<size_t>(width));
        work.row_v.resize(static_cast<size_t>(width));
    }
    if (work.row_pixels.size() < static_cast<size_t>(segment))
        work.row_pixels.resize(static_cast<size_t>(segment));
    if (chroma != chroma_mode::keep)
        prepare_chroma(interval_ns, segment);
    // The samples picture places each line where the lock did: only colour, whose burst lies a
    // time after 0H, needs the lines' 0Hs.
    if (p->mode == picture_mode::samples && chroma != chroma_mode::colour)
        measure_field_levels(samples, sample_count, interval_ns, p->lines, &p->times);
    else
        time_lines(samples, sample_count, interval_ns, p->lines, &p->times);
    p->grey = levels_of_grey(p->times, levels_of_field);
    if (chroma == chroma_mode::colour && !(p->times.sync_amplitude > 0))
        chroma = chroma_mode::trap; // no sync to take the colour's levels from
    const colour_levels levels = chroma == chroma_mode::colour
                                     ? levels_of_colour(p->times, levels_of_field)
                                     : colour_levels{0, 0, 0};

    Uint32 *const pixels = static_cast<Uint32 *>(surface->pixels);
    const int64_t pixels_per_row = surface->pitch / 4;
    const int64_t pixel_count = pixels_per_row * surface->h;
    const int32_t rows = std::min(p->times.rows, surface->h);
    const int32_t shift = std::clamp(options, -width, width);
    for (int32_t r = 0; r < rows; ++r) {
        if (p->lines.run_end[r] <= p->lines.run_start[r])
            continue; // a line the lock did not place
        if (p->mode == picture_mode::fit)
            draw_fitted_row(*p, chroma, pixels + r * pixels_per_row, width, r, shift, samples,
                            sample_count, interval_ns, levels);
        else
            draw_samples_row(*p, chroma, pixels, pixel_count, pixels_per_row, width, r, rows,
                             samples, sample_count, interval_ns, levels);
    }
    SDL_UnlockSurface(surface);
    return true;
}
