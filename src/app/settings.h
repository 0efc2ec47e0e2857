// The viewer's settings: NTSCOPE_* environment variables, read once at start-up. The command
// line stays the sample interval alone; every other choice is made here.
#ifndef NTSCOPE_APP_SETTINGS_H
#define NTSCOPE_APP_SETTINGS_H

#include <stdint.h>

#include <string>

#include "base/modes.h"
#include "video/picture.h"

// Where the status line goes (NTSCOPE_STATUS); false as a condition when it goes nowhere.
enum status_place {
    status_off,       // 0
    status_on_stderr, // 1: a line on standard error each second
    status_in_window, // window: drawn into the window's band below the picture each second
};

struct viewer_settings {
    lock_kind lock = lock_exact;                  // NTSCOPE_LOCK
    picture_mode picture = picture_mode::samples; // NTSCOPE_PICTURE
    chroma_mode chroma = chroma_mode::keep;       // NTSCOPE_CHROMA
    fields_kind fields = fields_block;            // NTSCOPE_FIELDS
    status_place status = status_off; // NTSCOPE_STATUS
    // NTSCOPE_RECORD: the capture file every value of the every-field run is recorded to, or
    // empty; replaced when it exists only with NTSCOPE_RECORD_FORCE=yes.
    std::string record;
    bool record_force = false;
};

// The settings the viewer runs with; their defaults until read_viewer_settings has run.
extern viewer_settings settings;

// Reads every NTSCOPE_* variable of the viewer that is set. A bad value leaves its default in
// place and makes the result false, after a line on standard error naming the variable, its
// value and what is accepted; every variable is checked, so that one run names them all.
bool read_viewer_settings(viewer_settings *s);

#endif
