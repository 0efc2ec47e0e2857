// The values a scope lost while a capture was recorded (its overview buffer ran over between two
// polls), as the capture's comment keeps them: a second line after the interval's, which
// readers of the first line alone pass over.
#ifndef NTSCOPE_FILES_CAPTURE_GAPS_H
#define NTSCOPE_FILES_CAPTURE_GAPS_H

#include <stdint.h>

#include <string>
#include <vector>

// `lost` values the scope took and never delivered, before the file's sample `at`.
struct capture_gap {
    int64_t at = 0;
    int64_t lost = 0;
};

// What the comment says of them.
struct capture_gaps {
    bool known = false; // false: the comment has no such line (an older capture, another
                        // writer's, or a recorder killed before it could say)
    int64_t lost = 0;   // every value lost, the places beyond those listed included
    int64_t count = 0;  // gaps, the same
    std::vector<capture_gap> places; // the first of them, as many as the comment holds
};

// The line a recording's comment holds until it ends, as long as every line it may be
// replaced with: what a recorder killed outright leaves.
std::string gaps_line_reserved();

// The line that takes its place at the end, NUL bytes after it (a comment is read up to the
// first): of exactly gaps_line_reserved()'s length, listing as many places as fit.
std::string gaps_line(const capture_gaps &gaps);

// Reads the line from a whole comment; gaps->known false when it has none.
void read_gaps_line(const char *comment, capture_gaps *gaps);

// For people: "12345 values were lost in 2 gaps: 5000 at 0.150000 s (before sample 1000000), …"
// with the seconds into the capture of the samples they precede.
std::string gaps_said(const capture_gaps &gaps, uint32_t interval_ns);

#endif
