// Setting the oscilloscope up for the viewer and releasing it.
#ifndef NTSCOPE_ACQUISITION_SCOPE_H
#define NTSCOPE_ACQUISITION_SCOPE_H

#include <stdint.h>

// Opens the unit and, when one was found, sets channel A on at ±5 V DC, channel B off and no
// trigger. Returns the open's result: the handle, 0 when no unit was found, below 0 on failure.
int16_t open_oscilloscope();

void close_oscilloscope(int16_t unit_handle);

#endif
