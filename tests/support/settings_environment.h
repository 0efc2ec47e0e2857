// The NTSCOPE_* settings of the caller's environment (the viewer's, the simulated scope's), kept
// away from what the tests run: every variable of that prefix, found in the environment itself,
// so that a setting added to a program needs no list here.
#ifndef NTSCOPE_TESTS_SETTINGS_ENVIRONMENT_H
#define NTSCOPE_TESTS_SETTINGS_ENVIRONMENT_H

#include <string>
#include <utility>
#include <vector>

// Each NTSCOPE_* variable set in this process's environment, with its value.
std::vector<std::pair<std::string, std::string>> ntscope_settings();

// Removes every NTSCOPE_* variable from this process's environment: in a child before it runs a
// program, or in a test that runs the simulated scope or the viewer's code in its own process.
void clear_ntscope_settings();

// Puts settings taken by ntscope_settings back, after clearing what was set since.
void restore_ntscope_settings(const std::vector<std::pair<std::string, std::string>> &settings);

#endif
