// The word when there is no picture: after 2 s of blocks without a field, one line on standard
// error saying what the signal looks like, once for each such stretch, and one more when fields
// come back.
#ifndef NTSCOPE_APP_NO_PICTURE_H
#define NTSCOPE_APP_NO_PICTURE_H

#include <stdint.h>

#include <string>

#include "app/settings.h"
#include "video/tolerant_lock.h"

struct no_picture_watch {
    int64_t last_field_ms; // when the last field was found, or the watch started
    bool said;             // the stretch without fields has been told
    std::string word;      // what was told of it while it lasts (for the window's band)
};

// What the samples of a block look like to the tolerant lock, which followed them into *lock
// (drawing nothing): a line for the viewer to print. In the exact lock it says too whether the
// tolerant lock finds fields in them.
std::string describe_signal(lock_kind lock_in_use, tolerant_lock *lock, const int16_t *samples,
                            int32_t count, int32_t sample_interval_ns);

// Samples decoded at now_ms (a steady clock's milliseconds), a field among them or not: keeps
// the time of the last field, and says when fields come back. True when the stretch without a
// field has lasted 2 s and is not told yet: tell_no_picture then tells it.
bool no_picture_due(no_picture_watch *watch, int64_t now_ms, bool field_found);
void tell_no_picture(no_picture_watch *watch, const std::string &description);

// A block decoded at now_ms: says what there is to say, describing the block when it is due.
void watch_fields(no_picture_watch *watch, int64_t now_ms, bool field_found,
                  lock_kind lock_in_use, tolerant_lock *lock, const int16_t *samples,
                  int32_t count, int32_t sample_interval_ns);

#endif
