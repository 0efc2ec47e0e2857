#include "video/decoder.h"

#include <cstdio>

#include "video/stream_decoder.h"

// The block is a stream of its own, decoded from its first sample to the end of its first
// field: the pixels and results are those of the sample-by-sample reading of the signal, which
// the tests hold it to.
int32_t extractFrame(SDL_Surface *surface, const int16_t *samples, int32_t sample_count,
                     int32_t options) {
    stream_decoder decoder;
    start_stream_decoder(&decoder);
    bool ended = false;
    field_end end;
    stream_decode(&decoder, surface, samples, sample_count, options, &ended, &end);
    if (ended && !end.cut)
        return end.result;
    std::printf("Ran out of data at %d lines\n", ended ? end.lines : decoder.lock.line_count);
    return -1;
}
