/*
 * Tests output paths before they are used, by looking them up and comparing text; nothing is
 * created or changed here. check_outputs_apart holds each given output against the input, the
 * numbered pictures of the frames folder and the outputs listed before it, and stops at the first
 * clash. Those comparisons rest on names_same_file, which falls back on resolved names when a path
 * does not exist yet. check_output_ending stands apart and looks at the text alone.
 */
#include "files/output_names.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "files/output_file.h"

namespace {

std::string name_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path by its real path, or where it does not exist (yet) by its nearest folder's real path
// and the names below it: "./a.png", "a.png", "sub/../a.png" and "new/../a.png" are one file.
std::string resolved_name(const std::string &path) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real))
        return real;
    if (path.empty() || path == "." || path == "/")
        return path; // nothing above it to resolve
    // Each call drops the last name, so the recursion ends at ".", "/" or a folder that exists. In
    // /w without a folder new, "new/../a.png" goes down to ".", comes back as "/w/new", loses
    // "new" again to the "..", and ends as "/w/a.png".
    const std::string folder = resolved_name(folder_of(path)), name = name_of(path);
    if (name.empty() || name == ".")
        return folder;
    if (name == "..")
        return folder_of(folder);
    return folder + "/" + name;
}

// field-0001.png, ..., field-12345.png: the names the field pictures take in their folder.
bool is_field_picture_name(const std::string &name) {
    // Ten characters are fixed, "field-" and ".png": "field-0001.png" has 14, which leaves 4
    // digits. A name shorter than ten counts as 0 digits, because the unsigned subtraction would
    // wrap round.
    const size_t digits = name.size() >= 10 ? name.size() - 10 : 0;
    if (digits < 4 || name.compare(0, 6, "field-") != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    for (size_t i = 6; i < 6 + digits; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool in_frames(const std::string &path, const std::string &frames_dir) {
    return !frames_dir.empty() && is_field_picture_name(name_of(path)) &&
           names_same_file(folder_of(path), frames_dir);
}

bool given(const std::string &path) { return !path.empty() && path != "-"; }

} // namespace

bool names_same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    // stat follows links, so a link and its target compare equal. When just one of the two exists,
    // the names decide.
    const bool a_exists = stat(a.c_str(), &sa) == 0, b_exists = stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved_name(a) == resolved_name(b);
}

bool check_outputs_apart(const std::string &input, const std::vector<named_output> &outputs,
                         const std::string &frames_dir, std::string *error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const named_output &o = outputs[i];
        if (!given(o.path))
            continue;
        if (names_same_file(o.path, input)) {
            *error = o.path + ": is " + input + ", the file being read: " + o.what +
                     " never replaces its input; give it another name";
            return false;
        }
        if (in_frames(o.path, frames_dir)) {
            *error = o.path + ": is one of the field pictures --frames writes to " + frames_dir +
                     ": give " + o.what + " another name";
            return false;
        }
        // Looking back at earlier outputs alone meets each pair once.
        for (size_t j = 0; j < i; ++j)
            if (given(outputs[j].path) && names_same_file(o.path, outputs[j].path)) {
                *error = o.path + ": is named for both " + outputs[j].what + " and " + o.what +
                         " (" + outputs[j].path + "): give each its own file";
                return false;
            }
    }
    // No output need name the input for it to be overwritten: the field pictures could land on it.
    if (in_frames(input, frames_dir)) {
        *error = input + ": is the file being read, and one of the field pictures --frames "
                         "writes to " + frames_dir + ": give --frames another folder";
        return false;
    }
    return true;
}

bool check_output_ending(const std::string &path, const char *ending, const char *format,
                         std::string *error) {
    const size_t n = std::strlen(ending);
    // At least one character other than '/' must stand before the ending: "a.PNG" passes for
    // ".png", while ".png" and "dir/.png" are refused.
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, ending) == 0 &&
        path[path.size() - n - 1] != '/')
        return true;
    *error = path + ": is written as " + format + ", so its name must end in " + ending;
    return false;
}
