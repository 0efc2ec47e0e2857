#include "pipeline/field_slots.h"

#include <cmath>

#include "base/standard.h"

namespace {
// NTSC-M: 262.5 lines of 63.5556 µs a field.
constexpr double field_ns = ntsc_m.lines_per_field * ntsc_m.line_ns;
} // namespace

void start_field_slots(field_slots *slots, uint32_t interval_ns) {
    *slots = field_slots();
    slots->samples_per_field = field_ns / interval_ns;
}

int32_t slot_parity(const field_slots &slots, int64_t slot) {
    return slots.first_parity ^ static_cast<int32_t>(slot & 1);
}

int64_t place_field(field_slots *slots, int64_t at, int32_t parity, bool *in_turn) {
    *in_turn = true;
    if (!slots->started) {
        slots->started = true;
        slots->first_parity = parity;
        slots->slot = 0;
        slots->at = at;
        return 0;
    }
    int64_t ahead = std::llround(static_cast<double>(at - slots->at) / slots->samples_per_field);
    if (ahead < 1)
        ahead = 1;
    slots->slot += ahead;
    slots->at = at;
    if (slot_parity(*slots, slots->slot) != parity) {
        if (!slots->last_out_of_turn) {
            slots->last_out_of_turn = true;
            *in_turn = false;
            return slots->slot;
        }
        ++slots->slot;
    }
    slots->last_out_of_turn = false;
    return slots->slot;
}
