// Capture files: the values a scope reported, as a mono 16-bit PCM WAV or FLAC file whose sample
// rate is the capture's (1e9 / interval in ns, to the nearest hertz).
#ifndef NTSCOPE_CAPTURE_CAPTURE_FILE_H
#define NTSCOPE_CAPTURE_CAPTURE_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

// The rate that states an interval, and the interval a rate states, both to the nearest.
uint32_t capture_rate_of(uint32_t interval_ns);
uint32_t capture_interval_of(uint32_t rate_hz);

// Reads the whole file. False with *error saying, with the file's name, what is wrong.
bool read_capture(const std::string &path, std::vector<int16_t> *samples, uint32_t *interval_ns,
                  std::string *error);

// The same, a stretch at a time.
struct capture_reader {
    sf_private_tag *file = nullptr;
    std::string path;
    int64_t samples = 0; // in the whole file
    uint32_t interval_ns = 0; // 1 ns to 1 s: the rate is a whole number of hertz up to 1 GHz
};
bool open_capture_reader(const std::string &path, capture_reader *reader, std::string *error);
// Reads the next `count` samples; false, with *error, when the file holds fewer than it said.
bool read_capture_samples(capture_reader *reader, int16_t *out, int64_t count, std::string *error);
void close_capture_reader(capture_reader *reader);

struct capture_writer {
    sf_private_tag *file = nullptr;
    std::string path;
    int64_t written = 0; // samples
};

// Creates path (its ending, .wav or .flac, chooses the format); an existing file is replaced
// only when overwrite is true.
bool open_capture(const std::string &path, uint32_t interval_ns, bool overwrite,
                  capture_writer *writer, std::string *error);
bool write_capture(capture_writer *writer, const int16_t *samples, uint32_t count,
                   std::string *error);
// Completes the file's header; the file then holds every sample written.
bool close_capture(capture_writer *writer, std::string *error);

#endif
