/*
 * Opens the unit and puts it in the one state the viewer uses, channel A alone and untriggered,
 * and closes it again by its handle.
 */
#include "acquisition/scope.h"

#include "ps2000_api.h"

int16_t open_oscilloscope() {
    const int16_t unit_handle = ps2000_open_unit();
    // Without a valid handle, no set-up call is made.
    if (unit_handle <= 0)
        return unit_handle;

    const int16_t enabled = 1, disabled = 0, dc_coupled = 1;
    ps2000_set_channel(unit_handle, PS2000_CHANNEL_A, enabled, dc_coupled, PS2000_RANGE_5V);
    ps2000_set_channel(unit_handle, PS2000_CHANNEL_B, disabled, dc_coupled, PS2000_RANGE_5V);
    // Free-running: threshold, direction, delay and auto-trigger time are all unused.
    ps2000_set_trigger(unit_handle, PS2000_TRIGGER_NONE, 0, 0, 0, 0);
    return unit_handle;
}

void close_oscilloscope(int16_t unit_handle) { ps2000_close_unit(unit_handle); }
