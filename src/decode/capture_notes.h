// What ntscope-decode says of the capture itself, beside its fields: the values the scope lost
// while it was recorded, and the stretches of the file that are damaged.
#ifndef NTSCOPE_DECODE_CAPTURE_NOTES_H
#define NTSCOPE_DECODE_CAPTURE_NOTES_H

#include "files/capture_file.h"

// The status of a decode that went through a damaged capture: its picture is written, made of
// what could be read.
constexpr int exit_decoded_damaged = 2;

// A line on standard output, before the fields, when the comment states gaps: how many values
// were lost and where.
void say_capture_gaps(const capture_reader &reader);

// A warning for each damaged stretch passed: where, and how many samples (and seconds) it lost.
void warn_of_damage(const capture_reader &reader);

// exit_decoded_damaged when a damaged stretch was passed, else `decoded`.
int decoded_status(const capture_reader &reader, int decoded);

#endif
