// The progress bar on a terminal's standard error: rows done and time left.
#pragma once

#include "tools/grid/progress_text.hpp"

#include <chrono>
#include <cstdint>

namespace magstation::grid {

class Progress {
public:
    // Shown only when `fd` is a terminal.
    Progress(int fd, std::uint64_t rows, std::uint64_t points);

    bool shown() const { return shown_; }
    // Notes the work done and redraws, at most a few times a second.
    void update(std::uint64_t rows_done, std::uint64_t points_done);
    // Clears the line.
    void finish();

private:
    void draw(bool now);

    int fd_;
    bool shown_;
    bool drawn_ = false;
    ProgressState state_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace magstation::grid
