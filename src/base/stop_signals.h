// Ctrl-C (SIGINT), SIGTERM and a closed terminal (SIGHUP) as a request to stop: noted, for the
// program's loops to see between their steps, so that it ends through its own way out and
// removes or keeps its outputs as it means to.
#ifndef NTSCOPE_BASE_STOP_SIGNALS_H
#define NTSCOPE_BASE_STOP_SIGNALS_H

// From now on each of the three is noted instead of ending the process; a write to a pipe or
// socket whose reader has gone fails with EPIPE instead of ending it by SIGPIPE.
void catch_stop_signals();

// The same, but only the first of each is noted: the second ends the process as the signal
// does, for a program that waits on a driver that may never return to its loop.
void catch_stop_signals_once();

// The signal that asked to stop, or 0.
int stop_signal();

#endif
