// SIGINT, SIGTERM and SIGHUP while a run writes its output: caught, so that
// the run can remove its temporary file, and then delivered again so that
// the process ends by the signal as it would have.
#pragma once

namespace magstation::grid {

class InterruptWatch {
public:
    // Catches the three signals, except those that were ignored (as in a
    // background job): they stay ignored.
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
