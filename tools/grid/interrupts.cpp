// Catching the signals that end a run: see interrupts.hpp.
#include "tools/grid/interrupts.hpp"

#include <csignal>

namespace magstation::grid {

namespace {

// Whether the watch catches `signal`.
bool watched(int signal) {
    switch (signal) {
        case SIGHUP:
        case SIGINT:
        case SIGQUIT:
        case SIGTERM:
        case SIGPIPE:
        case SIGALRM:
        case SIGUSR1:
        case SIGUSR2:
        case SIGXCPU:
        case SIGVTALRM:
        case SIGPROF:
#ifdef SIGPOLL
        case SIGPOLL:
#endif
#ifdef SIGPWR
        case SIGPWR:
#endif
#ifdef SIGSTKFLT
        case SIGSTKFLT:
#endif
            return true;
        default: break;
    }
#ifdef SIGRTMIN
    // The C library keeps those below SIGRTMIN for itself.
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
#else
    return false;
#endif
}

// Written by the handler and read by ordinary code, hence volatile sig_atomic_t. Nothing sets it
// back to 0, so it outlives a watch.
volatile std::sig_atomic_t caught_signal = 0;

// By signal number: the disposition found, and whether the watch changed it.
struct sigaction previous[NSIG];
bool installed[NSIG];

extern "C" void note_signal(int signal) {
    // Later signals do not replace the first: SIGINT followed by SIGTERM leaves SIGINT to be
    // delivered.
    if (caught_signal == 0) caught_signal = signal;
}

void put_back() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (installed[signal]) sigaction(signal, &previous[signal], nullptr);
        installed[signal] = false;
    }
}

}  // namespace

InterruptWatch::InterruptWatch() {
    for (int signal = 1; signal < NSIG; ++signal) {
        installed[signal] = false;
        const bool caught = watched(signal);
        if (!caught && signal != SIGXFSZ) continue;
        // The query saves the old disposition before it is replaced. A signal skipped here keeps
        // installed false, so put_back() leaves it alone.
        if (sigaction(signal, nullptr, &previous[signal]) != 0 || previous[signal].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = caught ? note_signal : SIG_IGN;
        sigemptyset(&action.sa_mask);
        // Interrupted calls that can restart do so instead of failing with EINTR, so long waits
        // have to ask caught() themselves.
        action.sa_flags = SA_RESTART;
        installed[signal] = sigaction(signal, &action, nullptr) == 0;
    }
}

InterruptWatch::~InterruptWatch() { put_back(); }

int InterruptWatch::caught() { return caught_signal; }

void InterruptWatch::deliver_caught() {
    const int signal = caught_signal;
    // Must come before the raise, or note_signal would swallow the signal again. It also clears
    // installed, leaving the destructor nothing to undo.
    put_back();
    if (signal != 0) std::raise(signal);
}

}  // namespace magstation::grid
