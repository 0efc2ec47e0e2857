// The line standards a composite signal follows: one row each, with every number of its line,
// its vertical interval, its levels and its colour, in the units their names say. The decoder,
// the pictures and the simulated scope all take their numbers from here; another standard is
// another row.
#ifndef NTSCOPE_BASE_STANDARD_H
#define NTSCOPE_BASE_STANDARD_H

#include <stdint.h>

// Times are from the line's 0H, the falling edge of its line sync at half amplitude; pulses are
// measured from their falling edge (0H or 0H + H/2) to their rising one, at half amplitude.
// Levels are in IRE, a hundredth of blanking to white, above blanking.
struct line_standard {
    const char *name;

    // The line period, exact in ninths of a nanosecond, and as nanoseconds.
    int64_t line_ninths_of_ns;
    double line_ns;      // line_ninths_of_ns / 9
    double half_line_ns; // H/2: where equalising and broad pulses also fall

    // The frame: two interlaced fields of half a line more than a whole number of lines.
    int32_t lines_per_frame;
    double lines_per_field;
    // Fields a second, exact as a fraction, and as a number.
    int64_t field_rate_numerator, field_rate_denominator;
    int64_t frame_rate_numerator, frame_rate_denominator; // half the field rate
    double field_rate_hz;

    // Pulse widths and how far the standard lets them stray.
    double line_sync_ns, line_sync_tolerance_ns;
    double equalising_ns, equalising_tolerance_ns;
    // The gaps that cut the broad pulses apart, each ending at 0H or 0H + H/2.
    double serration_ns, serration_tolerance_ns;
    double broad_ns; // half a line less a serration

    // The vertical interval: equalising, broad and equalising pulses, each half a line apart.
    int32_t equalising_pulses_before, broad_pulses, equalising_pulses_after;

    // Levels.
    double mv_per_ire; // at 75 ohm
    double sync_ire, blanking_ire, black_ire, white_ire;
    double burst_ire; // the burst's amplitude, half its peak to peak; 0: no colour

    // The colour subcarrier, and its burst on the back porch.
    double subcarrier_hz;
    double subcarrier_cycles_per_line;
    double burst_start_ns; // after 0H
    double burst_cycles;

    // Line blanking, from the front porch before 0H to where the active line begins after it;
    // the back porch lies between the line sync's end and the active line.
    double front_porch_ns;
    double active_start_ns;
    double back_porch_ns;   // active_start_ns − line_sync_ns
    double line_blanking_ns; // front_porch_ns + active_start_ns
    double active_ns;        // the line less its blanking
    int32_t active_lines;    // of a frame, as a picture shows them
};

// The values each row works out from its own.
constexpr line_standard with_derived_values(line_standard s) {
    s.line_ns = static_cast<double>(s.line_ninths_of_ns) / 9.0;
    s.half_line_ns = s.line_ns / 2;
    s.lines_per_field = s.lines_per_frame / 2.0;
    s.frame_rate_numerator = s.field_rate_numerator;
    s.frame_rate_denominator = 2 * s.field_rate_denominator;
    if (s.frame_rate_numerator % 2 == 0) {
        s.frame_rate_numerator /= 2;
        s.frame_rate_denominator /= 2;
    }
    s.field_rate_hz = static_cast<double>(s.field_rate_numerator) /
                      static_cast<double>(s.field_rate_denominator);
    s.broad_ns = s.half_line_ns - s.serration_ns;
    s.back_porch_ns = s.active_start_ns - s.line_sync_ns;
    s.line_blanking_ns = s.front_porch_ns + s.active_start_ns;
    s.active_ns = s.line_ns - s.front_porch_ns - s.active_start_ns;
    return s;
}

constexpr line_standard ntsc_m_row() {
    line_standard s = {};
    s.name = "NTSC-M";
    // 63.5556 µs, 286 periods of the 4.5 MHz sound carrier: kept exact so that line starts never
    // drift against a sample clock however long the signal runs.
    s.line_ninths_of_ns = 572000;
    s.lines_per_frame = 525;
    // 59.94 fields a second.
    s.field_rate_numerator = 60000;
    s.field_rate_denominator = 1001;
    s.line_sync_ns = 4700;
    s.line_sync_tolerance_ns = 100;
    s.equalising_ns = 2300;
    s.equalising_tolerance_ns = 100;
    s.serration_ns = 4700; // broad pulses of 27.1 µs
    s.serration_tolerance_ns = 100;
    s.equalising_pulses_before = 6;
    s.broad_pulses = 6;
    s.equalising_pulses_after = 6;
    // 1 V from sync tip to white is 140 IRE; black has a set-up of 7.5 IRE.
    s.mv_per_ire = 1000.0 / 140;
    s.sync_ire = -40;
    s.blanking_ire = 0;
    s.black_ire = 7.5;
    s.white_ire = 100;
    s.burst_ire = 20;
    // 315/88 MHz, 227.5 cycles a line, so that the burst's phase turns over from one line to the
    // next; nine cycles of it from 5.3 µs.
    s.subcarrier_hz = 315e6 / 88;
    s.subcarrier_cycles_per_line = 227.5;
    s.burst_start_ns = 5300;
    s.burst_cycles = 9;
    // Blanking from 1.5 µs before 0H to 9.4 µs after it: the active line is 52.6556 µs.
    s.front_porch_ns = 1500;
    s.active_start_ns = 9400;
    s.active_lines = 480;
    return with_derived_values(s);
}

// A monochrome 625-line, 50-field signal (B/G, D/K, I without colour).
constexpr line_standard lines_625_row() {
    line_standard s = {};
    s.name = "625 lines";
    s.line_ninths_of_ns = 576000; // 64 µs
    s.lines_per_frame = 625;
    s.field_rate_numerator = 50;
    s.field_rate_denominator = 1;
    s.line_sync_ns = 4700;
    s.line_sync_tolerance_ns = 200;
    s.equalising_ns = 2350;
    s.equalising_tolerance_ns = 100;
    s.serration_ns = 4700; // broad pulses of 27.3 µs
    s.serration_tolerance_ns = 200;
    s.equalising_pulses_before = 5;
    s.broad_pulses = 5;
    s.equalising_pulses_after = 5;
    // Blanking to white is 700 mV, the sync 300 mV below blanking; black lies at blanking.
    s.mv_per_ire = 7;
    s.sync_ire = -300.0 / 7;
    s.blanking_ire = 0;
    s.black_ire = 0;
    s.white_ire = 100;
    // No colour burst.
    s.burst_ire = 0;
    s.subcarrier_hz = 0;
    s.subcarrier_cycles_per_line = 0;
    s.burst_start_ns = 0;
    s.burst_cycles = 0;
    // Line blanking of 12.05 µs; the active line is 51.95 µs.
    s.front_porch_ns = 1650;
    s.active_start_ns = 10400;
    s.active_lines = 576;
    return with_derived_values(s);
}

// The 525-line, 59.94-field colour standard: what the decoder and the pictures take.
inline constexpr line_standard ntsc_m = ntsc_m_row();
inline constexpr line_standard lines_625 = lines_625_row();

#endif
