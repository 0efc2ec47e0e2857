// ntscope-keys: drives the viewer's window on $DISPLAY as a user would for a while, pressing an
// arrow key every few seconds (Right, Left, Down, Up in turn, so that the settings come back),
// and meanwhile counts the new fields the window shows: the rows of one parity change when a
// field is drawn on them. Used by scripts/soak.

#include "x11_support.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int window_width = 800, window_height = 600;
constexpr int wait_for_window_ms = 10000;
// The strip where the test card's box runs, near the bottom of the 508 rows the fields fill:
// it changes with every field, the box having moved.
constexpr int strip_top = 440, strip_rows = 68;
// Far more often than fields come (one per block of 75 ms at most), so that no two fields of
// the same parity are drawn between two looks.
constexpr auto look_every = std::chrono::milliseconds(15);

std::atomic<int> x_error(0);

int note_x_error(Display *, XErrorEvent *event) {
    x_error = event->error_code;
    return 0;
}

void usage() {
    std::fprintf(stderr, "usage: ntscope-keys SECONDS [KEY_EVERY_SECONDS]   (a key every 5 s)\n");
}

bool read_seconds(const char *text, double *seconds) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0) || value > 1e7)
        return false;
    *seconds = value;
    return true;
}

// The strip's pixels, as the server holds them; false when the window is gone.
bool look_at_strip(Display *d, Window w, std::vector<char> *pixels) {
    x_error = 0;
    XImage *image = XGetImage(d, w, 0, strip_top, window_width, strip_rows, AllPlanes, ZPixmap);
    XSync(d, False);
    if (!image || x_error)
        return false;
    pixels->assign(image->data, image->data + static_cast<size_t>(image->bytes_per_line) *
                                                  static_cast<size_t>(image->height));
    XDestroyImage(image);
    return true;
}

// Whether the rows of one parity (window rows of that parity) differ between two looks.
bool rows_changed(const std::vector<char> &before, const std::vector<char> &after, int parity) {
    const size_t row_bytes = before.size() / strip_rows;
    for (int row = (strip_top + parity) % 2; row < strip_rows; row += 2)
        if (std::memcmp(&before[row * row_bytes], &after[row * row_bytes], row_bytes) != 0)
            return true;
    return false;
}

// Presses the keys on a connection of its own, so that looking goes on meanwhile.
void press_keys(const std::string &display_name, double every_s, const std::atomic<bool> *done,
                std::atomic<int> *pressed) {
    Display *d = XOpenDisplay(display_name.c_str());
    if (!d)
        return;
    const KeySym keys[] = {XK_Right, XK_Left, XK_Down, XK_Up};
    auto next = std::chrono::steady_clock::now() + std::chrono::duration<double>(every_s);
    while (!*done) {
        if (std::chrono::steady_clock::now() >= next) {
            press_key(d, keys[*pressed % 4]);
            ++*pressed;
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(every_s));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(d);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 0, every_s = 5;
    if (argc < 2 || argc > 3 || !read_seconds(argv[1], &seconds) ||
        (argc == 3 && !read_seconds(argv[2], &every_s))) {
        usage();
        return 2;
    }
    const char *display_env = std::getenv("DISPLAY");
    const std::string display_name = display_env ? display_env : "";
    if (display_name.empty()) {
        std::fprintf(stderr,
                     "ntscope-keys: DISPLAY is not set, no X server to find the window on\n");
        return 1;
    }
    XInitThreads();
    XSetErrorHandler(note_x_error);
    Display *d = XOpenDisplay(display_name.c_str());
    if (!d) {
        std::fprintf(stderr, "ntscope-keys: cannot open display '%s'\n", display_name.c_str());
        return 1;
    }
    const Window w = find_lasting_window(d, window_width, window_height, wait_for_window_ms);
    std::vector<char> before, now;
    if (!w || !look_at_strip(d, w, &before)) {
        std::fprintf(stderr, "ntscope-keys: no viewable %dx%d window on display '%s' within %d s\n",
                     window_width, window_height, display_name.c_str(), wait_for_window_ms / 1000);
        XCloseDisplay(d);
        return 1;
    }

    std::atomic<bool> done(false);
    std::atomic<int> pressed(0);
    std::thread presser(press_keys, display_name, every_s, &done, &pressed);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    long fields[2] = {0, 0};
    bool window_gone = false;
    for (auto next = start + look_every; std::chrono::steady_clock::now() < end;
         next += look_every) {
        std::this_thread::sleep_until(next);
        if (!look_at_strip(d, w, &now)) {
            window_gone = true;
            break;
        }
        for (int parity = 0; parity < 2; ++parity)
            fields[parity] += rows_changed(before, now, parity);
        before.swap(now);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    presser.join();
    XCloseDisplay(d);

    std::printf("%d key presses in %.1f s, %ld new fields seen (%ld on even rows, %ld on odd "
                "rows)\n",
                pressed.load(), elapsed, fields[0] + fields[1], fields[0], fields[1]);
    if (window_gone) {
        std::fprintf(stderr, "ntscope-keys: the window went away after %.1f s\n", elapsed);
        return 1;
    }
    return 0;
}
