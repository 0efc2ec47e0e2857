#include "sound_files.h"

#include <vector>

bool make_sound(const std::string &path, int format, int channels, sf_count_t frames, int rate) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<short> zeros(static_cast<size_t>(frames * channels), 0);
    sf_writef_short(f, zeros.data(), frames);
    sf_close(f);
    return true;
}
