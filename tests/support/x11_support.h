// X11 helpers shared by the window tests and the ntscope-shot tool: a private
// Xvfb server, window lookup by size, screen grabs and synthetic key presses.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Starts "Xvfb -displayfd ... -screen 0 1024x768x24" and returns its display
// name (":N").  Xvfb picks a free display number itself, so several tests may
// call this at the same time.  On failure prints why to stderr, sets *pid to
// -1 and returns an empty string.
std::string start_xvfb(pid_t *pid);

// Terminates an Xvfb started by start_xvfb and reaps it; ignores pid <= 0.
void stop_xvfb(pid_t pid);

// Waits up to timeout_ms for a viewable window of exactly width x height
// anywhere in the window tree; returns it, or 0 if none appeared in time.
Window find_window(Display *d, int width, int height, int timeout_ms);

// sdl12-compat may show a first window of the size for a moment and replace it by the one it
// draws in: this waits for the window that is still there half a second after it was found.
Window find_lasting_window(Display *d, int width, int height, int timeout_ms);

// Waits up to timeout_ms until no viewable window of that size is left; false if one still is.
bool wait_for_no_window(Display *d, int width, int height, int timeout_ms);

// Copies the window's contents as 0x00RRGGBB pixels, row-major, top-left
// first.  Prints why to stderr and returns false if X refuses the grab.
bool grab_window(Display *d, Window w, std::vector<uint32_t> *pixels,
                 int *width, int *height);

// Presses and releases the key carrying sym through XTest, as a real keyboard
// would, and waits briefly so the client sees a separate press.
void press_key(Display *d, KeySym sym);

// Asks the window's client to close it, as a window manager does when the
// user clicks the close button: a WM_DELETE_WINDOW message of the
// WM_PROTOCOLS kind, sent to the window.
void ask_window_to_close(Display *d, Window w);

