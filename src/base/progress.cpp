/*
 * Keeps one rewritable line on the terminal, with its state in a single static object that
 * start_progress resets. Code that prints other lines calls clear_progress first; after
 * end_progress nothing is shown until the next start.
 */
#include "base/progress.h"

#include <unistd.h>

#include <chrono>

namespace {

// Ten updates a second: readable, and no cost beside the work.
constexpr auto progress_every = std::chrono::milliseconds(100);

struct progress_state {
    bool on = false;
    bool shown = false;          // a progress line stands on the terminal now
    bool output_on_terminal = false; // standard output's lines share the terminal
    std::chrono::steady_clock::time_point last_shown;
};

progress_state progress;

} // namespace

void start_progress() {
    progress = progress_state{};
    progress.on = isatty(STDERR_FILENO) == 1;
    progress.output_on_terminal = isatty(STDOUT_FILENO) == 1;
}

bool progress_on() { return progress.on; }

void show_progress(const std::string &text) {
    if (!progress.on)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Text that comes too soon is dropped, not kept for later. After a clear, the next text shows
    // at once.
    if (progress.shown && now - progress.last_shown < progress_every)
        return;
    // Buffered standard output goes out first, or it could land on top of the progress line later.
    std::fflush(stdout);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    progress.shown = true;
    progress.last_shown = now;
}

void clear_progress(std::FILE *stream) {
    // With standard output sent elsewhere, its lines do not touch the progress line, which then
    // stays.
    if (!progress.shown || (stream != stderr && !progress.output_on_terminal))
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress.shown = false;
}

void end_progress(const std::string &summary) {
    if (!progress.on)
        return;
    clear_progress(stderr);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", summary.c_str());
    progress.on = false;
}
