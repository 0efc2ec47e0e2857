#include "pipeline/field_slots.h"

#include <algorithm>
#include <cmath>

#include "base/standard.h"

namespace {
// NTSC-M: 262.5 lines of 63.5556 µs a field.
constexpr double field_ns = ntsc_m.lines_per_field * ntsc_m.line_ns;

// A field period measured within this of the standard's is the standard's: over a gap of 5,000
// fields (83 s) the two clocks differ by half a field, and a source this near the standard (a
// broadcast chain, the scope's own crystal's tens of ppm) keeps the slots the standard gives.
// The standard's own fields measure within 20 ppm of it at 75 to 3000 ns, whole samples at
// each end of a spacing.
constexpr double nominal_field_ppm = 100;
// The farthest a source's field may be off the standard's to be measured: lines up to 5 % off
// (a VCR in search), and 262 whole lines a field instead of 262.5 (a non-interlaced source).
constexpr double farthest_field_ppm = 60000;
// The spacings of two fields averaged are the middle half; they must lie within a line of each
// other (a line sync or two of jitter on each end), or the fields are not a source's steady ones.
constexpr int32_t pairs_left_out_each_side = field_pairs_measured / 4;
constexpr double widest_pair_spread_lines = 1;

// The field period the latest spacings of two fields measure, or 0 while they do not.
double measured_samples_per_field(const field_slots &slots) {
    if (slots.pairs < field_pairs_measured)
        return 0;
    int64_t sorted[field_pairs_measured];
    std::copy(slots.pair_spacing, slots.pair_spacing + field_pairs_measured, sorted);
    std::sort(sorted, sorted + field_pairs_measured);
    const int64_t *first = sorted + pairs_left_out_each_side;
    const int64_t *last = sorted + field_pairs_measured - pairs_left_out_each_side - 1;
    if (static_cast<double>(*last - *first) > widest_pair_spread_lines * slots.line_samples)
        return 0;
    double sum = 0;
    for (const int64_t *p = first; p <= last; ++p)
        sum += static_cast<double>(*p);
    return sum / static_cast<double>(last - first + 1) / 2;
}

// The clock follows the period measured, within the standard's band the standard's own.
void follow_field_period(field_slots *slots) {
    const double measured = measured_samples_per_field(*slots);
    if (measured <= 0)
        return;
    const double ppm = (measured / slots->nominal_samples_per_field - 1) * 1e6;
    if (std::fabs(ppm) > farthest_field_ppm)
        return;
    slots->samples_per_field =
        std::fabs(ppm) <= nominal_field_ppm ? slots->nominal_samples_per_field : measured;
}

// A field placed in turn one slot after one in turn: its spacing, and with the one before, a
// spacing of two fields (which holds a field of each parity, whatever their lengths).
void take_spacing(field_slots *slots, int64_t spacing) {
    if (slots->last_spacing >= 0) {
        slots->pair_spacing[slots->pairs % field_pairs_measured] = slots->last_spacing + spacing;
        ++slots->pairs;
        follow_field_period(slots);
    }
    slots->last_spacing = spacing;
}
} // namespace

void start_field_slots(field_slots *slots, uint32_t interval_ns) {
    *slots = field_slots();
    slots->nominal_samples_per_field = field_ns / interval_ns;
    slots->samples_per_field = slots->nominal_samples_per_field;
    slots->line_samples = ntsc_m.line_ns / interval_ns;
}

int32_t slot_parity(const field_slots &slots, int64_t slot) {
    return slots.first_parity ^ static_cast<int32_t>(slot & 1);
}

int64_t fields_ahead(const field_slots &slots, int64_t at) {
    const int64_t ahead =
        std::llround(static_cast<double>(at - slots.at) / slots.samples_per_field);
    return ahead < 1 ? 1 : ahead;
}

int64_t place_field(field_slots *slots, int64_t at, int32_t parity, bool *in_turn) {
    *in_turn = true;
    if (!slots->started) {
        slots->started = true;
        slots->first_parity = parity;
        slots->slot = 0;
        slots->at = at;
        slots->last_in_turn = true;
        return 0;
    }
    const int64_t ahead = fields_ahead(*slots, at);
    const int64_t spacing = at - slots->at;
    const bool after_one_in_turn = slots->last_in_turn && ahead == 1;
    slots->slot += ahead;
    slots->at = at;
    if (slot_parity(*slots, slots->slot) != parity) {
        if (!slots->last_out_of_turn) {
            slots->last_out_of_turn = true;
            slots->last_in_turn = false;
            slots->last_spacing = -1;
            *in_turn = false;
            return slots->slot;
        }
        ++slots->slot;
    }
    slots->last_out_of_turn = false;
    slots->last_in_turn = true;
    if (after_one_in_turn)
        take_spacing(slots, spacing);
    else
        slots->last_spacing = -1;
    return slots->slot;
}
