// ntscope-shot: saves the contents of a window on $DISPLAY, found by its
// size, as a PNG.

#include "files/png_file.h"
#include "x11_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Kept a whole number of seconds, since the failure message divides it by 1000 in integers.
const int wait_for_window_ms = 5000;

void usage()
{
    std::fprintf(stderr, "usage: ntscope-shot OUT.png [WIDTHxHEIGHT]   (default 800x600)\n");
}

// Accepts only "<digits>x<digits>" with both sides positive.
bool parse_size(const std::string &text, int *width, int *height)
{
    // Splits at the first x, so "800x600x2" leaves "600x2" as the second part, which the digit
    // check refuses.
    size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return false;
    std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    long values[2];
    for (int i = 0; i < 2; i++) {
        // The digit check keeps out signs and spaces that strtol would accept, and five digits cap
        // a side at 99999, so neither strtol nor the later cast to int can overflow.
        if (parts[i].find_first_not_of("0123456789") != std::string::npos
            || parts[i].size() > 5)
            return false;
        values[i] = std::strtol(parts[i].c_str(), nullptr, 10);
        // Catches "0" and "00000", which pass the digit check. The outputs are written only after
        // both sides pass, so a failure leaves the caller's values alone.
        if (values[i] <= 0)
            return false;
    }
    *width = static_cast<int>(values[0]);
    *height = static_cast<int>(values[1]);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        usage();
        // Exit status 2 means bad arguments; failures after parsing return 1.
        return 2;
    }
    std::string out = argv[1];
    int width = 800, height = 600;
    if (argc == 3 && !parse_size(argv[2], &width, &height)) {
        std::fprintf(stderr, "ntscope-shot: bad window size '%s', expected WIDTHxHEIGHT such as 800x600\n",
                     argv[2]);
        usage();
        return 2;
    }

    const char *display_env = std::getenv("DISPLAY");
    // getenv gives null for an unset variable, which std::string must not be built from; unset and
    // empty then share one error.
    std::string display_name = display_env ? display_env : "";
    if (display_name.empty()) {
        std::fprintf(stderr, "ntscope-shot: DISPLAY is not set, no X server to take a shot from\n");
        return 1;
    }
    Display *d = XOpenDisplay(display_name.c_str());
    if (!d) {
        std::fprintf(stderr, "ntscope-shot: cannot open display '%s'\n", display_name.c_str());
        return 1;
    }

    Window w = find_lasting_window(d, width, height, wait_for_window_ms);
    if (!w) {
        std::fprintf(stderr, "ntscope-shot: no viewable %dx%d window on display '%s' within %d s\n",
                     width, height, display_name.c_str(), wait_for_window_ms / 1000);
        XCloseDisplay(d);
        return 1;
    }

    std::vector<uint32_t> pixels;
    int grabbed_width = 0, grabbed_height = 0;
    bool grabbed = grab_window(d, w, &pixels, &grabbed_width, &grabbed_height);
    // Closed before the result is checked, so success and failure both release the connection.
    XCloseDisplay(d);
    if (!grabbed) {
        std::fprintf(stderr, "ntscope-shot: cannot grab the %dx%d window on display '%s'\n",
                     width, height, display_name.c_str());
        return 1;
    }

    std::string error;
    // Takes the size the grab reported, not the one asked for.
    if (!write_png(out, pixels.data(), grabbed_width, grabbed_height, grabbed_width, true, &error)) {
        std::fprintf(stderr, "ntscope-shot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
