#include "pipeline/last_fields.h"

#include <algorithm>
#include <vector>

#include "video/brightness.h"
#include "video/display.h"

namespace {

// Fields waiting beyond this many are drawn, whatever comes after them: a run of field ends
// that are not whole fields, or all of one parity, keeps the queue short all the same.
constexpr int32_t most_waiting = 8;

// The k-th field waiting, from the oldest.
const pending_field &waiting(const last_fields &last, int32_t k) {
    const int32_t entries = static_cast<int32_t>(last.queue.size());
    return last.queue[static_cast<size_t>((last.oldest + k) % entries)];
}

bool row_drawn(const pending_field &f, int32_t r, int64_t width) {
    return f.run_end[r] > f.run_start[r] && f.x_offset[r] < width;
}

pixel_span row_pixels(const pending_field &f, int32_t r, int64_t pixels_per_row) {
    const int64_t from = r * pixels_per_row + 2 * (f.x_offset[r] + 1);
    return {from, from + 2 * (f.run_end[r] - f.run_start[r])};
}

// The pixels the field draws on into *merged, in order, those that touch merged.
void cover_of(const pending_field &f, const SDL_Surface &s, std::vector<pixel_span> *spans,
              std::vector<pixel_span> *merged) {
    spans->clear();
    for (int32_t r = 0; r < f.rows; ++r)
        if (row_drawn(f, r, s.w))
            spans->push_back(row_pixels(f, r, s.pitch / 4));
    const auto earlier = [](const pixel_span &a, const pixel_span &b) { return a.from < b.from; };
    // Rows follow one another in memory: only odd offsets put them out of order.
    if (!std::is_sorted(spans->begin(), spans->end(), earlier))
        std::sort(spans->begin(), spans->end(), earlier);
    merged->clear();
    for (const pixel_span &p : *spans) {
        if (!merged->empty() && p.from <= merged->back().to)
            merged->back().to = std::max(merged->back().to, p.to);
        else
            merged->push_back(p);
    }
}

// Pixels [from, to) of a row whose pixels begin at span_from and its samples at the ring's
// position run_start, two a sample, those outside the surface's memory left out.
void draw_pairs(last_fields *last, Uint32 *pixels, int64_t pixel_count, const sample_ring &ring,
                int64_t run_start, int64_t span_from, int64_t from, int64_t to) {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, pixel_count);
    if (to <= from)
        return;
    // Pixel pairs begin at even distances from the run's first pixel.
    const int64_t first_pair = (from - span_from) / 2, pairs = (to - from + 1) / 2;
    last->run.resize(static_cast<size_t>(pairs));
    copy_ring_samples(ring, run_start + first_pair, run_start + first_pair + pairs,
                      last->run.data());
    write_grey_pairs(pixels + from, last->run.data(), static_cast<int32_t>(pairs));
}

// Draws the field's rows, where `next` is not null leaving out the pixels it covers.
void draw_field(last_fields *last, const pending_field &f, const pending_field *next,
                const sample_ring &ring) {
    SDL_Surface *s = last->field_image;
    std::vector<pixel_span> &cover = last->cover;
    cover.clear();
    if (next)
        cover_of(*next, *s, &last->spans, &cover);
    prepare_grey_pixels();
    SDL_LockSurface(s);
    Uint32 *pixels = static_cast<Uint32 *>(s->pixels);
    const int64_t pixels_per_row = s->pitch / 4, pixel_count = pixels_per_row * s->h;
    for (int32_t r = 0; r < f.rows; ++r) {
        if (!row_drawn(f, r, s->w))
            continue;
        const pixel_span span = row_pixels(f, r, pixels_per_row);
        int64_t at = span.from;
        auto c = std::lower_bound(cover.begin(), cover.end(), at,
                                  [](const pixel_span &p, int64_t x) { return p.to <= x; });
        for (; at < span.to && c != cover.end() && c->from < span.to; ++c) {
            draw_pairs(last, pixels, pixel_count, ring, f.run_start[r], span.from, at, c->from);
            at = std::max(at, c->to);
        }
        draw_pairs(last, pixels, pixel_count, ring, f.run_start[r], span.from, at, span.to);
    }
    SDL_UnlockSurface(s);
}

// Whether a field waiting after the oldest is woven over every row the oldest is woven onto.
bool oldest_woven_over(const last_fields &last) {
    bool even = false, odd = false;
    for (int32_t k = 1; k < last.pending; ++k) {
        const int32_t w = waiting(last, k).woven_parity;
        even = even || w == 0 || w == woven_on_both_rows;
        odd = odd || w == 1 || w == woven_on_both_rows;
    }
    switch (waiting(last, 0).woven_parity) {
    case 0:
        return even;
    case 1:
        return odd;
    case woven_on_both_rows:
        return even && odd;
    default:
        return true;
    }
}

// The oldest field waiting is drawn, leaving out what the next covers unless no later field is
// woven over it so far, and then woven.
void settle_oldest(last_fields *last, const sample_ring &ring) {
    const pending_field &f = waiting(*last, 0);
    const bool woven = f.woven_parity >= 0 && !oldest_woven_over(*last);
    draw_field(last, f, !woven && last->pending > 1 ? &waiting(*last, 1) : nullptr, ring);
    if (woven && f.woven_parity == woven_on_both_rows)
        weave_field_on_both_rows(last->picture, last->field_image);
    else if (woven)
        weave_field(last->picture, last->field_image, f.woven_parity);
    last->oldest = (last->oldest + 1) % static_cast<int32_t>(last->queue.size());
    --last->pending;
}

// Whether the oldest field waiting can be drawn as its successors allow already.
bool oldest_settles(const last_fields &last) {
    return last.pending >= 2 && oldest_woven_over(last);
}

} // namespace

void start_last_fields(last_fields *last, SDL_Surface *field_image, SDL_Surface *picture) {
    last->on = true;
    last->field_image = field_image;
    last->picture = picture;
    last->pending = 0;
    last->oldest = 0;
    last->queue.resize(static_cast<size_t>(most_waiting + 1));
}

int32_t exact_rows_drawn(int32_t lines_counted) {
    // A cut field counted its last line when it reached the field image's height.
    return lines_counted >= most_field_rows ? most_field_rows : lines_counted + 1;
}

void add_last_field(last_fields *last, const located_lines &lines, int32_t rows_drawn,
                    int64_t end, int64_t origin, int32_t woven_parity, const sample_ring &ring) {
    pending_field &f = last->queue[static_cast<size_t>(
        (last->oldest + last->pending++) % static_cast<int32_t>(last->queue.size()))];
    f.rows = std::clamp(rows_drawn, 0, most_field_rows);
    f.woven_parity = woven_parity;
    f.first = end + origin;
    for (int32_t r = 0; r < f.rows; ++r) {
        f.run_start[r] = lines.run_start[r] + origin;
        f.run_end[r] = (r == f.rows - 1 ? end : lines.run_end[r]) + origin;
        f.x_offset[r] = lines.x_offset[r];
        if (row_drawn(f, r, last->field_image->w))
            f.first = std::min(f.first, f.run_start[r]);
    }
    while (oldest_settles(*last) || last->pending > most_waiting)
        settle_oldest(last, ring);
}

bool make_room_for_values(last_fields *last, const sample_ring &ring, int64_t count,
                          const stream_decoder &decoder, const located_lines &lines,
                          int64_t origin) {
    const int64_t oldest_kept = ring.end + count - ring_size(ring);
    while (last->pending > 0 && waiting(*last, 0).first < oldest_kept)
        settle_oldest(last, ring);
    const exact_lock &lock = decoder.lock;
    if (lock.state != drawing_lines)
        return true;
    // The field under way: its rows so far, the last to the latest sample when it is high.
    const int32_t rows = std::min(lock.line_count + (decoder.high ? 1 : 0), most_field_rows);
    const int64_t end = decoder.high || rows == 0 ? decoder.position : lines.run_end[rows - 1];
    const int64_t position = decoder.position;
    int64_t first = position + origin;
    for (int32_t r = 0; r < rows; ++r)
        if (lines.x_offset[r] < last->field_image->w)
            first = std::min(first, lines.run_start[r] + origin);
    if (first >= oldest_kept)
        return true;
    while (last->pending > 0)
        settle_oldest(last, ring);
    add_last_field(last, lines, rows, end, origin, -1, ring);
    while (last->pending > 0)
        settle_oldest(last, ring);
    last->on = false;
    return false;
}

void finish_last_fields(last_fields *last, const sample_ring &ring) {
    while (last->pending > 0)
        settle_oldest(last, ring);
}
