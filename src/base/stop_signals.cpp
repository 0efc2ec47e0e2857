#include "base/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t noted_signal = 0;

void note_stop(int signal_number) { noted_signal = signal_number; }

void catch_with(int flags) {
    struct sigaction action = {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes are restarted: the loops look at the note between blocks.
    action.sa_flags = SA_RESTART | flags;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

} // namespace

void catch_stop_signals() { catch_with(0); }

void catch_stop_signals_once() { catch_with(SA_RESETHAND); }

int stop_signal() { return noted_signal; }
