// A capture played once in the viewer's window, at full pace, and the window as it stands when
// the simulated scope has reached the capture's end: what the window tests compare with the
// decoder's picture of the same capture.
#ifndef NTSCOPE_TESTS_REPLAY_WINDOW_H
#define NTSCOPE_TESTS_REPLAY_WINDOW_H

#include <stdint.h>

#include <string>
#include <vector>

#include "process.h"

struct replay_result {
    bool window_found = false, grabbed = false;
    std::vector<uint32_t> shown; // the window's pixels, 0x00RRGGBB
    process_result viewer;       // it ends by itself, 2 s after the last sample
    std::string end_message;     // the simulated scope's word that the capture's end is reached
};

// Records `seconds` of the simulated still test card at 150 ns, at full pace, with the recorder
// program. False, with *failure, when it does not.
bool record_still_card(const std::string &recorder, const std::string &capture,
                       const std::string &seconds, std::string *failure);

// The picture the decoder program makes of the capture with the options given, read back. False,
// with *failure, when it makes none.
bool decoded_picture(const std::string &decoder, std::vector<std::string> options,
                     const std::string &capture, const std::string &picture,
                     std::vector<uint32_t> *pixels, std::string *failure);

// Starts the viewer as `viewer` says, with the capture as its source, played once at full pace,
// on the X display.
replay_result replay_once(const std::string &display, process_options viewer,
                          const std::string &capture);

// The pixels that differ between two pictures of the same size.
size_t differing_pixels(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b);

#endif
