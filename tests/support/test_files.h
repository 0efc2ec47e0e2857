// Files and folders the tests make: a name of their own in the temporary folder, and what
// stands at a path.
#ifndef NTSCOPE_TESTS_TEST_FILES_H
#define NTSCOPE_TESTS_TEST_FILES_H

#include <string>

// A path in the temporary folder (TEST_TMPDIR, as GoogleTest takes it, or /tmp) that no other
// process uses: ntscope-PROGRAM-PID-name, PROGRAM being the test program's name.
std::string temporary(const std::string &name);

// Whether anything stands at the path (a link is followed).
bool exists(const std::string &path);

// Whether a regular file stands there (a link is followed).
bool is_file(const std::string &path);

// Removes the folder and every file in it; a path where nothing stands is left as it is.
void remove_folder(const std::string &path);

#endif
