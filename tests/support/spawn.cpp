/*
 * Starts programs with their standard streams on pipes, under chosen signals, limits and
 * environment, and waits for them within a time limit. spawn returns the process id and the
 * parent's pipe ends, which its caller must close and reap; run_to_end does all of that in one
 * call. The reading, writing and status helpers work on plain descriptors and also serve the
 * children that are forked without spawn.
 */
#include "support/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace magstation::testing {

Spawned spawn(const std::string& path, const SpawnOptions& options) {
    // From the first child on, writing to a child that has gone gives EPIPE
    // here rather than ending the test.
    static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;
    int in[2], out[2] = {-1, -1}, err[2];
    // Close-on-exec drops these ends in the new program, while the copies made by dup2 stay open.
    // Otherwise the program would hold the write end of its own input and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
    if (options.output_fd < 0 && pipe2(out, O_CLOEXEC) != 0) std::abort();
    // Everything exec needs is made before the fork.
    std::vector<std::string> arguments = {path};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    // Holds pointers into arguments, so that vector must be complete before this one is filled and
    // unchanged until exec; envp depends on environment in the same way.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        if (options.own_process_group) setpgid(0, 0);
        // Whatever the test process does with these, the child starts from the defaults.
        for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
        // Comes after the defaults, so a signal in both lists ends up ignored, and an ignored
        // signal stays ignored across exec.
        for (const int signal : options.ignored_signals) std::signal(signal, SIG_IGN);
        if (options.address_space) {
            const rlimit limit{*options.address_space, *options.address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.file_size) {
            // A write past this limit raises SIGXFSZ, which ends the program; if that signal is
            // among the ignored ones, the write fails with EFBIG instead.
            const rlimit limit{*options.file_size, *options.file_size};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        dup2(in[0], 0);
        dup2(options.output_fd >= 0 ? options.output_fd : out[1], 1);
        dup2(err[1], 2);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when exec fails; the caller sees an ordinary exit with status 127.
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    if (out[1] >= 0) close(out[1]);
    // The output descriptor is -1 when the caller supplied output_fd, as there is then no pipe to
    // read.
    return {pid, in[1], out[0], err[0]};
}

// Asks every 5 ms instead of blocking, so the limit can be kept. Past it the child is killed and
// reaped, and a default Ending is returned, as it is when waitpid fails.
Ending wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            Ending e;
            e.ended = true;
            decode_wait_status(status, e.exited, e.status);
            return e;
        }
        if (r < 0 && errno != EINTR) return {};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string read_all(int fd) {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string read_to_end(int fd) {
    std::string text = read_all(fd);
    close(fd);
    return text;
}

// Repeats after a partial write: if 4096 of 10000 bytes are taken, 5904 remain. An error, such as
// EPIPE from a child that has gone, drops the rest silently.
void write_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// An exit with 3 gives true and 3; death by SIGKILL gives false and 9.
void decode_wait_status(int wstatus, bool& exited, int& status) {
    exited = WIFEXITED(wstatus);
    status = exited ? WEXITSTATUS(wstatus) : (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : -1);
}

Finished run_to_end(const std::string& path, const SpawnOptions& options, const std::string& input,
                    std::chrono::milliseconds limit) {
    const Spawned child = spawn(path, options);
    // Input, error and output are served at the same time, because a child blocked on one full
    // pipe would stop serving the others.
    std::thread writer([&] {
        write_bytes(child.input, input);
        close(child.input);
    });
    Finished result;
    std::thread error_reader([&] { result.err = read_to_end(child.error); });
    if (child.output >= 0) result.out = read_to_end(child.output);
    // The limit starts only here, after the output pipe, if there is one, has been read to its
    // end.
    result.ending = wait_for(child.pid, limit);
    error_reader.join();
    writer.join();
    return result;
}

std::vector<pid_t> processes_in_group(pid_t group) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Names that are not numbers, such as "self", convert to 0 and are skipped.
        if (pid <= 0) continue;
        const pid_t pgid = getpgid(pid);
        if (pgid == group) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

}  // namespace magstation::testing
