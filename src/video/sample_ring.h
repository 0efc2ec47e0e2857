// The recent samples of a stream, by their position in it: sample n at n modulo the ring's size,
// a power of two. The one ring that every part keeping a stream's past uses.
#ifndef NTSCOPE_VIDEO_SAMPLE_RING_H
#define NTSCOPE_VIDEO_SAMPLE_RING_H

#include <stdint.h>

#include <algorithm>
#include <vector>

struct sample_ring {
    std::vector<int16_t> samples; // sample n at n & mask
    int64_t mask = 0;
    int64_t end = 0; // one past the latest position written
};

// A ring of at least `least` samples (a power of two), empty, its positions from 0. A ring of
// that size already keeps its memory.
void start_sample_ring(sample_ring *ring, int64_t least);

inline int64_t ring_size(const sample_ring &ring) { return ring.mask + 1; }

// The oldest position the ring still holds.
inline int64_t ring_oldest(const sample_ring &ring) {
    return std::max<int64_t>(ring.end - ring_size(ring), 0);
}

inline int16_t ring_sample(const sample_ring &ring, int64_t n) { return ring.samples[n & ring.mask]; }

// Writes count samples (at most the ring's size) at positions `at` on; end moves past them when
// they reach beyond it.
void put_samples(sample_ring *ring, int64_t at, const int16_t *samples, int32_t count);

// Appends the samples at the end.
inline void append_samples(sample_ring *ring, const int16_t *samples, int32_t count) {
    put_samples(ring, ring->end, samples, count);
}

// The contiguous pieces of positions [from, to) in the ring's memory, in order: piece(pointer,
// count) for each.
template <typename Piece>
void for_ring_pieces(const sample_ring &ring, int64_t from, int64_t to, Piece piece) {
    const int64_t size = ring_size(ring);
    while (from < to) {
        const int64_t at = from & ring.mask;
        const int64_t n = std::min(to, from + (size - at)) - from;
        piece(ring.samples.data() + at, static_cast<int32_t>(n));
        from += n;
    }
}

// Positions [from, to) into out, in order.
void copy_ring_samples(const sample_ring &ring, int64_t from, int64_t to, int16_t *out);

#endif
