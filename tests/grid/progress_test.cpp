// The progress bar on a terminal, on a clock that the test sets, so that
// nothing depends on the machine's speed: the bar is redrawn when 200 ms of
// that clock have passed since the last redraw, its time left comes from
// that clock, and every redraw fits the terminal's width.
#include "tools/grid/progress.hpp"

#include "support/child.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace magstation::grid {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t COLUMNS_OF_GRID = 720;

struct Terminal {
    unsigned short columns;        // 0: the terminal does not know its width
    const char* columns_variable;  // $COLUMNS, or nullptr
};

// What a terminal shows of a bar over `rows` rows, updated after each row
// with the clock `step` further on, and finished after the last.
std::string bar_screen(const Terminal& terminal, std::uint64_t rows, std::chrono::milliseconds step) {
    const testing::TerminalResult result = testing::run_in_terminal(
        [&] {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = terminal.columns;
            ::ioctl(STDERR_FILENO, TIOCSWINSZ, &size);
            if (terminal.columns_variable != nullptr) {
                ::setenv("COLUMNS", terminal.columns_variable, 1);
            } else {
                ::unsetenv("COLUMNS");
            }
            std::chrono::steady_clock::time_point now{};
            Progress progress(STDERR_FILENO, rows, rows * COLUMNS_OF_GRID, [&] { return now; });
            for (std::uint64_t row = 1; row <= rows; ++row) {
                now += step;
                progress.update(row, row * COLUMNS_OF_GRID);
            }
            progress.finish();
        },
        {});
    EXPECT_TRUE(result.exited && result.status == 0 && !result.timed_out) << testing::visible(result.screen);
    return result.screen;
}

// The bar's lines on the screen: the text between carriage returns that
// shows a percentage (the last, which clears the line, shows none).
std::vector<std::string> drawn_lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream updates(screen);
    for (std::string line; std::getline(updates, line, '\r');)
        if (line.find('%') != std::string::npos) lines.push_back(line);
    return lines;
}

// The line drawn after `rows_done` of `rows` rows and `seconds`, filled
// with blanks to the width.
std::string line_after(std::uint64_t rows_done, std::uint64_t rows, double seconds, int width) {
    ProgressState state;
    state.rows = rows;
    state.points = rows * COLUMNS_OF_GRID;
    state.rows_done = rows_done;
    state.points_done = rows_done * COLUMNS_OF_GRID;
    state.seconds = seconds;
    std::string line = progress_line(state, width);
    line.resize(static_cast<std::size_t>(width), ' ');
    return line;
}

// On a narrow terminal every redraw of the bar fits in one column less than
// the width, so that the terminal never wraps it onto a line of its own;
// the width is the terminal's, or $COLUMNS when it does not know its own.
TEST(GridProgress, FitsANarrowTerminal) {
    struct Case {
        Terminal terminal;
        std::size_t width;
    };
    for (const Case& c :
         {Case{{40, nullptr}, 40}, Case{{20, nullptr}, 20}, Case{{40, "100"}, 40}, Case{{0, "30"}, 30}}) {
        const std::string screen = bar_screen(c.terminal, 100, 1s);
        EXPECT_EQ(screen.find('\n'), std::string::npos) << testing::visible(screen);
        std::istringstream updates(screen);
        for (std::string line; std::getline(updates, line, '\r');)
            EXPECT_LE(line.size(), c.width - 1) << c.width << " columns: " << testing::visible(line);
        // The first drawing, and one a row.
        const std::vector<std::string> lines = drawn_lines(screen);
        EXPECT_EQ(lines.size(), 101u) << testing::visible(screen);
        for (const std::string& line : lines) EXPECT_EQ(line.size(), c.width - 1) << testing::visible(line);
        // The last thing shown clears the line.
        EXPECT_EQ(screen.substr(screen.size() - c.width - 1), "\r" + std::string(c.width - 1, ' ') + "\r")
            << testing::visible(screen);
    }
}

// Redraws come when 200 ms have passed since the last one, however many
// rows were done in between; the time left is the clock's.
TEST(GridProgress, RedrawsAfterAFifthOfASecond) {
    struct Case {
        std::chrono::milliseconds step;  // the clock's advance a row
        std::size_t drawn;               // lines drawn over 100 rows
    };
    for (const Case& c : {Case{1s, 101}, Case{200ms, 101}, Case{199ms, 51}, Case{50ms, 26}, Case{0ms, 1}}) {
        const std::vector<std::string> lines = drawn_lines(bar_screen({40, nullptr}, 100, c.step));
        ASSERT_EQ(lines.size(), c.drawn) << c.step.count() << " ms a row";
        EXPECT_EQ(lines.front(), line_after(0, 100, 0, 39));
    }
    // A row a second: after 40 rows, 60 s left.
    const std::vector<std::string> lines = drawn_lines(bar_screen({60, nullptr}, 100, 1s));
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[40], line_after(40, 100, 40, 59));
    EXPECT_NE(lines[40].find("40/100 rows  1:00 left"), std::string::npos) << lines[40];
    EXPECT_EQ(lines.back(), line_after(100, 100, 100, 59));
}

}  // namespace
}  // namespace magstation::grid
