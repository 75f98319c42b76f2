// The station tool under hostile conditions: an output that fails while the
// input stays open, threads that cannot be created, a small address space,
// an input that cannot be read, signals in the middle of a threaded run, and
// --help and --version to a full device.
#include "support/spawn.hpp"
#include "support/child.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAGSTATION_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MAGSTATION_UNDER_ASAN 1
#endif

namespace magstation {
namespace {

using namespace std::chrono_literals;

// How long a run may take before it counts as waiting for its input: under
// an emulator the arithmetic is some ten times slower.
#if MAGSTATION_EMULATED
constexpr auto RUN_LIMIT = 300s;
#else
constexpr auto RUN_LIMIT = 30s;
#endif
using testing::Finished;
using testing::SpawnOptions;

const std::string TOOL = MAGSTATION_BINARY_DIR "/tools/magstation-table";

// Lines of every kind, far more than the tool computes before it starts its
// threads: stations, failing stations, bad lines, comments, overlong lines.
std::string mixed_input(int lines) {
    std::string text;
    std::mt19937 generator(1234);
    char line[96];
    for (int i = 0; i < lines; ++i) {
        const unsigned r = static_cast<unsigned>(generator());
        switch (r % 40) {
            case 0: text += "180 0\n"; break;
            case 1: text += "north 5\n"; break;
            case 2: text += "# comment\n\n"; break;
            case 3: text += std::string(r % 3 == 0 ? 70000 : 5, ' ') + "45\n"; break;
            default:
                std::snprintf(line, sizeof line, "%d.%03u,%u.%02u\n", static_cast<int>(r % 179) - 89, r % 1000,
                              (r >> 8) % 360, (r >> 4) % 100);
                text += line;
        }
    }
    return text;
}

const std::string& long_input() {
    static const std::string input = mixed_input(40000);
    return input;
}

// 30,000 good stations, about 520 kB: an input the tool takes in whole
// before it has written most of its output.
const std::string& station_input() {
    static const std::string input = [] {
        std::string text;
        char line[64];
        for (int i = 0; i < 30000; ++i) {
            std::snprintf(line, sizeof line, "%d.%03d %d.%02d\n", i % 179 - 89, i * 7 % 1000, i % 360, i % 100);
            text += line;
        }
        return text;
    }();
    return input;
}

// The whole output of the tool on one thread, unhindered.
const Finished& reference() {
    static const Finished r = [] {
        SpawnOptions options;
        options.arguments = {"--jobs=1"};
        return testing::run_to_end(TOOL, options, long_input(), 120s);
    }();
    return r;
}

int temporary_file() {
    char name[] = "/tmp/magstation-hostile-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    unlink(name);
    return fd;
}

// Reads the tool's output while `writer` writes its input, until the tool
// has read all of it (or a few seconds have passed).
void read_until_input_taken(int output, int input, const std::atomic<bool>& written) {
    char buffer[1 << 16];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int unread = 0;
        if (written && (ioctl(input, FIONREAD, &unread) != 0 || unread == 0)) return;
        pollfd ready{output, POLLIN, 0};
        if (poll(&ready, 1, 10) > 0 && read(output, buffer, sizeof buffer) <= 0) return;
    }
}

// The output fails part of the way through (a reader that goes away with
// SIGPIPE ignored, or a file at its size limit with SIGXFSZ ignored) after
// the tool has taken in its whole input, which stays open: the tool stops at
// once with its message, whether or not it had started its threads, instead
// of waiting for the input to end.
TEST(Hostile, OutputErrorEndsTheRunAtOnceWhileTheInputStaysOpen) {
    enum class Failing { ClosedReader, FileSizeLimit };
    struct Case {
        Failing failing;
        const char* reason;
    };
    const Case cases[] = {
        {Failing::ClosedReader, "Broken pipe"},
        {Failing::FileSizeLimit, "File too large"},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"--jobs=1", "--jobs=4", "--csv"}) {
            SCOPED_TRACE(std::string(c.reason) + " " + jobs);
            SpawnOptions options;
            options.arguments = {jobs};
            int file = -1;
            if (c.failing == Failing::ClosedReader) {
                options.ignored_signals = {SIGPIPE};
            } else {
                options.ignored_signals = {SIGXFSZ};
                options.file_size = 1200000;  // about 27,000 of the 30,000 rows
                file = temporary_file();
                options.output_fd = file;
            }
            const testing::Spawned child = testing::spawn(TOOL, options);
            std::atomic<bool> written{false};
            std::thread writer([&] {
                testing::write_bytes(child.input, station_input());
                written = true;
            });
            std::string err;
            std::thread error_reader([&] { err = testing::read_to_end(child.error); });
            if (child.output >= 0) {
                read_until_input_taken(child.output, child.input, written);
                close(child.output);
            }
            const testing::Ending ending = testing::wait_for(child.pid, RUN_LIMIT);
            error_reader.join();
            writer.join();
            close(child.input);  // only now does the input end
            if (file >= 0) close(file);
            EXPECT_TRUE(ending.ended) << "still waiting for its input";
            EXPECT_TRUE(ending.exited);
            EXPECT_EQ(ending.status, 2);
            EXPECT_EQ(err, std::string("magstation-table: write error on standard output: ") + c.reason + "\n");
        }
    }
}

// Reads the tool's output until it holds `lines` lines in all, or the run's
// time limit has passed; returns the lines read.
std::size_t read_lines(int output, std::size_t lines, std::string& out) {
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    std::size_t count = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    char buffer[1 << 16];
    while (count < lines && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        count += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
    }
    return count;
}

// A long input from a pipe that stays open: the rows of every line written
// so far come out, from the threaded part of the run too, without waiting
// for more input or its end; then the next lines' rows, and the rows match
// those of the whole input in one run.
TEST(Hostile, RowsComeOutWhileTheInputStaysOpen) {
    const std::string& first = station_input();
    const std::string more = "40 250\n-12.5 77\n180 0\n";
    for (const char* jobs : {"--jobs=1", "--jobs=4", "--jobs=64"}) {
        SCOPED_TRACE(jobs);
        SpawnOptions options;
        options.arguments = {jobs};
        const testing::Spawned child = testing::spawn(TOOL, options);
        std::thread error_reader([&] { (void)testing::read_to_end(child.error); });
        std::thread writer([&] { testing::write_bytes(child.input, first); });
        std::string out;
        EXPECT_EQ(read_lines(child.output, 30001, out), 30001u) << "rows held back while the input stays open";
        writer.join();
        testing::write_bytes(child.input, more);
        EXPECT_EQ(read_lines(child.output, 30004, out), 30004u) << "rows held back while the input stays open";
        close(child.input);
        out += testing::read_to_end(child.output);
        const testing::Ending ending = testing::wait_for(child.pid, RUN_LIMIT);
        error_reader.join();
        EXPECT_TRUE(ending.ended);
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.status, 1);  // 180 0 faults
        SpawnOptions whole;
        whole.arguments = {"--jobs=1"};
        const Finished reference_run = testing::run_to_end(TOOL, whole, first + more, RUN_LIMIT);
        EXPECT_TRUE(out == reference_run.out);
    }
}

// pthread_create refused from its first call, after one, or after two (of
// the three threads that four jobs want beside the calling thread): the tool
// goes on with the threads it has, or alone, and loses nothing.
TEST(Hostile, RefusedThreadsLoseNoRow) {
    const std::string log = "/tmp/magstation-thread-refusals-" + std::to_string(getpid());
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    for (const char* allowed : {"0", "1", "2"}) {
        for (const char* jobs : {"--jobs=4", "--all"}) {
            SCOPED_TRACE(std::string(allowed) + " threads allowed, " + jobs);
            unlink(log.c_str());
            SpawnOptions options;
            options.arguments = {jobs};
            options.environment = {
                "LD_PRELOAD=" THREAD_REFUSAL, std::string("MAGSTATION_TEST_THREADS=") + allowed,
                "MAGSTATION_TEST_THREAD_LOG=" + log,
                std::string("ASAN_OPTIONS=") + (asan_options ? asan_options : "") + ":verify_asan_link_order=0"};
            const Finished r = testing::run_to_end(TOOL, options, long_input(), 120s);
            const bool refused = access(log.c_str(), F_OK) == 0;
            unlink(log.c_str());
            // With the default jobs, a machine of few processors wants no
            // more threads than are allowed.
            const bool default_jobs = std::string(jobs) == "--all";
            if (!refused && !default_jobs) GTEST_SKIP() << "pthread_create cannot be interposed in this build";
            ASSERT_TRUE(r.ending.ended);
            EXPECT_TRUE(r.ending.exited) << "signal " << r.ending.status;
            EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err.substr(0, 300);
            if (default_jobs) {
                EXPECT_EQ(r.ending.status, 1);
                EXPECT_EQ(r.err, reference().err);
                continue;
            }
            EXPECT_EQ(r.ending.status, reference().ending.status);
            EXPECT_EQ(r.out, reference().out);
            EXPECT_EQ(r.err, reference().err);
        }
    }
}

// Under a small address space neither the threads' stacks nor all of their
// buffers fit: the tool computes with what fits and loses nothing; where not
// even its own buffers fit, it says so and ends with status 2, never with an
// uncaught exception.
TEST(Hostile, SmallAddressSpaceLosesNoRow) {
#ifdef MAGSTATION_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory needs a large address space";
#else
    int complete = 0;
    for (const rlim_t mebibytes : {8, 12, 16, 20, 24, 28, 32, 48, 64, 128}) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        SpawnOptions options;
        options.arguments = {"--jobs=8"};
        options.address_space = mebibytes << 20;
        const Finished r = testing::run_to_end(TOOL, options, long_input(), 120s);
        ASSERT_TRUE(r.ending.ended);
        EXPECT_TRUE(r.ending.exited) << "signal " << r.ending.status;
        if (r.ending.exited && r.ending.status == 127) continue;  // the program could not be loaded at all
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err.substr(0, 300);
        if (r.ending.status == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "magstation-table: out of memory\n");
            continue;
        }
        ++complete;
        EXPECT_EQ(r.ending.status, reference().ending.status);
        EXPECT_EQ(r.out, reference().out);
        EXPECT_EQ(r.err, reference().err);
    }
    EXPECT_GE(complete, 5);
#endif
}

// An input that cannot be read gives its read error and no header line.
TEST(Hostile, HeaderWaitsForTheFirstRead) {
    char directory[] = "/tmp/magstation-directory-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--csv"}, {"--fields", "2,3"}, {"--inverse", "--jobs=1"}}) {
        std::vector<std::string> with_file = arguments;
        with_file.push_back(std::string("--input-file=") + directory);
        const auto r = testing::run_program(TOOL, with_file);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "magstation-table: read error: Is a directory\n");
    }
    rmdir(directory);
}

// SIGINT or SIGTERM in the middle of a threaded run ends the tool, and it
// leaves no process behind: it never had another.
TEST(Hostile, SignalsLeaveNoProcessBehind) {
    std::string input;
    for (int i = 0; i < 8; ++i) input += long_input();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        SpawnOptions options;
        options.own_process_group = true;
        const testing::Spawned child = testing::spawn(TOOL, options);
        std::thread writer([&] { testing::write_bytes(child.input, input); });
        std::thread error_reader([&] { (void)testing::read_to_end(child.error); });
        std::size_t rows = 0;
        char buffer[1 << 16];
        while (rows < 30000) {  // well into the threaded part
            const ssize_t n = read(child.output, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            for (ssize_t i = 0; i < n; ++i) rows += buffer[i] == '\n';
        }
        EXPECT_EQ(testing::processes_in_group(child.pid), std::vector<pid_t>{child.pid});
        kill(child.pid, signal);
        const testing::Ending ending = testing::wait_for(child.pid, RUN_LIMIT);
        EXPECT_TRUE(ending.ended);
        EXPECT_FALSE(ending.exited);
        EXPECT_EQ(ending.status, signal);
        EXPECT_EQ(testing::processes_in_group(child.pid), std::vector<pid_t>{});
        close(child.output);
        error_reader.join();
        writer.join();
        close(child.input);
    }
}

TEST(Hostile, HelpAndVersionReportARefusedWrite) {
    for (const char* option : {"--help", "--version"}) {
        const auto r = testing::run_program(TOOL, {option}, "", testing::InputKind::File, testing::OutputKind::DevFull);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.err, "magstation-table: write error on standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace magstation
