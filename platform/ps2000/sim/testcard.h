// The simulated source's picture: a 4:3 test card that shows at a glance whether levels,
// weave and alignment are right.
#ifndef NTSCOPE_SIM_TESTCARD_H
#define NTSCOPE_SIM_TESTCARD_H

// Picture coordinates: x from 0 (left) to 1 (right) across the active line, y from 0 (top) to 1
// (bottom) across the frame. Luma from 0 (black) to 1 (white).
struct testcard_description {
    double aspect;             // picture width over height
    double bar_luma[8];        // the grey bars, left to right
    double bars_bottom;        // the bars fill the picture above this
    double ramp_bottom;        // a black-to-white ramp from bars_bottom down to this
    double strip_luma;         // the strip below the ramp, where the box runs
    double circle_ring_width;  // in picture heights; the ring touches the top and the bottom
    double box_top, box_bottom; // the box's rows, inside the strip
    double box_width;          // in picture widths
    double box_luma;
    double box_crossing_s;     // the box crosses the picture once in this time
};

extern const testcard_description testcard;

// The card without the box.
double testcard_luma(double x, double y);

// Where the box is at time_s (seconds of signal), as picture x from *left to *right; false
// for rows it does not cover. A still card keeps the box in the middle.
bool testcard_box(double y, double time_s, bool still, double *left, double *right);

#endif
