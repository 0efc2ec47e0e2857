// The settings the viewer's command line gives, put in place of the environment's: each option
// becomes its variable, so that whatever reads the variable reads the option.
#ifndef NTSCOPE_APP_GIVEN_SETTINGS_H
#define NTSCOPE_APP_GIVEN_SETTINGS_H

#include <stdint.h>

#include "base/viewer_options.h"

// Sets each given variable, and for --real-source each of its four that no option gives, at
// the interval the viewer runs at.
void give_settings(const viewer_command_line &line, int32_t interval_ns);

// "--lock" when this run's command line gave variable, else nullptr: a refusal names what the
// user wrote.
const char *option_giving(const char *variable);

#endif
