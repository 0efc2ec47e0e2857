/*
 * Keeps a stream's recent samples in a power-of-two buffer, where masking a position gives its
 * slot and newer samples overwrite the oldest.
 */
#include "video/sample_ring.h"

#include <cstring>

void start_sample_ring(sample_ring *ring, int64_t least) {
    int64_t size = 1;
    while (size < least)
        size *= 2;
    // Kept memory still holds old values; only end marks the ring empty.
    if (static_cast<int64_t>(ring->samples.size()) != size)
        ring->samples.assign(static_cast<size_t>(size), 0);
    ring->mask = size - 1;
    ring->end = 0;
}

void put_samples(sample_ring *ring, int64_t at, const int16_t *samples, int32_t count) {
    const int64_t size = ring_size(*ring);
    // With size 8, five samples at position 6 fill slots 6–7, then 0–2.
    for (int32_t done = 0; done < count;) {
        const int64_t from = (at + done) & ring->mask;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, size - from));
        std::memcpy(ring->samples.data() + from, samples + done, sizeof(int16_t) * static_cast<size_t>(n));
        done += n;
    }
    // Rewriting earlier positions must not pull end back.
    ring->end = std::max(ring->end, at + count);
}

void copy_ring_samples(const sample_ring &ring, int64_t from, int64_t to, int16_t *out) {
    for_ring_pieces(ring, from, to, [&](const int16_t *p, int32_t n) {
        std::memcpy(out, p, sizeof(int16_t) * static_cast<size_t>(n));
        out += n;
    });
}
