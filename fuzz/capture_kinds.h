// Captures as the recorder leaves them, written by its own writer: complete WAV and FLAC files,
// and those of a writer killed outright (a WAV as it was before its close, a FLAC stream of
// unknown length) or a copy cut short. For the fuzz targets of the readers and their seeds.
#ifndef NTSCOPE_FUZZ_CAPTURE_KINDS_H
#define NTSCOPE_FUZZ_CAPTURE_KINDS_H

#include <stdint.h>

#include <string>
#include <vector>

enum class capture_kind {
    wav,
    flac,
    killed_wav,          // as the writer left it before its close
    unknown_length_flac, // STREAMINFO states 0 samples: a stream of unknown length
    cut_wav,             // the data chunk states more samples than the file holds
};
constexpr int capture_kinds = 5;

// Writes samples (at least one) as a capture of that kind at stem + ".wav" or ".flac", sampled
// every interval_ns; a cut WAV loses its last `cut` samples (1 to all but one). Returns the
// file's path and *held the samples it holds; aborts with a message when it cannot.
std::string write_capture_kind(const std::string &stem, capture_kind kind,
                               const std::vector<int16_t> &samples, uint32_t interval_ns,
                               size_t cut, std::vector<int16_t> *held);

// The samples of a plain 16-bit mono PCM WAV read straight from its bytes, to its last whole
// sample within what its data chunk states: a reader's second opinion. False (no opinion) for
// anything less plain: other formats, RF64, odd-sized or overlong chunks before the data, a
// data chunk stating 0 or 0xFFFFFFFF bytes.
bool plain_wav_samples(const uint8_t *data, size_t size, std::vector<int16_t> *samples);

// A folder of the process's own for files that must have a name, removed at its exit.
const std::string &scratch_folder();

#endif
