// ntscope-decode's every-field mode: the capture as one continuous stream through the
// pipeline, every field found in it woven into the picture in order and handed to the sinks
// (the field lines, the frames, the video) on the signal's clock.
#ifndef NTSCOPE_DECODE_EVERY_FIELD_H
#define NTSCOPE_DECODE_EVERY_FIELD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "files/capture_file.h"
#include "pipeline/pipeline.h"

// Feeds first_block (the calibration block, already read) and then the rest of the capture to
// the pipeline as one stream, and completes the sinks' outputs. False, with *error, when the
// capture cannot be read, the field image cannot be locked, an output written, or a stop signal
// came (stop_signal then says which; *error is empty).
bool decode_every_field(capture_reader *reader, const std::vector<int16_t> &first_block,
                        pipeline *p, std::string *error);

#endif
