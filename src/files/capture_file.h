// Capture files: the values a scope reported, as a mono 16-bit PCM WAV (RF64 past 4 GiB) or FLAC
// file whose sample rate is the capture's (1e9 / interval in ns, to the nearest hertz), and whose
// comment states the exact interval in nanoseconds and, on a second line, the values the scope
// lost while it was recorded.
#ifndef NTSCOPE_FILES_CAPTURE_FILE_H
#define NTSCOPE_FILES_CAPTURE_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "files/capture_gaps.h"
#include "files/flac_reader.h"
#include "files/output_file.h"

struct sf_private_tag; // libsndfile's SNDFILE

// The longest interval a capture states: the viewer's, a signed 32-bit number of nanoseconds.
constexpr uint32_t longest_capture_interval_ns = 2147483647;

// The rate that states an interval, and the interval a rate states, both to the nearest.
uint32_t capture_rate_of(uint32_t interval_ns);
uint32_t capture_interval_of(uint32_t rate_hz);

// Reads the whole file, to its last whole sample. False with *error saying, with the file's
// name, what is wrong.
bool read_capture(const std::string &path, std::vector<int16_t> *samples, uint32_t *interval_ns,
                  std::string *error);

// The same, a stretch at a time.
struct capture_reader {
    sf_private_tag *file = nullptr; // a WAV's
    flac_stream *flac = nullptr;    // a FLAC's samples, which libFLAC reads past damage
    std::string path;
    // As the header states them; -1 when it does not (the file's writer did not finish it): the
    // file is then read to its end.
    int64_t samples = 0;
    uint32_t interval_ns = 0; // 1 ns to longest_capture_interval_ns
    // False when the interval was worked out from a rate that other intervals round to as well
    // (the file lost its comment): interval_ns is then only the nearest guess.
    bool interval_certain = false;
    // The file's index of the next sample to read, samples lost to damage counted.
    int64_t samples_read = 0;
    // The damaged stretches of a FLAC passed so far, in order: their samples are left out, and
    // reading goes on at the next good frame.
    std::vector<capture_damage> damage;
    // The values the scope lost while the capture was recorded, as its comment states them.
    capture_gaps gaps;
    // What went wrong when the file could not be read on (the disk failed), with its name;
    // empty at its end, or where it is cut short (or a WAV damaged), which is taken for its end.
    std::string read_error;
    // The samples libsndfile gave last (of a WAV, or of a FLAC whose metadata libFLAC refused),
    // from buffer_at on not yet read; fetched: all it gave since the file's start (or a seek's
    // place), fetched_all once it gave no more.
    std::vector<int16_t> buffer;
    size_t buffer_at = 0;
    int64_t fetched = 0;
    bool fetched_all = false;
    bool flac_by_sndfile = false; // a FLAC that libsndfile reads
    // A FLAC read by libsndfile that ended before its header said (damaged, cut short or of
    // unknown length): a rewind opens it afresh.
    bool rewind_reopens = false;
};
// Opens a regular file (anything else is refused without waiting on it).
bool open_capture_reader(const std::string &path, capture_reader *reader, std::string *error);
// Reads the next `count` samples; false, with *error, when the file holds fewer.
bool read_capture_samples(capture_reader *reader, int16_t *out, int64_t count, std::string *error);
// Reads up to `count` samples, and how many it read: fewer only at the end of the file (or, in
// a WAV, at a damaged stretch, where the file is taken to end), or where it cannot be read on,
// which read_error then says. A FLAC's damaged stretches are passed over (see damage).
int64_t read_capture_stretch(capture_reader *reader, int16_t *out, int64_t count);
// Goes back to the first sample, to read the same samples again; false when the file cannot.
bool rewind_capture_reader(capture_reader *reader);
// Goes to the file's sample `at` (samples_read then is `at`); false when the file cannot (past
// the samples it holds, ...), leaving the reader where samples_read says, which is where it was
// or, in a FLAC that libFLAC could not seek in, its first sample.
bool seek_capture_reader(capture_reader *reader, int64_t at);
// The samples lost to the damage passed so far.
int64_t capture_samples_lost(const capture_reader &reader);
void close_capture_reader(capture_reader *reader);

struct capture_writer {
    sf_private_tag *file = nullptr;
    std::string path;
    int64_t written = 0; // samples
    output_file output;
    capture_gaps gaps; // the values lost so far, which close_capture states in the comment
};

// Whether the path names a FLAC capture (.flac, in any case), which open_capture writes as FLAC.
bool names_flac_capture(const std::string &path);

// Creates path (its ending, .wav or .flac, chooses the format); an existing file is replaced
// only when overwrite is true, and only a regular file (or a link to one) ever is: then the new
// capture takes its place at close_capture, and the old one stays whole until then.
bool open_capture(const std::string &path, uint32_t interval_ns, bool overwrite,
                  capture_writer *writer, std::string *error);
// False, with *error, when not all could be written (the disk is full, ...): the samples that
// were are still completed by close_capture.
bool write_capture(capture_writer *writer, const int16_t *samples, uint32_t count,
                   std::string *error);
// Notes that the scope lost `lost` values before the next sample written.
void note_capture_gap(capture_writer *writer, int64_t lost);
// Completes the file's header; the file then holds every sample written, and its comment the
// gaps noted.
bool close_capture(capture_writer *writer, std::string *error);
// Closes the file and removes it: nothing recorded is worth keeping. A file it was to replace
// stays as it was.
void discard_capture(capture_writer *writer);

#endif
