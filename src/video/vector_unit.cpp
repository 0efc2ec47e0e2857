/*
 * Settles at start-up how wide the vector loops may go, from build and processor.
 */
#include "video/vector_unit.h"

#include <algorithm>

vector_paths widest_vector_paths() {
#if defined(NTSCOPE_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return vector_paths::avx2;
    return vector_paths::sse2;
#elif defined(NTSCOPE_SSE2)
    return vector_paths::sse2;
#else
    return vector_paths::portable;
#endif
}

// Asked once, when the program starts.
vector_paths vector_paths_taken = widest_vector_paths();

// Capped by the processor's widest, not the paths in force, so a later call can widen them again.
void force_vector_paths(vector_paths widest) {
    vector_paths_taken = std::min(widest, widest_vector_paths());
}
