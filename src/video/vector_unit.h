// The x86-64 vector unit, SSE2, which every such processor has, serves the hottest loops of the
// decoder. Each use has a portable path beside it with the same results; a build with
// NTSCOPE_PORTABLE_ONLY defined takes those everywhere, and the tests run in both.
#ifndef NTSCOPE_VIDEO_VECTOR_UNIT_H
#define NTSCOPE_VIDEO_VECTOR_UNIT_H

#if defined(__SSE2__) && !defined(NTSCOPE_PORTABLE_ONLY)
#define NTSCOPE_SSE2 1
#include <emmintrin.h>
#endif

#endif
