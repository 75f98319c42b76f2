// The progress bar on a terminal's standard error: rows done and time left.
#pragma once

#include "tools/grid/progress_text.hpp"

#include <chrono>
#include <cstdint>
#include <functional>

namespace magstation::grid {

class Progress {
public:
    // What tells the time: the steady clock, or a test's own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Shown only when `fd` is a terminal. An empty `clock` is the steady clock.
    Progress(int fd, std::uint64_t rows, std::uint64_t points, Clock clock = {});

    bool shown() const { return shown_; }
    // Notes the work done and redraws, when 200 ms have passed since the
    // last redraw.
    void update(std::uint64_t rows_done, std::uint64_t points_done);
    // Clears the line.
    void finish();

private:
    void draw(bool now);

    int fd_;
    bool shown_;
    bool drawn_ = false;
    ProgressState state_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace magstation::grid
