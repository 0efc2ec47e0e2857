#include "colourbars.h"

#include <algorithm>

namespace {

// Gamma-corrected R', G', B' of the bars, left to right: grey, yellow, cyan, green, magenta,
// red, blue, at 75 % of white.
constexpr double bar_level = 0.75;
constexpr double bar_rgb[colourbars_count][3] = {
    {1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1},
};

struct colour {
    double luma, u, v;
};

colour colour_at(double x, double y) {
    x = std::clamp(x, 0.0, 1.0);
    if (y >= colourbars_bottom)
        return {x, 0, 0};
    const int bar = std::min(static_cast<int>(x * colourbars_count), colourbars_count - 1);
    const double r = bar_level * bar_rgb[bar][0], g = bar_level * bar_rgb[bar][1],
                 b = bar_level * bar_rgb[bar][2];
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    return {luma, 0.493 * (b - luma), 0.877 * (r - luma)};
}

} // namespace

double colourbars_luma(double x, double y) { return colour_at(x, y).luma; }

void colourbars_chroma(double x, double y, double *u, double *v) {
    const colour c = colour_at(x, y);
    *u = c.u;
    *v = c.v;
}
