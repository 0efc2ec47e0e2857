/*
 * Builds the text of the decode's progress lines from two sources: the reader tells how far into
 * the capture it is, the pipeline's counts how much has been found. Each public function returns
 * at once when progress is off, so callers need not ask first.
 */
#include "decode/decode_progress.h"

#include <cstdio>
#include <string>

#include "acquisition/block.h"
#include "base/progress.h"

namespace {

// Converted to double before multiplying, so a long capture cannot overflow an integer: 1,000,000
// samples 16 ns apart are 0.016 s.
double seconds_of(const capture_reader &reader, int64_t samples) {
    return static_cast<double>(samples) * reader.interval_ns * 1e-9;
}

// The sinks pointer may be null; frames are counted in the text only while a video is being
// written.
std::string fields_of(const pipeline &p) {
    std::string text = ", " + std::to_string(p.counts.fields) + " fields";
    if (p.sinks && p.sinks->video.on)
        text += ", " + std::to_string(p.sinks->video.frames) + " frames";
    return text;
}

} // namespace

void show_block_progress(const capture_reader &reader, int64_t block, const pipeline &p) {
    if (!progress_on())
        return;
    // A negative sample count means the length is unknown, and the total is then left out.
    std::string text = "Decoding " + reader.path + ": block " + std::to_string(block);
    // The first block serves the calibration only.
    if (reader.samples >= 0)
        text += " of " + std::to_string(reader.samples / streaming_block_samples - 1);
    show_progress(text + fields_of(p));
}

void show_stream_progress(const capture_reader &reader, const pipeline &p) {
    if (!progress_on())
        return;
    // Only the numbers go through this fixed buffer; the path is joined as a string, whatever its
    // length.
    char text[96];
    if (reader.samples >= 0)
        std::snprintf(text, sizeof text, "%.1f s of %.1f s", seconds_of(reader, reader.samples_read),
                      seconds_of(reader, reader.samples));
    else
        std::snprintf(text, sizeof text, "%.1f s", seconds_of(reader, reader.samples_read));
    show_progress("Decoding " + reader.path + ": " + text + fields_of(p));
}

void end_decode_progress(const capture_reader &reader, const pipeline &p,
                         std::chrono::steady_clock::time_point started) {
    if (!progress_on())
        return;
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Measured by the samples read, not those stated, so a decode that stopped early claims no
    // more than it did.
    const double signal = seconds_of(reader, reader.samples_read);
    char text[128];
    std::snprintf(text, sizeof text, "%.1f s of signal%s, in %.2f s (%.0f times real time)",
                  signal, fields_of(p).c_str(), took, took > 0 ? signal / took : 0.0);
    end_progress("Decoded " + reader.path + ": " + text);
}
