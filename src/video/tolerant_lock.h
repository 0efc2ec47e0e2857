// The tolerant lock: finds the fields of a composite signal as real hook-ups give it (noise, mains
// hum, an offset, an unterminated input at twice the levels, a slow front end, a sync tip clipped
// at the converter's bottom), where the exact lock needs a near-ideal signal.
//
// The signal is low-passed (about 600 ns) and sliced 30 % of the sync amplitude above its tip:
// the tip of the last pulse told apart, or where none came for 1.5 lines a clamp (the lowest
// low-passed value of the last 1.5 lines), so that hum and wander move the slicing level with
// them. Runs shorter than about 450 ns are merged into their neighbours; a sample clipped at the
// converter's bottom is low like any other. The sync amplitude is the back porch (blanking) less
// the tip of each line sync, followed from line to line. Low pulses are told apart by their width (line sync 4.7 µs, equalising 2.3 µs,
// broad 27.1 µs), and a field's parity by where its broad pulses fall against the line syncs:
// on the line-sync grid (the interval follows a whole line) or half a line off it (it follows a
// half line). A field a whole 262 or 263 lines long rather than 262.5 is a non-interlaced
// source's, every vertical interval alike: a whole picture. Every time the pattern tests (the grid, the half-line offset, the 262.5 lines
// between intervals, the lines after an interval) is in lines of the line period the line syncs'
// own spacing measures, and the pulse widths scale with it, so that a source whose lines run
// several percent off the standard's is followed; where a sample is so long that a line sync
// may be no wider than an equalising pulse, a short pulse on the line grid is a line sync. The
// lines of a field are placed on rows by their time from the interval, drawn from
// the raw samples, two pixels a sample, with the brightness of the lock's own black and white
// levels, which it sets from the sync amplitude: black 7.5 IRE and white 100 IRE above
// blanking, the sync being 40 IRE. Blanking is that of each line's own back porch, as a
// monitor's clamp takes it, so that hum does not move the brightness.
//
// Its whole state is one plain struct that lives between calls: a continuous stream may be fed
// in pieces of any size, and every completed field comes out in turn. A block decode is the same
// stream fed as one block.
//
//                 ┌─ vertical interval ─────────────────────────────────┐
//  line     line  │ 6 equalising    6 broad, serrated    6 equalising   │  line     line
//  ▔▔▔▔▔▔▏▁▏▔▔▔▔▔▔│▏▁▏▔▔▏▁▏▔▔ … ▔▔▏▁▁▁▁▁▁▁▁▁▏▔▏▁▁▁▁ … ▔▔▏▁▏▔▔ … ▏▁▏▔▔▔│▏▁▏▔▔▔▔▔▔▏▁▏▔▔▔▔
//        4.7 µs   │ 2.3 µs, H/2 apart     27.1 µs, 4.7 µs up     2.3 µs │ 4.7 µs, H = 63.56 µs
//    31 samples   │ 15 samples at 150 ns     181 / 31 samples   15      │ 31, H = 423.7 samples
//
// The interval's first broad pulse falls 4 H after the last line sync (field 1: parity 1) or
// 3.5 H after it (field 2: parity 0); the first line sync after the interval comes 6 H or 6.5 H
// after that pulse, and the next interval's 262.5 H after it.
#ifndef NTSCOPE_VIDEO_TOLERANT_LOCK_H
#define NTSCOPE_VIDEO_TOLERANT_LOCK_H

#include <SDL.h>
#include <stdint.h>

#include "video/brightness.h"
#include "video/field_lines.h"
#include "video/sample_ring.h"

// A field the lock completed.
struct tolerant_field {
    int32_t parity; // 0: it belongs on the even window rows, 1: on the odd ones
    int32_t rows;   // surface rows 0 to rows − 1 hold its lines
    int64_t start;  // the stream position of its vertical interval's first broad pulse
    // A non-interlaced source's: a whole number of lines from the next interval, this many,
    // rather than 262.5; 0 for an interlaced field. Its lines are a whole picture.
    int32_t non_interlaced_lines;
};

// What tolerant_feed returns when the surface cannot be locked: nothing is taken.
constexpr int32_t tolerant_lock_failed = -1;

// What the lock saw of the signal since it was started: what the viewer says when no field
// comes.
struct tolerant_signal_report {
    int64_t samples;            // fed
    int64_t line_syncs;         // low pulses of a line sync's width
    int64_t vertical_intervals; // groups of broad pulses
    int64_t fields;             // completed
    int64_t broken_fields;      // intervals not followed by a whole field 262.5 lines later
    int32_t lowest, highest;    // sample values; −32768 is the converter's bottom, 32512 its top
};

// The samples the lock keeps of the stream's past: more than a line at 1 ns per sample.
constexpr int32_t tolerant_history_samples = 1 << 17;
// Codes of the 8-bit converter the levels are measured in: a sample's upper byte.
constexpr int32_t tolerant_level_bins = 256;

struct tolerant_lock {
    // Set by tolerant_start from the sample interval, in samples.
    int32_t sample_interval_ns;
    double nominal_line_samples; // the standard's H
    double line_samples;         // H as the line syncs' spacing measures it, the standard's until then
    double widths_line_samples;  // the H the pulse widths below were scaled for
    int32_t low_pass_shift;  // the low-pass averages 2^shift samples
    int32_t low_pass_delay;  // by which a low-passed edge comes after the raw one
    int32_t shortest_run;    // shorter runs are merged into their neighbours
    int32_t line_sync_shortest, line_sync_longest;
    int32_t equalising_shortest; // and up to a line sync's shortest
    bool syncs_by_grid; // a line sync may be as short as an equalising pulse: the grid tells
    int32_t broad_shortest, broad_longest;
    int32_t edge_samples;        // left out of a pulse's tip at each end
    int32_t porch_from, porch_to; // the back porch's blanking, after a line sync's end
    int32_t clamp_porch_from, clamp_porch_to; // the back porch a line's picture is clamped to
    int32_t clamp_segment;       // the clamp keeps the lowest value of each half line

    // The stream: samples fed since the start, and the latest of them.
    int64_t position;
    sample_ring history;  // of tolerant_history_samples
    int64_t history_from; // the oldest position it holds
    int32_t history_span;                      // how many it keeps: two lines and a little

    // Levels, in sample values. The amplitude is blanking less the tip.
    int32_t amplitude; // 0 until measured
    int32_t blanking;
    int32_t tip;            // of the last pulse told apart, at tip_position
    int64_t tip_position;   // −1: none yet
    int32_t syncs_measured; // line syncs the levels followed since the last measurement
    int64_t level_counts[tolerant_level_bins];
    int64_t level_samples; // counted towards the next measurement

    // The clamp: the lowest low-passed value of the current and the last two half lines.
    int32_t clamp_current, clamp_previous, clamp_before;
    int64_t clamp_segment_end;
    int32_t slicing; // a low-passed value above it is high

    // The slicer: the low-passed signal's level, and the merged (committed) runs.
    bool raw_high;
    int64_t raw_start; // where the current unmerged run began
    bool high;         // the committed level
    int64_t run_start; // where the committed run began

    // The line period, measured: a chain of line syncs each a whole number of lines after the
    // one before (across a vertical interval too), H being the chain's span over its lines. It
    // is restarted from its middle once it spans a chain_longest, so that H follows a source
    // whose rate drifts; a few line syncs in a row off its grid start it anew.
    int64_t chain_first, chain_last, chain_middle; // −1: no chain
    int32_t chain_lines, chain_middle_lines;
    int32_t off_chain; // line syncs off the chain's grid since the last on it

    // The pattern, in positions of the low-passed signal.
    int64_t last_line_sync;     // start of the last line sync, −1 when none
    int64_t last_grid_sync;     // start of the last one a line after the one before it
    int64_t line_start;         // end of the last line sync: where a line's picture begins
    int32_t line_sync_length;
    int32_t line_tip;           // the last line sync's tip, for the amplitude
    bool in_interval;
    int64_t first_broad, last_broad;
    int32_t start_phase;     // 0: on the line grid, 1: half a line off, −1: not known
    int64_t field_reference; // first broad pulse of the field being drawn, −1: none
    int32_t field_parity;    // −1 while it cannot be told
    int32_t field_lines;     // lines drawn
    int32_t field_rows;      // rows written: the last drawn row + 1
    int32_t non_interlaced_lines; // the last completed field's, as tolerant_field's

    // The picture's levels, the lock's own: black and white as tolerant_picture_levels sets
    // them, which the caller starts from the calibration's, and the black steps of the Up and
    // Down keys, each one converter step (256) up (Down) or down (Up), kept when the lock
    // measures the levels anew. The grey of each value is made for them.
    grey_levels picture_levels;
    int32_t black_steps;
    grey_table greys;

    // The picture's clamp: each line's blanking, measured on its own back porch and followed a
    // little from line to line; its pixels are drawn with black and white that far above it.
    bool clamps_lines;        // once tolerant_picture_levels has set the picture levels
    int64_t picture_blanking; // the blanking that the picture's black was set for
    int32_t line_blanking;
    int64_t line_blanking_at; // the line sync whose porch it was last measured on, −1: none

    tolerant_signal_report report;

    // Where each line drawn since the stream's start or the last completed field lies in the
    // stream: for the pictures beside the lock's own, read when a field is completed.
    located_lines lines;
    bool lines_taken; // the completed field's: the next feed starts them anew
};

// Starts a stream at the sample interval: forgets the stream and its pattern. The levels are
// kept, so that a new stretch of the same signal starts where the last one was.
void tolerant_start(tolerant_lock *lock, int32_t sample_interval_ns);

// Adds the samples to the measurement of the levels. Once a field's worth (16.7 ms) has been
// counted, and the lock has no recent line syncs of its own to measure them by, the levels are
// measured from the counts anew. Call it before feeding the same samples.
void tolerant_measure(tolerant_lock *lock, const int16_t *samples, int32_t count);

// Rows of a field the lock follows without drawing.
constexpr int32_t tolerant_field_rows = 600;

// Feeds the stream's next samples, drawing the lines of the field under way into surface (800
// columns, 32 bits per pixel; null: the signal is followed and nothing is drawn). Returns how
// many it took: all of them, or fewer when a field was completed, which is then in *field (its
// rows are to be shown before the rest is fed, and lock->lines holds where they lie);
// field->parity is −1 when none was. Locking the surface fails: tolerant_lock_failed, with
// SDL's error.
int32_t tolerant_feed(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples,
                      int32_t count, int32_t options, tolerant_field *field);

// A block as extractFrame takes it: the stream started again at the lock's interval (tolerant_start
// has run once), the block measured, the picture levels set, and the block fed until its first
// completed field. Returns the field's parity, or −1; tolerant_lock_failed − 1 when the surface
// cannot be locked.
int32_t tolerant_extractFrame(tolerant_lock *lock, SDL_Surface *surface, const int16_t *samples,
                              int32_t sample_count, int32_t options);

// Sets the picture levels from the lock's levels and the black steps: black 7.5 IRE and white
// 100 IRE above blanking. Unchanged while the levels are not measured. From then on each
// line is drawn as if its own back porch's blanking were the block's (a back-porch clamp), so
// that hum and wander do not move the picture's brightness.
void tolerant_picture_levels(tolerant_lock *lock);

#endif
