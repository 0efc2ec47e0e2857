#include "video/field_pictures.h"

#include <algorithm>

#include "base/standard.h"
#include "video/picture.h"

namespace {

// NTSC-M's line, 63.5556 µs. A field's lines from its vertical interval to the next are 262.5;
// the samples taken reach 22.5 lines further back, so that the lock sees ordinary lines (and,
// the tolerant one, line syncs to place the broad pulses against) before the interval, and 2
// lines past the end, where the tolerant lock's low-pass and merging of short runs reach.
constexpr double line_ns = ntsc_m.line_ns;
constexpr double lines_before_end = 285, lines_after_end = 2;

} // namespace

void start_stream_history(stream_history *history, int32_t interval_ns, int32_t chunk_samples) {
    history->interval_ns = std::max(interval_ns, 1);
    history->field_span = static_cast<int32_t>(
        std::min((lines_before_end + lines_after_end) * line_ns / history->interval_ns, 1e8));
    history->ring.assign(static_cast<size_t>(history->field_span) + static_cast<size_t>(chunk_samples), 0);
    history->kept = 0;
    tolerant_start(&history->lock, history->interval_ns);
}

void keep_samples(stream_history *history, const int16_t *samples, int32_t count) {
    const int64_t size = static_cast<int64_t>(history->ring.size());
    for (int32_t k = 0; k < count;) {
        const int64_t at = (history->kept + k) % size;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - k, size - at));
        std::copy(samples + k, samples + k + n, history->ring.begin() + at);
        k += n;
    }
    history->kept += count;
}

bool redraw_field(stream_history *history, SDL_Surface *surface, int64_t at, int32_t parity,
                  int32_t options, bool tolerant) {
    const int64_t size = static_cast<int64_t>(history->ring.size());
    const int64_t after = static_cast<int64_t>(lines_after_end * line_ns / history->interval_ns);
    const int64_t to = std::min(at + 1 + after, history->kept);
    const int64_t from = std::max({to - history->field_span, history->kept - size, int64_t{0}});
    if (to <= from)
        return false;
    history->segment.resize(static_cast<size_t>(to - from));
    for (int64_t n = from; n < to; ++n)
        history->segment[static_cast<size_t>(n - from)] = history->ring[static_cast<size_t>(n % size)];
    const int32_t count = static_cast<int32_t>(to - from);
    const int32_t found =
        tolerant ? decode_picture_tolerant(&history->lock, surface, history->segment.data(), count,
                                           options, history->interval_ns)
                 : decode_picture(surface, history->segment.data(), count, options,
                                  history->interval_ns);
    return found == parity;
}
