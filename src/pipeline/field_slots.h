// The place of each field found in a capture on the signal's own clock, so that a video keeps
// time: a field the decoder did not find leaves its slot empty. The clock's field period is the
// source's own, measured from the spacing of the fields found in turn; the standard's 262.5
// lines of 63.5556 µs until it is measured.
#ifndef NTSCOPE_PIPELINE_FIELD_SLOTS_H
#define NTSCOPE_PIPELINE_FIELD_SLOTS_H

#include <stdint.h>

// How many spacings of two fields (three found in turn, one slot apart) the field period is
// measured over: a third of a second of fields.
constexpr int32_t field_pairs_measured = 16;

struct field_slots {
    double nominal_samples_per_field = 0; // 262.5 lines at the capture's interval
    double samples_per_field = 0;         // the clock's: the nominal until measured off it
    double line_samples = 0;              // a line of the standard at the capture's interval
    bool started = false;
    int32_t first_parity = 0; // slot 0's; the slots' parities alternate from it
    int64_t slot = -1;        // the last field's
    int64_t at = 0;           // the sample where the last field ended
    bool last_out_of_turn = false;
    bool last_in_turn = false; // the last field was placed in turn in its slot
    int64_t last_spacing = -1; // the last field's from the one in turn in the slot before, or −1
    // The latest spacings of two fields in samples, a ring; pairs counts every one taken.
    int64_t pair_spacing[field_pairs_measured] = {};
    int64_t pairs = 0;
};

void start_field_slots(field_slots *slots, uint32_t interval_ns);

// The parity a field in the slot has on an unbroken signal.
int32_t slot_parity(const field_slots &slots, int64_t slot);

// How many slots on from the last field a field that ended at sample `at` falls, on the clock:
// at least one.
int64_t fields_ahead(const field_slots &slots, int64_t at);

// Places the field of `parity` that ended at sample `at` in the slot fields_ahead gives; the
// first field takes slot 0. A field whose parity is not its slot's is out of turn (one pieced
// together across a dropout takes the parity of its first part): *in_turn false, and the slot
// stays empty. A second such field in a row means the signal's fields have moved by one: it
// takes the next slot, which has its parity. Each field in turn one slot after another in turn
// gives the clock a spacing to measure its period by.
int64_t place_field(field_slots *slots, int64_t at, int32_t parity, bool *in_turn);

#endif
