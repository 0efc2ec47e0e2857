// A progress line for a long run, on a terminal only: standard error's last line, rewritten in
// place, and erased before any other line is printed, so that no line lands after it.
#ifndef NTSCOPE_BASE_PROGRESS_H
#define NTSCOPE_BASE_PROGRESS_H

#include <cstdio>
#include <string>

// On when standard error is a terminal; off (every call below does nothing) otherwise.
void start_progress();

bool progress_on();

// Shows text as the progress line: at once when none is shown, else at most every 100 ms.
void show_progress(const std::string &text);

// Erases the progress line ("\r" and erase to its end) before a line is printed on stream:
// standard error, or standard output where it is the same terminal.
void clear_progress(std::FILE *stream);

// Erases the progress line and prints summary in its place, as a line of its own.
void end_progress(const std::string &summary);

#endif
