#include "files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool fail(std::string *error, const std::string &path, const std::string &what) {
    *error = path + ": " + what;
    return false;
}

std::string name_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether link() failed for want of hard links on the filesystem rather than for the path.
bool has_hard_links(int why) {
    return why != EPERM && why != EOPNOTSUPP && why != ENOSYS && why != EMLINK;
}

// ".NAME.XXXXXX" beside the target, or where that would be longer than a name may be (a name
// of 249 to 255 bytes), the shorter ".ntscope-XXXXXX".
std::string temporary_pattern(const std::string &target) {
    const std::string name = name_of(target);
    const char *const suffix = ".XXXXXX";
    if (1 + name.size() + std::strlen(suffix) <= NAME_MAX)
        return folder_of(target) + "/." + name + suffix;
    return folder_of(target) + "/.ntscope" + suffix;
}

} // namespace

const char *file_kind(unsigned mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a link";
    return "not a regular file";
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// What open_output finds at the path: its target, and whether it replaces one. *st is what
// stands there when something does.
bool examine_output(const std::string &path, bool replace, output_file *out, struct stat *st,
                    std::string *error) {
    *out = output_file();
    out->path = out->target = path;
    if (lstat(path.c_str(), st) == 0) {
        if (!replace)
            return fail(error, path, "exists already: give --force to replace it");
        if (S_ISLNK(st->st_mode)) {
            char resolved[PATH_MAX];
            if (stat(path.c_str(), st) != 0 || !realpath(path.c_str(), resolved))
                return fail(error, path, "is a link to nothing that can be replaced (" +
                                             std::string(std::strerror(errno)) + ")");
            out->target = resolved;
        }
        if (!S_ISREG(st->st_mode))
            return fail(error, path,
                        std::string("is ") + file_kind(st->st_mode) +
                            ": only a regular file is replaced, and this is left as it is");
        out->replacing = true;
    } else if (errno != ENOENT) {
        return fail(error, path, std::strerror(errno));
    }
    return true;
}

} // namespace

bool check_output(const std::string &path, bool replace, std::string *error) {
    output_file out;
    struct stat st;
    // Nothing there: what is wrong with the path itself is said where the output is made.
    if (lstat(path.c_str(), &st) != 0)
        return true;
    return examine_output(path, replace, &out, &st, error);
}

bool open_output(const std::string &path, bool replace, bool in_place, output_file *out,
                 std::string *error) {
    struct stat st;
    if (!examine_output(path, replace, out, &st, error))
        return false;

    if (!out->replacing && in_place) {
        // O_EXCL: a link planted at the path is not followed, and nothing made meanwhile is lost.
        // Readable too, as mkostemp's files are: a capture finds its comment again at the close.
        out->fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out->fd < 0) {
            if (errno == EEXIST)
                return fail(error, path, "exists already: give --force to replace it");
            return fail(error, path, std::strerror(errno));
        }
        return true;
    }
    std::string pattern = temporary_pattern(out->target);
    out->fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (out->fd < 0)
        return fail(error, path, std::strerror(errno));
    out->temporary = pattern;
    // mkostemp makes the file readable by its owner only; outputs are ordinary files.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(out->fd, out->replacing ? (st.st_mode & 07777) : (0666 & ~mask));
    return true;
}

bool commit_output(output_file *out, std::string *error) {
    out->fd = -1;
    if (out->temporary.empty())
        return true;
    // Without replace, link() refuses an output that appeared meanwhile instead of replacing it.
    int done = out->replacing ? rename(out->temporary.c_str(), out->target.c_str())
                              : link(out->temporary.c_str(), out->target.c_str());
    int why = errno;
    bool renamed = out->replacing && done == 0;
    if (!out->replacing && done != 0 && !has_hard_links(why)) {
        // A filesystem without hard links (FAT, some network shares): the temporary file is
        // renamed into place when nothing has been made there meanwhile.
        struct stat st;
        if (lstat(out->target.c_str(), &st) == 0) {
            why = EEXIST;
        } else {
            done = rename(out->temporary.c_str(), out->target.c_str());
            why = errno;
            renamed = done == 0;
        }
    }
    if (!renamed)
        unlink(out->temporary.c_str());
    out->temporary.clear();
    if (done == 0)
        return true;
    if (why == EEXIST)
        return fail(error, out->path, "was made meanwhile by another program, and is left as it is");
    return fail(error, out->path, std::string("could not be written (") + std::strerror(why) + ")");
}

void discard_output(output_file *out) {
    out->fd = -1;
    if (!out->temporary.empty())
        unlink(out->temporary.c_str());
    else if (!out->replacing && !out->target.empty())
        unlink(out->target.c_str()); // made by open_output in place, exclusively
    out->temporary.clear();
    out->target.clear();
}

std::FILE *open_output_stream(const std::string &path, bool replace, output_file *out,
                              std::string *error) {
    if (!open_output(path, replace, false, out, error))
        return nullptr;
    std::FILE *stream = fdopen(out->fd, "wb");
    if (!stream) {
        fail(error, path, std::strerror(errno));
        close(out->fd);
        discard_output(out);
    }
    return stream;
}

bool close_output_stream(std::FILE *stream, output_file *out, bool written, std::string *error) {
    const bool closed = std::fclose(stream) == 0;
    if (written && closed)
        return commit_output(out, error);
    if (written)
        fail(error, out->path, std::strerror(errno));
    discard_output(out);
    return false;
}
