// The signals that end a run while it writes its output: caught, so that
// the run can remove its temporary file, and then delivered again so that
// the process ends by the signal as it would have. These are the signals
// whose default action ends the process and that come from outside
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
// SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT and the real-time
// signals); not those of a fault in the process itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), whose handler could not return.
// SIGXFSZ is ignored instead, so that a write beyond the file size limit
// fails with EFBIG and the run ends with its write error.
#pragma once

namespace magstation::grid {

class InterruptWatch {
public:
    // Catches the signals, except those that were ignored (as in a
    // background job): they stay ignored. Ignores SIGXFSZ.
    InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    // Puts back the dispositions it found.
    ~InterruptWatch();

    // The first signal caught, or 0.
    static int caught();
    // Puts back the dispositions and delivers the caught signal again, which
    // ends the process unless it was caught before the watch began.
    void deliver_caught();
};

}  // namespace magstation::grid
