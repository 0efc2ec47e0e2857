/*
 * Makes the two pictures that a window test compares, using child processes for the recorder,
 * decoder and viewer. record_still_card produces a capture, decoded_picture turns it into pixels
 * through a PNG file, and replay_once plays it in the viewer and grabs the window.
 * differing_pixels then counts the mismatches. A program's failure is passed on as its captured
 * stderr.
 */
#include "replay_window.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "files/png_file.h"
#include "x11_support.h"

bool record_still_card(const std::string &recorder, const std::string &capture,
                       const std::string &seconds, std::string *failure) {
    process_options record;
    record.arguments = {recorder, "--force", capture, "150", seconds};
    record.environment = {{"NTSCOPE_SIM_SOURCE", "still"}, {"NTSCOPE_SIM_PACE", "fast"}};
    const process_result r = run_process(record, 30);
    *failure = r.err;
    return r.exited && r.status == 0;
}

bool decoded_picture(const std::string &decoder, std::vector<std::string> options,
                     const std::string &capture, const std::string &picture,
                     std::vector<uint32_t> *pixels, std::string *failure) {
    process_options decode;
    decode.arguments = {decoder, "--force"};
    decode.arguments.insert(decode.arguments.end(), options.begin(), options.end());
    decode.arguments.push_back(capture);
    decode.arguments.push_back(picture);
    const process_result r = run_process(decode, 30);
    *failure = r.err;
    if (!r.exited || r.status != 0)
        return false;
    int width = 0, height = 0;
    return read_png(picture, pixels, &width, &height, failure);
}

replay_result replay_once(const std::string &display, process_options viewer,
                          const std::string &capture) {
    replay_result result;
    // Searched for in the viewer's stderr, so it has to match the simulated scope's wording and
    // the capture path exactly.
    result.end_message = "the end of " + capture + " is reached";
    // Appended after the caller's own entries; start_process sets them in order, so these win over
    // an earlier entry of the same name.
    viewer.environment.push_back({"NTSCOPE_SIM_SOURCE", "file:" + capture});
    viewer.environment.push_back({"NTSCOPE_SIM_PACE", "fast"});
    viewer.environment.push_back({"NTSCOPE_SIM_LOOP", "no"});
    running_process p = start_process(viewer);
    Display *d = XOpenDisplay(display.c_str());
    if (d) {
        const Window w = find_lasting_window(d, 800, 600, 10000);
        result.window_found = w != 0;
        if (w) {
            // Past its end the scope delivers nothing, and the viewer waits 2 s before it gives
            // up, showing its last field meanwhile.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The whole stderr file is read again on each round. The grab follows even if the 10 s
            // run out before the message appears.
            while (read_file(p.stderr_path).find(result.end_message) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int width = 0, height = 0;
            result.grabbed = grab_window(d, w, &result.shown, &width, &height);
        }
        XCloseDisplay(d);
    }
    // Reached on every path, also without a display or window, so that the viewer is reaped and
    // its output files are removed.
    result.viewer = wait_process(p, 10);
    return result;
}

size_t differing_pixels(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    // Pixels without a counterpart count as different: sizes 10 and 7 start the count at 3.
    // Subtracting the smaller from the larger keeps the unsigned result from wrapping.
    size_t differing = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        differing += a[i] != b[i];
    return differing;
}
