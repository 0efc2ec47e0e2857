// The x86-64 vector unit serves the hottest loops of the decoder. Every processor of the kind has
// SSE2; some also have AVX2 with FMA, which a few loops use eight floats at a time. Each vector
// loop has a portable path beside it with the same results (the float loops' within rounding).
//
// Which paths exist is said here at compile time: NTSCOPE_SSE2 where the compiler targets SSE2
// and the build is not NTSCOPE_PORTABLE_ONLY, NTSCOPE_AVX2 where in addition the compiler can
// make AVX2 functions (spelt NTSCOPE_AVX2_CODE, or NTSCOPE_AVX2_FMA_CODE). Which of them are
// taken is said once at run time: AVX2 where the processor has it and FMA (asked once, at
// start), and no wider than what force_vector_paths allows, so that the tests can run the
// narrower loops over whole rows on a processor that would otherwise take the wider ones.
//
// The integer lanes of the two locks' slicers (the exact lock's end_of_run, the tolerant lock's
// slicer) follow the compile-time choice only: their portable code is tested by the
// NTSCOPE_PORTABLE_ONLY build.
#ifndef NTSCOPE_VIDEO_VECTOR_UNIT_H
#define NTSCOPE_VIDEO_VECTOR_UNIT_H

#if defined(__SSE2__) && !defined(NTSCOPE_PORTABLE_ONLY)
#define NTSCOPE_SSE2 1
#include <emmintrin.h>
#if defined(__GNUC__)
#define NTSCOPE_AVX2 1
#include <immintrin.h>
// A function of AVX2 code, called only where avx2_paths_taken(); with FMA, for the code that
// asks for its fused multiply-adds. FMA is kept out of the rest: the compiler would otherwise
// fuse their multiplies and adds, and their results would no longer be those of the narrower
// paths to the bit.
#define NTSCOPE_AVX2_CODE __attribute__((target("avx2")))
#define NTSCOPE_AVX2_FMA_CODE __attribute__((target("avx2,fma")))
#endif
#endif

// The vector paths, each wider one taking in the narrower.
enum class vector_paths { portable, sse2, avx2 };

// The widest paths this build and this processor have.
vector_paths widest_vector_paths();

// The paths taken from now on: the widest there are, but no wider than `widest`. For tests.
void force_vector_paths(vector_paths widest);

// The paths in force: set once at start, and changed only by force_vector_paths.
extern vector_paths vector_paths_taken;

inline bool sse2_paths_taken() {
#if defined(NTSCOPE_SSE2)
    return vector_paths_taken >= vector_paths::sse2;
#else
    return false;
#endif
}

inline bool avx2_paths_taken() {
#if defined(NTSCOPE_AVX2)
    return vector_paths_taken >= vector_paths::avx2;
#else
    return false;
#endif
}

#endif
