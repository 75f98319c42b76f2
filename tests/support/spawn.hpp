// Starting a built program with pipes on its standard streams, extra
// environment, resource limits and ignored signals, for the tests of hostile
// conditions; waiting for it with a time limit; and the descriptor and
// wait-status helpers that support/child.cpp shares.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace magstation::testing {

struct SpawnOptions {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // NAME=VALUE added to the test's own
    std::vector<int> ignored_signals;      // SIG_IGN in the child (kept across exec)
    std::optional<rlim_t> address_space;   // RLIMIT_AS, bytes
    std::optional<rlim_t> file_size;       // RLIMIT_FSIZE, bytes
    bool own_process_group = false;        // the child leads a process group of its own
    int output_fd = -1;                    // standard output; -1: a pipe
};

// The parent's ends; -1 where the stream is not a pipe.
struct Spawned {
    pid_t pid = -1;
    int input = -1;   // write end of the child's standard input
    int output = -1;  // read end of its standard output
    int error = -1;   // read end of its standard error
};

// The test process ignores SIGPIPE from its first call on.
Spawned spawn(const std::string& path, const SpawnOptions& options);

struct Ending {
    bool ended = false;   // within the time limit
    bool exited = false;  // by exit, not by a signal
    int status = -1;      // exit status or signal number
};

// Waits for the child; past the limit kills it, reaps it and returns ended = false.
Ending wait_for(pid_t pid, std::chrono::milliseconds limit);

// Reads the descriptor to its end, and leaves it open.
std::string read_all(int fd);

// Reads the descriptor to its end and closes it.
std::string read_to_end(int fd);

// Writes all bytes, or as many as the reader takes before it goes.
void write_bytes(int fd, std::string_view bytes);

// How a child ended, from its wait status: by exit (exited, the status) or
// by a signal (not exited, the signal number).
void decode_wait_status(int wstatus, bool& exited, int& status);

// A run to its end: the child's input written from another thread (and then
// closed), its output and error read at the same time.
struct Finished {
    Ending ending;
    std::string out, err;
};
Finished run_to_end(const std::string& path, const SpawnOptions& options, const std::string& input,
                    std::chrono::milliseconds limit);

// The ids of the processes in a process group, from /proc.
std::vector<pid_t> processes_in_group(pid_t group);

}  // namespace magstation::testing
