// Catching the signals that end a run: see interrupts.hpp.
#include "tools/grid/interrupts.hpp"

#include <csignal>

namespace magstation::grid {

namespace {

// Notes the first of three ending signals in a flag, which the run polls through caught() to stop
// at a point of its own choosing. The constructor saves the old dispositions; deliver_caught() or
// the destructor puts them back. All state is file-wide, so only one watch may exist at a time.
constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int WATCHED_COUNT = sizeof WATCHED / sizeof WATCHED[0];

volatile std::sig_atomic_t caught_signal = 0;

struct sigaction previous[WATCHED_COUNT];
bool installed[WATCHED_COUNT];

extern "C" void note_signal(int signal) {
    if (caught_signal == 0) caught_signal = signal;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    for (int i = 0; i < WATCHED_COUNT; ++i) {
        installed[i] = false;
        // With a null action sigaction only reads the disposition. A skipped signal keeps
        // installed[i] false, so it is not restored later either.
        if (sigaction(WATCHED[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        // Restartable system calls resume after the handler instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        installed[i] = sigaction(WATCHED[i], &action, nullptr) == 0;
    }
}

InterruptWatch::~InterruptWatch() {
    for (int i = 0; i < WATCHED_COUNT; ++i)
        if (installed[i]) sigaction(WATCHED[i], &previous[i], nullptr);
    for (bool& i : installed) i = false;
}

int InterruptWatch::caught() { return caught_signal; }

void InterruptWatch::deliver_caught() {
    const int signal = caught_signal;
    for (int i = 0; i < WATCHED_COUNT; ++i)
        if (installed[i]) sigaction(WATCHED[i], &previous[i], nullptr);
    // Cleared flags keep the destructor from restoring a second time.
    for (bool& i : installed) i = false;
    // Raised after the restore, or note_signal would merely catch it again.
    if (signal != 0) std::raise(signal);
}

}  // namespace magstation::grid
