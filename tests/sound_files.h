// Sound files of any shape, made with libsndfile, for tests of what a capture reader refuses.
#ifndef NTSCOPE_TESTS_SOUND_FILES_H
#define NTSCOPE_TESTS_SOUND_FILES_H

#include <sndfile.h>

#include <string>

// `frames` frames of silence in the given libsndfile format; false when libsndfile refuses.
bool make_sound(const std::string &path, int format, int channels, sf_count_t frames,
                int rate = 6666667);

#endif
