// The place of each field found in a capture on the signal's own clock of 59.94 fields a second,
// so that a video keeps time: a field the decoder did not find leaves its slot empty.
#ifndef NTSCOPE_PIPELINE_FIELD_SLOTS_H
#define NTSCOPE_PIPELINE_FIELD_SLOTS_H

#include <stdint.h>

struct field_slots {
    double samples_per_field = 0; // 262.5 lines at the capture's interval
    bool started = false;
    int32_t first_parity = 0; // slot 0's; the slots' parities alternate from it
    int64_t slot = -1;        // the last field's
    int64_t at = 0;           // the sample where the last field ended
    bool last_out_of_turn = false;
};

void start_field_slots(field_slots *slots, uint32_t interval_ns);

// The parity a field in the slot has on an unbroken signal.
int32_t slot_parity(const field_slots &slots, int64_t slot);

// Places the field of `parity` that ended at sample `at` in the slot as many fields on from the
// last as the time between them holds, at least one; the first field takes slot 0. A field
// whose parity is not its slot's is out of turn (one pieced together across a dropout takes the
// parity of its first part): *in_turn false, and the slot stays empty. A second such field in a
// row means the signal's fields have moved by one: it takes the next slot, which has its parity.
int64_t place_field(field_slots *slots, int64_t at, int32_t parity, bool *in_turn);

#endif
