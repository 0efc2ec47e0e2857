// A disk that fills up, preloaded into a program under test: once NTSCOPE_TEST_DISK_ROOM bytes
// have been added to regular files, every write that would make a file longer fails with ENOSPC,
// as on a full disk, while writes inside a file's length (a header rewritten at the close) go
// through. With NTSCOPE_TEST_NO_HARD_LINKS set, link() fails as it does on a filesystem without
// hard links (FAT, some network shares). With NTSCOPE_TEST_READ_FAILS_AT set to a byte offset,
// every read of a regular file past that offset (read or pread) fails with EIO, as on a failing
// disk. With NTSCOPE_TEST_SLOW_WRITES_MS set, every write to a regular file first waits that
// long, as on a slow disk, so that a test can signal a program in the middle of its outputs.
#include <dlfcn.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using write_function = ssize_t (*)(int, const void *, size_t);

long long room_left() {
    static long long room = [] {
        const char *text = std::getenv("NTSCOPE_TEST_DISK_ROOM");
        return text ? std::atoll(text) : -1;
    }();
    return room;
}

long long used = 0;

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
    static const write_function real_write =
        reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
    struct stat st;
    static const long long slow_ms = [] {
        const char *text = std::getenv("NTSCOPE_TEST_SLOW_WRITES_MS");
        return text ? std::atoll(text) : 0;
    }();
    if (slow_ms > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const timespec wait = {static_cast<time_t>(slow_ms / 1000), (slow_ms % 1000) * 1000000};
        nanosleep(&wait, nullptr);
    }
    const long long room = room_left();
    if (room < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return real_write(fd, buffer, count);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const long long growth = at < 0 ? 0 : static_cast<long long>(at) + count - st.st_size;
    if (growth > 0 && used + growth > room) {
        const long long fits = count - growth + (room - used);
        if (fits <= 0) {
            errno = ENOSPC;
            return -1;
        }
        count = static_cast<size_t>(fits);
    }
    const ssize_t written = real_write(fd, buffer, count);
    if (written > 0 && at >= 0 && at + written > st.st_size)
        used += at + written - st.st_size;
    return written;
}

extern "C" int link(const char *from, const char *to) {
    using link_function = int (*)(const char *, const char *);
    static const link_function real_link =
        reinterpret_cast<link_function>(dlsym(RTLD_NEXT, "link"));
    if (std::getenv("NTSCOPE_TEST_NO_HARD_LINKS")) {
        errno = EPERM;
        return -1;
    }
    return real_link(from, to);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count) {
    using read_function = ssize_t (*)(int, void *, size_t);
    static const read_function real_read =
        reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
    static const long long fails_at = [] {
        const char *text = std::getenv("NTSCOPE_TEST_READ_FAILS_AT");
        return text ? std::atoll(text) : -1;
    }();
    struct stat st;
    if (fails_at < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return real_read(fd, buffer, count);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= fails_at) {
        errno = EIO;
        return -1;
    }
    if (at >= 0 && static_cast<long long>(at) + static_cast<long long>(count) > fails_at)
        count = static_cast<size_t>(fails_at - at);
    return real_read(fd, buffer, count);
}

// The same for reads at a given offset (the FLAC reader's).
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t at) {
    using pread_function = ssize_t (*)(int, void *, size_t, off_t);
    static const pread_function real_pread =
        reinterpret_cast<pread_function>(dlsym(RTLD_NEXT, "pread"));
    static const long long fails_at = [] {
        const char *text = std::getenv("NTSCOPE_TEST_READ_FAILS_AT");
        return text ? std::atoll(text) : -1;
    }();
    struct stat st;
    if (fails_at < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return real_pread(fd, buffer, count, at);
    if (at >= fails_at) {
        errno = EIO;
        return -1;
    }
    if (at >= 0 && static_cast<long long>(at) + static_cast<long long>(count) > fails_at)
        count = static_cast<size_t>(fails_at - at);
    return real_pread(fd, buffer, count, at);
}
