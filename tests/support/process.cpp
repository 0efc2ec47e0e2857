/*
 * Runs a program as a child process with its output sent to two temporary files, then gathers exit
 * status, run time and text. start_process forks and notes the pid and start time in the shared
 * list started; wait_process looks that time up, polls for the end, then reads and deletes the
 * files. Each started process therefore needs one wait_process call. Files, unlike pipes, never
 * fill up and block the child, and read_file can look at them while it runs.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "settings_environment.h"

namespace {

std::string temporary_file(const char *tag) {
    std::string path = std::string("/tmp/ntscope-test-") + tag + "-XXXXXX";
    // mkstemp replaces the X's in place and creates the file, which reserves the name; the child
    // reopens it by path.
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

struct start_times {
    pid_t pid;
    std::chrono::steady_clock::time_point at;
};
std::vector<start_times> started;

} // namespace

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

running_process start_process(const process_options &options) {
    running_process p;
    p.stdout_path = temporary_file("out");
    p.stderr_path = temporary_file("err");
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: clearing comes first so that NTSCOPE_* names in options.environment
        // survive, and a name in both lists ends up set.
        clear_ntscope_settings();
        for (const auto &name : options.unset)
            unsetenv(name.c_str());
        for (const auto &[name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        const int out = open(p.stdout_path.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(p.stderr_path.c_str(), O_WRONLY | O_TRUNC);
        const int in = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        std::vector<char *> argv;
        for (const auto &a : options.arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execv needs the closing null, and it does not search PATH.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    p.pid = pid;
    started.push_back({pid, std::chrono::steady_clock::now()});
    return p;
}

process_result wait_process(running_process &process, double timeout_s) {
    process_result r;
    auto start = std::chrono::steady_clock::now();
    // There is no break, so the latest entry wins when the system has reused a pid.
    for (const auto &s : started)
        if (s.pid == process.pid)
            start = s.at;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(process.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Zero means still running at the deadline. SIGKILL cannot be caught, so a blocking wait can
    // follow to reap the child.
    if (done == 0) {
        kill(process.pid, SIGKILL);
        waitpid(process.pid, &status, 0);
        r.exited = false;
        r.signal = SIGKILL;
    } else if (WIFEXITED(status)) {
        r.exited = true;
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = read_file(process.stdout_path);
    r.err = read_file(process.stderr_path);
    unlink(process.stdout_path.c_str());
    unlink(process.stderr_path.c_str());
    process.pid = -1;
    return r;
}

process_result run_process(const process_options &options, double timeout_s) {
    running_process p = start_process(options);
    return wait_process(p, timeout_s);
}
