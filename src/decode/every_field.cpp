/*
 * Runs a whole capture through the pipeline as one stream: the block already read comes first,
 * then chunks until the reader gives none, a feed fails or a stop signal arrives. Whatever ended
 * the loop, the sinks are finished last and told whether it went well.
 */
#include "decode/every_field.h"

#include <SDL.h>

#include <algorithm>

#include "acquisition/block.h"
#include "base/stop_signals.h"
#include "decode/decode_progress.h"

namespace {

// Feeds a chunk of the capture, field by field.
bool feed(pipeline *p, const int16_t *samples, int32_t count, std::string *error) {
    pipeline_result result;
    // The pipeline may take less than it is offered, so the rest is offered again from where it
    // stopped; a negative count is a failure.
    for (int32_t at = 0; at < count;) {
        const int32_t taken = pipeline_feed(p, samples + at, count - at, false, &result);
        if (taken < 0) {
            *error = result.image_failed
                         ? std::string("Couldn't lock the display surface: ") + SDL_GetError()
                         : result.error;
            return false;
        }
        at += taken;
    }
    return true;
}

} // namespace

bool decode_every_field(capture_reader *reader, const std::vector<int16_t> &first_block,
                        pipeline *p, std::string *error) {
    // Sized for the larger of the first block and the chunks read below.
    start_pipeline_stream(
        p, std::max(streaming_block_samples, static_cast<int32_t>(first_block.size())), true);
    bool ok = feed(p, first_block.data(), static_cast<int32_t>(first_block.size()), error);
    // To the capture's last whole sample, whatever its header states.
    std::vector<int16_t> chunk(streaming_block_samples);
    for (int64_t count = 0; ok && stop_signal() == 0 &&
                            (count = read_capture_stretch(reader, chunk.data(),
                                                          streaming_block_samples)) > 0;) {
        ok = feed(p, chunk.data(), static_cast<int32_t>(count), error);
        show_stream_progress(*reader, *p);
    }
    // A stop outranks a feed's failure: the empty error is how the caller tells it apart.
    if (stop_signal() != 0) {
        error->clear();
        ok = false;
    }
    // A failed read also ends the loop with a count of 0, like the capture's end; only read_error
    // tells them apart.
    if (ok && !reader->read_error.empty()) {
        *error = reader->read_error;
        ok = false;
    }
    if (ok)
        finish_pipeline_stream(p);
    return finish_sinks(p->sinks, ok, error);
}
