#ifndef NTSCOPE_BASE_QUIT_H
#define NTSCOPE_BASE_QUIT_H

// The way out for fatal failures: shuts SDL down and ends the process with exit_code.
[[noreturn]] void quit(int exit_code);

#endif
