// The library's promise to any caller: its own floating-point state, its own
// fault signal disposition and mask (for the batch call too), the fault
// signal's disposition changed while other threads compute, and fork while
// other threads compute, in the batch call or one station at a time. Each case runs in a child, so that a trap or
// a hang (ended by an alarm) fails the case instead of the test program.
#include "support/child.hpp"

#include "magstation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using magstation::testing::run_in_child;
using magstation::testing::run_program;

// Stations whose native run met two kinds of fault, so that the first was
// learnt by another run; and a plain one. Their altitudes are refused now,
// before any arithmetic, and no station of the accepted range meets two
// kinds of fault: through this interface they show that the refusal, too,
// is the same whatever the signal disposition and after fork(). The run
// that tells two faults apart is tested below the API (tests/numeric).
struct Station {
    float latitude, longitude, altitude;
};
const Station TWO_FAULTS[] = {{0.0f, 10.0f, -6378.137f}, {0.0f, 10.0f, 1e20f}, {45.0f, 10.0f, 5.3e18f}};
const Station PLAIN{40.0f, 250.0f, 300.0f};

// The fault numbers in a quiet process, one per station of TWO_FAULTS.
std::vector<int> quiet_faults() {
    std::vector<int> faults;
    for (const Station& s : TWO_FAULTS) {
        magstation_station out;
        faults.push_back(magstation_compute(s.latitude, s.longitude, s.altitude, &out));
    }
    return faults;
}

// In a child: ends it with status 3 when a call gives another fault.
void compute_two_fault_stations(const std::vector<int>& expected, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < std::size(TWO_FAULTS); ++k) {
            const Station& s = TWO_FAULTS[k];
            magstation_station out;
            if (magstation_compute(s.latitude, s.longitude, s.altitude, &out) != expected[k]) _exit(3);
        }
        magstation_station out;
        if (magstation_compute(PLAIN.latitude, PLAIN.longitude, PLAIN.altitude, &out) != 0) _exit(3);
    }
}

void returning_handler(int) {}
void returning_action(int, siginfo_t*, void*) {}

TEST(AnyCaller, ItsOwnFloatingPointStateGivesTheDefaultBitsAndComesBack) {
    if (MAGSTATION_EMULATED) setenv("MAGSTATION_TEST_EMULATED", "1", 1);
    const auto r = run_program(MAGSTATION_BINARY_DIR "/tests/capi/any_caller", {});
    unsetenv("MAGSTATION_TEST_EMULATED");
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exceptions unmasked"), std::string::npos) << r.out;
    // The batch call's cases ran, and agreed: in a hostile floating-point
    // state, under a handled and blocked fault signal with exceptions
    // unmasked, and in children after fork().
    const char* const lines[] = {
        "default state, batch: 12 calls, 0 differ, 0 changed the state: ok\n",
        "exceptions unmasked, batch: 12 calls, 0 differ, 0 changed the state: ok\n",
        "SIGFPE ignored, nothing blocked, batch: 0 stations differ, 0 calls changed the signals: ok\n",
        ("SIGFPE handled with SA_SIGINFO, every signal blocked, exceptions unmasked, batch: 0 stations differ, 0 "
         "calls changed the signals: ok\n"),
        "fork after the pool was used, batch in the child: ok\n",
        "fork while another thread computes: 20 children, 0 failed;",
    };
    // A processor that cannot trap its exceptions (aarch64's usual kind)
    // has no case with them unmasked.
    const bool unmasking = r.out.find("exceptions unmasked: not on this processor") == std::string::npos;
    for (const char* line : lines) {
        if (!unmasking && std::string_view(line).find("exceptions unmasked") != std::string_view::npos) continue;
        if (MAGSTATION_EMULATED && std::string_view(line).find("another thread computes") != std::string_view::npos)
            continue;
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nis not in\n" << r.out;
    }
}

TEST(AnyCaller, ItsFaultSignalDispositionChangingWhileOthersComputeChangesNoFault) {
    const std::vector<int> expected = quiet_faults();
    for (int fault : expected) ASSERT_NE(fault, 0);
    const auto r = run_in_child([&] {
        alarm(120);  // a hang ends the child
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) threads.emplace_back([&] { compute_two_fault_stations(expected, 3000); });
        std::thread toggler([&] {
            struct sigaction with_info {};
            with_info.sa_sigaction = returning_action;
            with_info.sa_flags = SA_SIGINFO;
            sigemptyset(&with_info.sa_mask);
            for (unsigned i = 0; !done.load(); ++i) {
                switch (i % 4) {
                    case 0: std::signal(SIGFPE, SIG_DFL); break;
                    case 1: std::signal(SIGFPE, SIG_IGN); break;
                    case 2: std::signal(SIGFPE, returning_handler); break;
                    default: sigaction(SIGFPE, &with_info, nullptr); break;
                }
            }
        });
        for (std::thread& t : threads) t.join();
        done = true;
        toggler.join();
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << "3: a call gave another fault";
}

TEST(AnyCaller, ForkWhileOthersComputeLeavesTheChildAWorkingLibraryAndItsOwnDisposition) {
    const std::vector<int> expected = quiet_faults();
    const auto r = run_in_child([&] {
        alarm(120);
        // The parent's own disposition, which the children must find.
        std::signal(SIGFPE, returning_handler);
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                while (!done.load()) compute_two_fault_stations(expected, 1);
            });
        }
        int failures = 0;
        for (int child = 0; child < 40; ++child) {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(20);
                compute_two_fault_stations(expected, 2);
                struct sigaction now {};
                sigaction(SIGFPE, nullptr, &now);
                const bool same = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == returning_handler;
                _exit(same ? 0 : 4);
            }
            int status = 0;
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "child %d: %s %d\n", child, WIFEXITED(status) ? "status" : "signal",
                             WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
                ++failures;
            }
        }
        done = true;
        for (std::thread& t : threads) t.join();
        if (failures != 0) _exit(5);
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(AnyCaller, TheLibraryInstallsNoSignalHandlerAndLeavesTheCallersMaskAlone) {
    // What the shared library takes from the system: nothing that installs
    // a signal handler or jumps out of one, raises a signal, ends the
    // process or makes raw system calls. Locks are allowed, and thread
    // creation: the batch call's worker pool (magstation_compute_array,
    // compute_stations) takes its own mutex and condition variables and
    // starts its threads, and only that call does; a single station takes
    // no lock but a static initialisation guard, once. Where the pool gives
    // its threads their blocked signals through their attributes, the
    // library never changes a signal mask either.
    const std::string command = "nm -D --undefined-only " MAGSTATION_LIBRARY_FILE;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> imports;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name = line;
        name = name.substr(name.find_last_of(' ') + 1);
        imports.push_back(name.substr(0, name.find_first_of("@\n")));
    }
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_THAT(imports, ::testing::Contains("fegetenv"));
    ASSERT_THAT(imports, ::testing::Contains("pthread_create"));  // the list is the library's own
    for (const char* name :
         {"sigaction",     "__sigaction", "signal",        "sigset",    "bsd_signal",   "sysv_signal",
          "__sysv_signal", "sigvec",      "ssignal",       "sigsetjmp", "__sigsetjmp",  "siglongjmp",
          "longjmp",       "_longjmp",    "__longjmp_chk", "setjmp",    "_setjmp",      "sigaltstack",
          "sigsuspend",    "sigwait",     "raise",         "kill",      "pthread_kill", "tgkill",
          "abort",         "exit",        "_exit",         "syscall",   "fork",         "sigprocmask"}) {
        EXPECT_THAT(imports, ::testing::Not(::testing::Contains(name)));
    }
    if (std::find(imports.begin(), imports.end(), "pthread_attr_setsigmask_np") != imports.end()) {
        EXPECT_THAT(imports, ::testing::Not(::testing::Contains("pthread_sigmask")));
    }
}

}  // namespace
