/*
 * Starts and stops a private Xvfb server and drives windows on it: finding them by size, reading
 * their pixels, pressing keys and asking them to close. start_xvfb hands out the display name and
 * the pid that stop_xvfb later needs. Searches and grabs run between begin_error_trap and
 * end_error_trap, which share trapped_error and the process-wide Xlib handler, so traps must not
 * nest. Waiting is done by polling against deadlines from now_ms.
 */
#include "x11_support.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int xvfb_start_timeout_ms = 10000;
const int xvfb_stop_timeout_ms = 5000;
const int window_poll_interval_ms = 20;
const int key_pause_ms = 50;

void sleep_ms(int ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep writes the time left back into ts, so a sleep interrupted by a signal resumes
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long long now_ms()
{
    struct timespec ts;
    // The monotonic clock keeps deadlines right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string describe_exit(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "stopped with wait status " + std::to_string(status);
}

// Windows can vanish between XQueryTree and the next request, and XGetImage
// fails with BadMatch on unmapped or off-screen windows; Xlib's default
// handler would terminate the process for either, so requests that may fail
// run with this handler installed and the caller checks trapped_error.
int trapped_error = 0;

int trap_error(Display *, XErrorEvent *event)
{
    trapped_error = event->error_code;
    return 0;
}

using ErrorHandler = int (*)(Display *, XErrorEvent *);

ErrorHandler begin_error_trap(Display *d)
{
    // Errors arrive asynchronously. This sync lets those of earlier requests reach the previous
    // handler before the trap takes over.
    XSync(d, False);
    trapped_error = 0;
    return XSetErrorHandler(trap_error);
}

// Returns the X error code seen since begin_error_trap, 0 if none.
int end_error_trap(Display *d, ErrorHandler previous)
{
    // Waits for the errors of the trapped requests while the trap is still installed; restoring
    // the handler first would let a late one end the process.
    XSync(d, False);
    XSetErrorHandler(previous);
    return trapped_error;
}

// Depth-first search for the first viewable window of exactly this size, testing w before its
// children. A window that vanishes meanwhile makes the requests fail and counts as no match.
Window search_tree(Display *d, Window w, int width, int height)
{
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable
        && attrs.c_class == InputOutput && attrs.width == width
        && attrs.height == height)
        return w;

    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; i++)
        found = search_tree(d, children[i], width, height);
    if (children)
        XFree(children);
    return found;
}

// Scales the channel selected by mask to 0..255, whatever its bit width.
uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would keep the shift loop below from ending.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        shift++;
    unsigned long max = mask >> shift;
    unsigned long value = (pixel & mask) >> shift;
    // Adding max / 2 rounds to the nearest value. With mask 0xF800 the shift is 11 and max is 31,
    // so a value of 16 gives (4080 + 15) / 31 = 132.
    return static_cast<uint32_t>((value * 255 + max / 2) / max);
}

} // namespace

// Lets Xvfb pick the display number and report it through a pipe. Returns a name such as ":5" with
// *pid set, or an empty string with *pid at -1; the caller then owns the server and ends it with
// stop_xvfb.
std::string start_xvfb(pid_t *pid)
{
    *pid = -1;

    // Close-on-exec keeps the pipe out of any other child the test starts;
    // only Xvfb's copy of the write end is made inheritable, after the fork.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "start_xvfb: pipe failed: %s\n", std::strerror(errno));
        return "";
    }
    // Built before the fork, because the child must not allocate.
    std::string fd_arg = std::to_string(fds[1]);

    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "start_xvfb: fork failed: %s\n", std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    if (child == 0) {
        // A test killed by a timeout must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Keeps the real stderr for the message below while 1 and 2 go to /dev/null; close-on-exec
        // drops this copy once Xvfb runs.
        int saved_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        fcntl(fds[1], F_SETFD, 0);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_arg.c_str(), "-noreset",
               "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char *>(nullptr));
        // Only plain writes here: the forked copy of a threaded parent may
        // hold the allocator's lock.
        if (saved_stderr >= 0) {
            const char *prefix = "start_xvfb: cannot run Xvfb: ";
            const char *reason = std::strerror(errno);
            ssize_t ignored = write(saved_stderr, prefix, std::strlen(prefix));
            ignored = write(saved_stderr, reason, std::strlen(reason));
            ignored = write(saved_stderr, "\n", 1);
            (void)ignored;
        }
        _exit(127);
    }
    // With the parent's write end still open, read would never report end of file when Xvfb dies.
    close(fds[1]);

    // Xvfb writes the display number and a newline once it accepts clients.
    std::string text;
    long long deadline = now_ms() + xvfb_start_timeout_ms;
    bool complete = false;
    std::string failure;
    while (!complete && failure.empty()) {
        // Recomputed on each round, so signals and partial reads do not extend the deadline.
        long long left = deadline - now_ms();
        if (left <= 0) {
            failure = "Xvfb did not report a display within "
                      + std::to_string(xvfb_start_timeout_ms / 1000) + " s";
            break;
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            failure = std::string("poll failed: ") + std::strerror(errno);
            break;
        }
        // A poll that timed out goes back to the check at the top, which sets the failure text.
        if (r == 0)
            continue;
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = std::string("reading Xvfb's display number failed: ")
                      + std::strerror(errno);
        } else if (n == 0) {
            int status = 0;
            if (waitpid(child, &status, 0) == child) {
                // The child has been reaped, so the cleanup below must not signal its pid.
                child = -1;
                failure = "Xvfb " + describe_exit(status)
                          + " before reporting a display";
            } else {
                failure = "Xvfb closed its display pipe without reporting a display";
            }
        } else {
            text.append(buf, static_cast<size_t>(n));
            // The number may arrive in pieces: "1" and then "2\n" is display 12, so only the
            // newline completes it.
            complete = text.find('\n') != std::string::npos;
        }
    }
    close(fds[0]);

    if (failure.empty()) {
        std::string number = text.substr(0, text.find('\n'));
        char *end = nullptr;
        long value = std::strtol(number.c_str(), &end, 10);
        // The whole text must be a number: "12x" leaves end at the x. Empty text needs its own
        // test, since strtol leaves end at the terminator there too.
        if (number.empty() || *end != '\0' || value < 0)
            failure = "Xvfb reported an unusable display number '" + number + "'";
        else
            text = ":" + std::to_string(value);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "start_xvfb: %s\n", failure.c_str());
        // Xvfb may still be running after a timeout or a bad reply.
        if (child > 0)
            stop_xvfb(child);
        return "";
    }
    *pid = child;
    return text;
}

void stop_xvfb(pid_t pid)
{
    // kill takes zero and negative pids as process groups, so the -1 of a failed start must stop
    // here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    long long deadline = now_ms() + xvfb_stop_timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // Zero means still running. An error other than an interruption means there is no child
        // left to wait for.
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        if (now_ms() >= deadline) {
            std::fprintf(stderr, "stop_xvfb: Xvfb (pid %d) ignored SIGTERM for %d s, killing it\n",
                         static_cast<int>(pid), xvfb_stop_timeout_ms / 1000);
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed server, so no zombie remains.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        sleep_ms(10);
    }
}

// Searches at least once, even with a timeout of 0, which wait_for_no_window relies on. Returns 0
// when the time runs out.
Window find_window(Display *d, int width, int height, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // The trap covers a single search and is lifted before the sleep, so errors from other
        // requests still reach the usual handler.
        ErrorHandler previous = begin_error_trap(d);
        Window found = search_tree(d, DefaultRootWindow(d), width, height);
        end_error_trap(d, previous);
        if (found)
            return found;
        if (now_ms() >= deadline)
            return 0;
        sleep_ms(window_poll_interval_ms);
    }
}

bool grab_window(Display *d, Window w, std::vector<uint32_t> *pixels,
                 int *width, int *height)
{
    ErrorHandler previous = begin_error_trap(d);
    XWindowAttributes attrs;
    XImage *image = nullptr;
    if (XGetWindowAttributes(d, w, &attrs))
        image = XGetImage(d, w, 0, 0, static_cast<unsigned int>(attrs.width),
                          static_cast<unsigned int>(attrs.height), AllPlanes, ZPixmap);
    // Ends the trap before the image is examined, so that the error code is final for the message.
    int error = end_error_trap(d, previous);
    if (!image) {
        std::fprintf(stderr, "grab_window: cannot read window 0x%lx (X error code %d)\n",
                     static_cast<unsigned long>(w), error);
        return false;
    }

    *width = image->width;
    *height = image->height;
    pixels->assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height), 0);
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            // XGetPixel hides the image's depth and byte order; the image's own masks then pick
            // out the three colours.
            unsigned long p = XGetPixel(image, x, y);
            (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(image->width)
                      + static_cast<size_t>(x)]
                = channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8
                  | channel(p, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

void press_key(Display *d, KeySym sym)
{
    KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) {
        const char *name = XKeysymToString(sym);
        std::fprintf(stderr, "press_key: no key produces keysym 0x%lx (%s)\n",
                     static_cast<unsigned long>(sym), name ? name : "unnamed");
        return;
    }
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    // Sends the press to the server before the pause, so that the key is really held for that
    // time.
    XSync(d, False);
    sleep_ms(key_pause_ms);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    sleep_ms(key_pause_ms);
}

void ask_window_to_close(Display *d, Window w)
{
    // Only a request: the program has to handle WM_DELETE_WINDOW itself. With an empty event mask
    // the server delivers the event to the client that created the window.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &event);
    XSync(d, False);
}

// Guards against a window that a program soon replaces: the same id has to be found again 500 ms
// later. A different id becomes the new candidate, and at the deadline the latest one is returned
// unconfirmed.
Window find_lasting_window(Display *d, int width, int height, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    Window found = find_window(d, width, height, timeout_ms);
    while (found && now_ms() < deadline) {
        sleep_ms(500);
        const Window again = find_window(d, width, height, timeout_ms);
        if (again == found)
            break;
        found = again;
    }
    return found;
}

bool wait_for_no_window(Display *d, int width, int height, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    // A timeout of 0 makes this a single look. Only viewable windows match, so an unmapped one
    // counts as gone.
    while (find_window(d, width, height, 0)) {
        if (now_ms() >= deadline)
            return false;
        sleep_ms(20);
    }
    return true;
}
