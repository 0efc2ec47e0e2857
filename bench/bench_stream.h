// The every-field decode of a 10 s capture, against a read of the same samples.
#ifndef NTSCOPE_BENCH_BENCH_STREAM_H
#define NTSCOPE_BENCH_BENCH_STREAM_H

#include <SDL.h>

#include <map>
#include <string>

// Registers read_pass/stream_10s, every_field/stream_10s, which decodes into frame_surface
// and weaves every field into a picture, and every_field_end_only/stream_10s, which draws and
// weaves only what the picture at the end takes.
void register_stream_benchmarks(SDL_Surface *frame_surface);

// The every-field decode as a multiple of real time and of the read pass, from the runs' times
// in ns by name.
void print_stream_ratios(const std::map<std::string, double> &ns);

#endif
