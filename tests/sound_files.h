// Sound files of any shape, made with libsndfile, for tests of what a capture reader refuses.
#ifndef NTSCOPE_TESTS_SOUND_FILES_H
#define NTSCOPE_TESTS_SOUND_FILES_H

#include <sndfile.h>

#include <stdint.h>

#include <string>

// `frames` frames of silence in the given libsndfile format; false when libsndfile refuses.
bool make_sound(const std::string &path, int format, int channels, sf_count_t frames,
                int rate = 6666667);

// A mono 16-bit WAV (RF64 when rf64 is true) whose header states `samples` samples, with the
// data a hole in a sparse file: a long capture that takes no room on the disk.
bool make_sparse_wav(const std::string &path, bool rf64, int64_t samples, uint32_t rate);

// Overwrites the rate in a WAV file's format chunk.
void set_wav_rate(const std::string &path, uint32_t rate);

// Overwrites the count of samples a FLAC file's STREAMINFO states, its low 36 bits (0: not
// known); false when the file does not start with its STREAMINFO.
bool set_flac_samples(const std::string &path, uint64_t samples);

#endif
