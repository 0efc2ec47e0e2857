/*
 * Turns a record of lost values into one line of text, reads that line back, and words the record
 * for people. The placeholder and the final line are both padded to line_room characters, so
 * either can stand in the other's place without changing the length. The writing and reading sides
 * agree only through line_start and the "LOST before SAMPLE" form of place(), so a change to the
 * wording has to be made in the parser's patterns too. Nothing is kept between calls.
 */
#include "files/capture_gaps.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *line_start = "values lost: ";
constexpr const char *line_unknown = "values lost: not known, the recording did not end";
// Room for the line: about 30 places.
constexpr size_t line_room = 960;
// Places beyond those the line holds are said in its total only.
constexpr size_t said_places = 20;

std::string place(const capture_gap &gap) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 " before %" PRId64, gap.lost, gap.at);
    return text;
}

} // namespace

std::string gaps_line_reserved() {
    std::string line = line_unknown;
    line.resize(line_room, ' ');
    return line;
}

std::string gaps_line(const capture_gaps &gaps) {
    char head[96];
    if (gaps.count == 0)
        std::snprintf(head, sizeof head, "%snone", line_start);
    else
        std::snprintf(head, sizeof head, "%s%" PRId64 " in %" PRId64 " gaps:", line_start,
                      gaps.lost, gaps.count);
    std::string line = head;
    // Each place "LOST before SAMPLE"; a tail says how many the line had no room for.
    constexpr size_t tail_room = 40;
    size_t listed = 0;
    for (const capture_gap &gap : gaps.places) {
        const std::string next = " " + place(gap) + ",";
        // Room for the tail is held back even if none follows, so the resize at the end only pads
        // and never cuts text.
        if (line.size() + next.size() + tail_room > line_room)
            break;
        line += next;
        ++listed;
    }
    if (listed > 0)
        line.pop_back(); // the last comma
    // Measured against count, not places.size(), so gaps that were never stored as places are
    // included: 50 gaps with 30 listed give "; 20 more".
    if (static_cast<int64_t>(listed) < gaps.count) {
        char tail[tail_room];
        std::snprintf(tail, sizeof tail, "; %" PRId64 " more",
                      gaps.count - static_cast<int64_t>(listed));
        line += tail;
    }
    line.resize(line_room, '\0');
    return line;
}

void read_gaps_line(const char *comment, capture_gaps *gaps) {
    *gaps = capture_gaps();
    // The newline is part of the search, so the text counts only at the start of a line after the
    // first.
    const char *line = comment ? std::strstr(comment, "\nvalues lost: ") : nullptr;
    if (!line || std::strncmp(line + 1, line_unknown, std::strlen(line_unknown)) == 0)
        return;
    const char *at = line + 1 + std::strlen(line_start);
    if (std::strncmp(at, "none", 4) == 0) {
        gaps->known = true;
        return;
    }
    long long lost = 0, count = 0;
    int used = 0;
    // %n does not add to sscanf's result, so 2 means both numbers were read.
    if (std::sscanf(at, "%lld in %lld gaps:%n", &lost, &count, &used) != 2 || lost < 0 ||
        count < 0)
        return;
    gaps->known = true;
    gaps->lost = lost;
    gaps->count = count;
    at += used;
    long long gap_lost = 0, gap_at = 0;
    // A comma leads to the next place; the tail's semicolon or the end of the text stops the loop.
    while (std::sscanf(at, " %lld before %lld%n", &gap_lost, &gap_at, &used) == 2 &&
           gap_lost >= 0 && gap_at >= 0) {
        gaps->places.push_back({gap_at, gap_lost});
        at += used;
        if (*at != ',')
            break;
        ++at;
    }
}

std::string gaps_said(const capture_gaps &gaps, uint32_t interval_ns) {
    char text[160];
    std::snprintf(text, sizeof text, "%" PRId64 " values were lost in %" PRId64 " gap%s",
                  gaps.lost, gaps.count, gaps.count == 1 ? "" : "s");
    std::string said = text;
    const size_t shown = std::min(gaps.places.size(), said_places);
    for (size_t i = 0; i < shown; ++i) {
        const capture_gap &gap = gaps.places[i];
        // For example, sample 2000000 at an interval of 50 ns is said as 0.100000 s.
        std::snprintf(text, sizeof text, "%s%" PRId64 " at %.6f s (before sample %" PRId64 ")",
                      i == 0 ? ": " : ", ", gap.lost, gap.at * (interval_ns * 1e-9), gap.at);
        said += text;
    }
    if (static_cast<int64_t>(shown) < gaps.count) {
        std::snprintf(text, sizeof text, ", and %" PRId64 " more",
                      gaps.count - static_cast<int64_t>(shown));
        said += text;
    }
    return said;
}
