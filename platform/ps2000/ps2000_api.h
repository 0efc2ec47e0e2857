/*
 * The seven operations of Pico Technology's ps2000 driver that ntscope uses, and the type of
 * its fast-streaming callback, declared from what the viewer relies on. The same declarations
 * serve the vendor's library and the simulated oscilloscope that stands in for it.
 *
 * Every operation but the open returns non-zero on success and 0 when the driver refuses.
 */
#ifndef NTSCOPE_PS2000_API_H
#define NTSCOPE_PS2000_API_H

#include <stdint.h>

#if defined(_WIN32)
#define PS2000_CALL __stdcall
#else
#define PS2000_CALL
#endif

#if defined(_WIN32) && defined(PS2000_BUILDING_LIBRARY)
#define PS2000_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define PS2000_EXPORT __declspec(dllimport)
#elif defined(PS2000_BUILDING_LIBRARY)
#define PS2000_EXPORT __attribute__((visibility("default")))
#else
#define PS2000_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Channel codes. */
#define PS2000_CHANNEL_A 0
#define PS2000_CHANNEL_B 1
/* Range code 8 is the ±5 V range. */
#define PS2000_RANGE_5V 8
/* Trigger source code for "no trigger". */
#define PS2000_TRIGGER_NONE 5
/* Time unit codes of the streaming interval. */
#define PS2000_TIME_UNIT_NS 2
#define PS2000_TIME_UNIT_US 3

/*
 * Called from inside ps2000_get_streaming_last_values, on the calling thread, with the values
 * collected since the previous poll: overview_buffers[0] holds channel A's value_count samples
 * in time order (one sample per aggregate).
 */
typedef void(PS2000_CALL *ps2000_streaming_ready)(int16_t **overview_buffers, int16_t overflow,
                                                   uint32_t triggered_at, int16_t triggered,
                                                   int16_t auto_stop, uint32_t value_count);

/* Returns the unit's handle (> 0), 0 when no unit is found, or a negative value on failure. */
PS2000_EXPORT int16_t PS2000_CALL ps2000_open_unit(void);

PS2000_EXPORT int16_t PS2000_CALL ps2000_set_channel(int16_t handle, int16_t channel,
                                                     int16_t enabled, int16_t dc,
                                                     int16_t range);

PS2000_EXPORT int16_t PS2000_CALL ps2000_set_trigger(int16_t handle, int16_t source,
                                                     int16_t threshold, int16_t direction,
                                                     int16_t delay, int16_t auto_trigger_ms);

PS2000_EXPORT int16_t PS2000_CALL ps2000_run_streaming_ns(
    int16_t handle, uint32_t sample_interval, int32_t time_units, uint32_t max_samples,
    int16_t auto_stop, uint32_t samples_per_aggregate, uint32_t overview_buffer_size);

PS2000_EXPORT int16_t PS2000_CALL ps2000_get_streaming_last_values(
    int16_t handle, ps2000_streaming_ready callback);

PS2000_EXPORT int16_t PS2000_CALL ps2000_stop(int16_t handle);

PS2000_EXPORT int16_t PS2000_CALL ps2000_close_unit(int16_t handle);

#ifdef __cplusplus
}
#endif

#endif
