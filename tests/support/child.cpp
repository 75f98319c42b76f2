/*
 * Forks a child to run a function or a program, and gathers its output and the way it ended. One
 * path wires standard input and output to files, pipes or devices, drains the pipes with poll
 * while the child runs, and then reaps it. The other puts the child on a pseudo-terminal and plays
 * a script against it, typing a step once the screen ends with the expected text. Running a
 * program is the same as running a function whose body calls exec. Both paths flush stdio before
 * forking, so that text still buffered in the parent is not printed a second time by the child.
 */
#include "support/child.hpp"

#include "support/spawn.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace magstation::testing {
namespace {

int temporary_file() {
    char name[] = "/tmp/magstation-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    // With its name removed at once, the file lives only as long as a descriptor to it is open, so
    // nothing is left behind even if the test aborts.
    unlink(name);
    return fd;
}

// Collects a pipe's bytes on the parent side while the child runs.
struct Drain {
    int fds[2] = {-1, -1};
    std::string bytes;
};

ChildResult run(const std::function<void()>& body, std::string_view input, InputKind input_kind,
                OutputKind output_kind) {
    std::fflush(nullptr);
    int input_fd = -1;
    int input_pipe[2] = {-1, -1};
    if (input_kind == InputKind::File) {
        input_fd = temporary_file();
        write_bytes(input_fd, input);
        // The child's descriptor shares this file offset, which the write left at the end; without
        // the rewind the child would read nothing.
        lseek(input_fd, 0, SEEK_SET);
    } else if (input_kind == InputKind::Pipe) {
        if (pipe(input_pipe) != 0) std::abort();
    } else {
        input_fd = open("/dev/null", O_RDONLY);
    }
    int out_pipe[2] = {-1, -1};
    int out_file = -1;
    if (output_kind == OutputKind::Pipe) {
        if (pipe(out_pipe) != 0) std::abort();
    } else if (output_kind == OutputKind::File) {
        out_file = temporary_file();
    } else {
        out_file = open("/dev/full", O_WRONLY);
    }
    int err_pipe[2];
    if (pipe(err_pipe) != 0) std::abort();

    pid_t pid = fork();
    if (pid == 0) {
        if (input_kind == InputKind::Pipe) {
            dup2(input_pipe[0], 0);
            close(input_pipe[0]);
            // If the child kept this write end, its own standard input would never reach end of
            // file.
            close(input_pipe[1]);
        } else {
            dup2(input_fd, 0);
            close(input_fd);
        }
        if (output_kind == OutputKind::Pipe) {
            dup2(out_pipe[1], 1);
            close(out_pipe[0]);
            close(out_pipe[1]);
        } else {
            dup2(out_file, 1);
            close(out_file);
        }
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(err_pipe[1]);
        body();
        // Ends without flushing stdio or running exit handlers inherited from the test process, so
        // a body that prints through stdio has to flush for itself.
        _exit(0);
    }
    if (input_kind == InputKind::Pipe) {
        // Closed before the writer is forked, so the writer holds no read end itself: once the
        // child is gone, its write fails instead of blocking on a full pipe.
        close(input_pipe[0]);
        // A pipe holds 64 KiB; larger inputs are written while the child reads.
        pid_t writer = fork();
        if (writer == 0) {
            close(err_pipe[0]);
            if (out_pipe[0] >= 0) close(out_pipe[0]);
            write_bytes(input_pipe[1], input);
            _exit(0);
        }
        // The writer now holds the input; when it exits, the child sees end of file.
        close(input_pipe[1]);
        waitpid(writer, nullptr, WNOHANG);
    } else if (input_fd >= 0) {
        close(input_fd);
    }
    // The parent's copies of the write ends must go, or the reads below would never see end of
    // file.
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    close(err_pipe[1]);

    ChildResult result;
    // Read both pipes without letting either fill up.
    pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
    // Without an output pipe the second entry has descriptor -1, which poll skips, so only
    // standard error is counted.
    int open_count = out_pipe[0] >= 0 ? 2 : 1;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents, without POLLIN; the read then returns 0 and the stream
            // is closed below.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.err : result.out).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // From here poll ignores this entry while the other stream is still being read.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // Reaps, without blocking, what else has ended by now, such as the input writer, which the
    // earlier WNOHANG call may have found still running.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
    decode_wait_status(wstatus, result.exited, result.status);
    if (output_kind == OutputKind::File) {
        // The child's writes moved the offset it shares with this descriptor, so reading starts
        // from the beginning again.
        lseek(out_file, 0, SEEK_SET);
        result.out = read_all(out_file);
    }
    if (out_file >= 0) close(out_file);
    return result;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// One deadline of 20 seconds covers all steps and the final drain, not each step. After a timeout
// no further step is typed, and the loop at the end kills the child if it is still running.
TerminalResult terminal(const std::function<void()>& body, const std::vector<TypedStep>& steps) {
    std::fflush(nullptr);
    termios settings{};
    cfmakeraw(&settings);
    // Line editing and echo as on a console, but no output post-processing.
    settings.c_iflag = ICRNL;
    settings.c_oflag = 0;
    settings.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG;
    settings.c_cflag = CS8 | CREAD;
    // With ICANON, byte 4 typed at the start of a line is end of input, which is how a step sends
    // "\x04"; with ISIG, byte 3 raises an interrupt.
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VERASE] = 127;
    settings.c_cc[VKILL] = 21;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VMIN] = 1;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &settings, nullptr);
    if (pid == 0) {
        body();
        _exit(0);
    }
    TerminalResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // False means either that nothing came within the timeout or that the read failed, as it does
    // on Linux once the child's side is closed. The callers tell the two apart by asking waitpid.
    auto read_some = [&](int timeout_ms) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        result.screen.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    for (const TypedStep& step : steps) {
        // Compares the end of the whole screen, echo included, so text printed after the prompt
        // makes it stop matching. An empty expect matches at once.
        while (!ends_with(result.screen, step.expect)) {
            if (std::chrono::steady_clock::now() > deadline) {
                result.timed_out = true;
                break;
            }
            if (!read_some(100)) {
                int wstatus;
                if (waitpid(pid, &wstatus, WNOHANG) == pid) {
                    while (read_some(50)) {}
                    close(master);
                    decode_wait_status(wstatus, result.exited, result.status);
                    // The child ended during this step. What it had still written is read first,
                    // so timed_out here means that the expected text never came, even though the
                    // deadline had not passed.
                    result.timed_out = !ends_with(result.screen, step.expect);
                    return result;
                }
            }
        }
        if (result.timed_out) break;
        write_bytes(master, step.type);
    }
    // Read until the child has ended and the terminal is drained.
    int wstatus = 0;
    for (;;) {
        // Reading comes before the check for the end, so a child with much to print is not stuck
        // on a full terminal.
        if (read_some(100)) continue;
        if (waitpid(pid, &wstatus, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
    }
    while (read_some(20)) {}
    close(master);
    decode_wait_status(wstatus, result.exited, result.status);
    return result;
}

// Replaces the child's image. If that fails, the reason goes to the child's standard error, and so
// into the collected result, with status 127 as shells use for a command that cannot be run.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    std::perror("execv");
    _exit(127);
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body, std::string_view input, InputKind input_kind,
                         OutputKind output_kind) {
    return run(body, input, input_kind, output_kind);
}

ChildResult run_program(const std::string& path, const std::vector<std::string>& arguments, std::string_view input,
                        InputKind input_kind, OutputKind output_kind) {
    return run([&] { exec_program(path, arguments); }, input, input_kind, output_kind);
}

TerminalResult run_in_terminal(const std::function<void()>& body, const std::vector<TypedStep>& steps) {
    return terminal(body, steps);
}

TerminalResult run_program_in_terminal(const std::string& path, const std::vector<TypedStep>& steps) {
    return terminal([&] { exec_program(path, {}); }, steps);
}

std::string visible(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        // Unsigned, so that a byte above 127 is not sign-extended: 0xe9 becomes \xe9, not
        // \xffffffe9.
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

}  // namespace magstation::testing
