// ntscope-decode's progress on a terminal: how far into the capture the decode is, block by
// block or in seconds of signal, and a summary line at the end.
#ifndef NTSCOPE_DECODE_DECODE_PROGRESS_H
#define NTSCOPE_DECODE_DECODE_PROGRESS_H

#include <stdint.h>

#include <chrono>

#include "files/capture_file.h"
#include "pipeline/pipeline.h"

// "Decoding card.wav: block 19 of 132, 19 fields" at block `block` of the block mode.
void show_block_progress(const capture_reader &reader, int64_t block, const pipeline &p);

// "Decoding card.wav: 12.3 s of 60.0 s, 737 fields" as far as the stream has been read.
void show_stream_progress(const capture_reader &reader, const pipeline &p);

// "Decoded card.wav: 60.0 s of signal, 3596 fields, in 0.55 s (109 times real time)" in place
// of the progress line, from the decode's start.
void end_decode_progress(const capture_reader &reader, const pipeline &p,
                         std::chrono::steady_clock::time_point started);

#endif
