#include "testcard.h"

#include <cmath>

const testcard_description testcard = {
    4.0 / 3.0,
    {1.0, 6.0 / 7.0, 5.0 / 7.0, 4.0 / 7.0, 3.0 / 7.0, 2.0 / 7.0, 1.0 / 7.0, 0.0},
    0.5,
    0.86,
    0.0,
    0.016,
    0.89,
    0.97,
    0.05,
    1.0,
    4.0,
};

namespace {

double background_luma(double x, double y) {
    if (y < testcard.bars_bottom) {
        int bar = static_cast<int>(x * 8);
        bar = bar < 0 ? 0 : bar > 7 ? 7 : bar;
        return testcard.bar_luma[bar];
    }
    if (y < testcard.ramp_bottom)
        return x < 0 ? 0 : x > 1 ? 1 : x;
    return testcard.strip_luma;
}

} // namespace

double testcard_luma(double x, double y) {
    const double background = background_luma(x, y);
    // Measured in picture heights, so that the ring is round on a 4:3 screen.
    const double dx = (x - 0.5) * testcard.aspect;
    const double dy = y - 0.5;
    const double half_ring = testcard.circle_ring_width / 2;
    const double radius = 0.5 - half_ring;
    if (std::fabs(std::sqrt(dx * dx + dy * dy) - radius) < half_ring)
        return background >= 0.5 ? 0.0 : 1.0; // drawn in the contrasting extreme
    return background;
}

bool testcard_box(double y, double time_s, bool still, double *left, double *right) {
    if (y < testcard.box_top || y >= testcard.box_bottom)
        return false;
    const double width = testcard.box_width;
    if (still) {
        *left = 0.5 - width / 2;
    } else {
        // From just off the left edge to just off the right edge.
        const double phase = std::fmod(time_s, testcard.box_crossing_s) / testcard.box_crossing_s;
        *left = -width + phase * (1 + width);
    }
    *right = *left + width;
    return true;
}
