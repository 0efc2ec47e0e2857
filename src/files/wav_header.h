// A WAV (or RF64) file's chunks, walked before libsndfile is given the file: sizes that run past
// the file's end can hold libsndfile's parser for good, and some headers it refuses only with
// its own internal texts.
#ifndef NTSCOPE_FILES_WAV_HEADER_H
#define NTSCOPE_FILES_WAV_HEADER_H

#include <stdint.h>

#include <string>

struct wav_layout {
    bool is_wav = false;     // RIFF or RF64, WAVE
    int64_t data_bytes = -1; // as the data chunk (or RF64's ds64) states them; -1 when unknown
    int64_t data_held = -1;  // what the file holds of them
};

// Walks the chunks of the file open at fd. False, with *wrong saying in plain words what is
// wrong, for a WAV whose chunks run past the file's end (the data chunk excepted: a copy cut
// short), an RF64 without its ds64 chunk, or a format chunk no capture can state (a rate of
// 0 Hz or past 2^31 - 1, float samples of other than 32 or 64 bits). True for a file that is no
// WAV: libsndfile says what it is.
bool walk_wav_header(int fd, wav_layout *layout, std::string *wrong);

#endif
