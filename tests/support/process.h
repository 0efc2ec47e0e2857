// Running the real programs from tests: environment changes, captured output, exit status.
#ifndef NTSCOPE_TESTS_PROCESS_H
#define NTSCOPE_TESTS_PROCESS_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The program starts without any NTSCOPE_* setting of the caller's environment: only those in
// `environment` reach it.
struct process_options {
    std::vector<std::string> arguments;                           // argv[0] is the program
    std::vector<std::string> unset; // removed from the environment first, as the NTSCOPE_* are
    std::vector<std::pair<std::string, std::string>> environment; // then set
};

struct running_process {
    pid_t pid = -1;
    std::string stdout_path, stderr_path;
};

struct process_result {
    bool exited = false; // false: killed by a signal, or did not end in time
    int status = -1;     // the exit status when it exited
    int signal = 0;
    double seconds = 0;  // from start to end
    std::string out, err;
};

running_process start_process(const process_options &options);


// Waits up to timeout_s; a process still running then is killed and reported as not exited.
process_result wait_process(running_process &process, double timeout_s);

process_result run_process(const process_options &options, double timeout_s);

// The output written so far.
std::string read_file(const std::string &path);

#endif
