#include "video/field_pictures.h"

#include <algorithm>

#include "base/standard.h"

namespace {

// NTSC-M's line, 63.5556 µs. A field's lines from its vertical interval to the next are 262.5;
// the samples taken reach 22.5 lines further back, so that the lock sees ordinary lines (and,
// the tolerant one, line syncs to place the broad pulses against) before the interval, and 2
// lines past the end, where the tolerant lock's low-pass and merging of short runs reach.
constexpr double line_ns = ntsc_m.line_ns;
constexpr double lines_before_end = 285, lines_after_end = 2;
// A field's first line lies this many lines after its vertical interval begins, and the
// pictures need the lines before it: a field whose first line lies closer to the oldest sample
// kept is one the ring does not hold whole.
constexpr double lines_before_first_line = 10;

} // namespace

int32_t field_span_samples(int32_t interval_ns) {
    return static_cast<int32_t>(
        std::min((lines_before_end + lines_after_end) * line_ns / std::max(interval_ns, 1), 1e8));
}

bool draw_stream_field(picture_state *picture, SDL_Surface *surface, const sample_ring &ring,
                       int64_t origin, const locked_field &field, int32_t options,
                       int32_t interval_ns, std::vector<int16_t> *segment) {
    interval_ns = std::max(interval_ns, 1);
    // Until it is drawn, the field is the lock's own picture, on the rows of its parity.
    picture->doubled = false;
    const int64_t after = static_cast<int64_t>(lines_after_end * line_ns / interval_ns);
    const int64_t at = origin + field.at;
    const int64_t to = std::min(at + 1 + after, ring.end);
    const int64_t from =
        std::max({to - field_span_samples(interval_ns), ring_oldest(ring), origin});
    if (to <= from)
        return true;
    const located_lines &lines = *field.located;
    const int64_t before_first = static_cast<int64_t>(lines_before_first_line * line_ns / interval_ns);
    for (int32_t r = 0; r < lines.rows; ++r) {
        if (lines.run_end[r] <= lines.run_start[r])
            continue;
        if (origin + lines.sync_start[r] - before_first < from)
            return true;
        break;
    }
    segment->resize(static_cast<size_t>(to - from));
    copy_ring_samples(ring, from, to, segment->data());
    return draw_located_field(picture, surface, lines, field.levels, segment->data(),
                              static_cast<int32_t>(to - from), from - origin, options, interval_ns);
}
