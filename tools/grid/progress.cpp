// The progress bar: see progress.hpp.
#include "tools/grid/progress.hpp"

#include "tools/grid/report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace magstation::grid {

namespace {

constexpr std::chrono::milliseconds REDRAW_AFTER{200};
constexpr int DEFAULT_WIDTH = 80;

// Asked each time, so that the bar follows a resized window: the terminal's
// own width, else $COLUMNS (a terminal that does not know its size), else 80.
int terminal_width(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && errno == 0 && value > 0 && value <= 10000) return static_cast<int>(value);
    }
    return DEFAULT_WIDTH;
}

}  // namespace

Progress::Progress(int fd, std::uint64_t rows, std::uint64_t points, Clock clock)
    : fd_(fd),
      shown_(::isatty(fd) == 1),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      start_(clock_()),
      last_draw_(start_) {
    state_.rows = rows;
    state_.points = points;
    draw(true);
}

void Progress::update(std::uint64_t rows_done, std::uint64_t points_done) {
    state_.rows_done = rows_done;
    state_.points_done = points_done;
    draw(false);
}

void Progress::draw(bool now) {
    if (!shown_) return;
    const auto time = clock_();
    if (!now && time - last_draw_ < REDRAW_AFTER) return;
    last_draw_ = time;
    state_.seconds = std::chrono::duration<double>(time - start_).count();
    // One column short of the width, so that the terminal does not wrap
    // (which would leave each update on a line of its own).
    const int width = terminal_width(fd_) - 1;
    std::string line = progress_line(state_, width);
    if (static_cast<int>(line.size()) < width) line.append(static_cast<std::size_t>(width) - line.size(), ' ');
    drawn_ = write_all(fd_, "\r" + line) || drawn_;
}

void Progress::finish() {
    if (!shown_ || !drawn_) return;
    const int width = terminal_width(fd_) - 1;
    (void)write_all(fd_, "\r" + std::string(static_cast<std::size_t>(std::max(width, 0)), ' ') + "\r");
    drawn_ = false;
}

}  // namespace magstation::grid
