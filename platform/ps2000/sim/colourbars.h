// The simulated source's colour picture: 75 % colour bars above a grey ramp.
#ifndef NTSCOPE_SIM_COLOURBARS_H
#define NTSCOPE_SIM_COLOURBARS_H

// Picture coordinates as the test card's: x from 0 (left) to 1 (right) across the active line,
// y from 0 (top) to 1 (bottom) across the frame. Luma from 0 (black) to 1 (white).
double colourbars_luma(double x, double y);

// The colour difference signals as the composite signal carries them, u = 0.493 (B − Y) and
// v = 0.877 (R − Y), on the luma's scale.
void colourbars_chroma(double x, double y, double *u, double *v);

// The bars fill the picture above this; the ramp, from black to white, the rest.
constexpr double colourbars_bottom = 2.0 / 3.0;
constexpr int colourbars_count = 7;

#endif
