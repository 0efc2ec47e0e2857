/*
 * Builds temporary paths that carry the program name and pid, tells what stands at a path, and
 * removes a folder with its direct files.
 */
#include "test_files.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string temporary(const std::string &name) {
    const char *given = std::getenv("TEST_TMPDIR");
    // An empty TEST_TMPDIR counts as unset, which also keeps folder.back() valid.
    std::string folder = given && *given ? given : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder + "ntscope-" + program_invocation_short_name + "-" + std::to_string(getpid()) +
           "-" + name;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void remove_folder(const std::string &path) {
    if (DIR *folder = opendir(path.c_str())) {
        while (const dirent *entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink((path + "/" + name).c_str());
        }
        closedir(folder);
    }
    // rmdir takes only an empty folder, so it follows the loop; a folder holding subfolders stays.
    rmdir(path.c_str());
}
