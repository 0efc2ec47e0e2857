// A recording of the scope's values to a capture file as they arrive, with what the recorder
// guarantees: a new file created exclusively under its name (a replacement beside the old file,
// which stays whole until the recording is kept), the interval in its comment, each gap where
// the scope lost values noted with its place, and on a full disk what fit kept complete.
// ntscope-record writes through it from the driver's callback, the every-field viewer from the
// values its stream takes.
#ifndef NTSCOPE_RECORD_RECORDING_H
#define NTSCOPE_RECORD_RECORDING_H

#include <stdint.h>

#include <string>

#include "acquisition/streaming.h"
#include "files/capture_file.h"

struct recording {
    capture_writer writer;
    bool open = false;
    int32_t interval_ns = 0;    // the interval the scope samples at, which the file states
    int64_t wanted = INT64_MAX; // the samples to keep at most (a recorder's duration)
    // Values that arrived, and values the scope lost, since the recording began.
    int64_t values_delivered = 0, values_lost = 0;
    bool write_failed = false; // the disk is full (or failed): nothing more is written
    std::string write_error;
};

// Creates the capture (its ending, .wav or .flac, chooses the format); an existing file only
// with replace, as open_capture says. False, with *error, when it cannot be made.
bool start_recording(recording *r, const std::string &path, int32_t interval_ns, bool replace,
                     std::string *error);

// `count` values that arrived, after `lost_before` values the scope lost just before them (0
// for none): written, the gap noted at its place, up to what is wanted or what the disk takes.
void record_values(recording *r, const int16_t *values, uint32_t count, int64_t lost_before);

// The samples written so far, and their seconds.
int64_t recorded_samples(const recording &r);
double recorded_seconds(const recording &r);

// "2.000 s (13333333 samples, one every 150 ns)": what the file holds.
std::string recording_holds(const recording &r);

// A capture replaces an existing one only when it is whole and worth having: it ended as it was
// meant to (its goal reached, or ended by the user, as `ended_by` says, e.g. "Interrupt") with
// every sample written, and holds what was asked or at least the one block the decoder needs.
// Empty when it does; otherwise why not.
std::string why_not_a_replacement(const recording &r, streaming_end end,
                                  const std::string &ended_by);

// Ends a recording made while watching, as `end` says (stopped: by the user, as ended_by says),
// with one line on standard error saying what the file holds, or why it was not kept (a
// recording with no sample is never kept, nor a replacement that is not worth it). False when
// the file is not kept or not complete.
bool finish_recording(recording *r, streaming_end end, const std::string &ended_by);

#endif
