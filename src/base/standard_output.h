// Whether what a program printed on standard output reached it: a full disk or a closed
// descriptor is said, not taken for success.
#ifndef NTSCOPE_BASE_STANDARD_OUTPUT_H
#define NTSCOPE_BASE_STANDARD_OUTPUT_H

// Flushes standard output. False, with "PROGRAM: standard output: REASON" on standard error,
// when not all of it could be written.
bool standard_output_written(const char *program);

#endif
