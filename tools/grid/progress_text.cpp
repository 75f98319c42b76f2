// The text of the progress line: see progress_text.hpp.
#include "tools/grid/progress_text.hpp"

#include "tools/grid/status.hpp"

#include <algorithm>
#include <cmath>

namespace magstation::grid {

namespace {

// The bar is never drawn narrower than this, inside its brackets.
constexpr int BAR_MIN = 5;
constexpr const char* GAP = "  ";

// The parts of the line, dropped in this order when the width is short:
// the tool's name, the rows, the bar, the time left. The percentage stays.
enum Part : unsigned { NAME = 1, BAR = 2, ROWS = 4, LEFT = 8 };
constexpr unsigned LAYOUTS[] = {NAME | BAR | ROWS | LEFT, BAR | ROWS | LEFT, BAR | LEFT, LEFT, 0};

}  // namespace

std::string duration_text(double seconds) {
    const auto total = static_cast<std::uint64_t>(std::ceil(std::max(seconds, 0.0)));
    const std::uint64_t hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    std::string text;
    if (hours > 0) text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
    text += std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
    return text;
}

std::string progress_line(const ProgressState& state, int width) {
    const double done =
        state.points == 0 ? 1.0 : static_cast<double>(state.points_done) / static_cast<double>(state.points);
    const int percent = std::clamp(static_cast<int>(std::floor(done * 100.0)), 0, 100);
    std::string percent_text = std::to_string(percent) + "%";
    percent_text.insert(0, 4 - percent_text.size(), ' ');
    const std::string left =
        (state.points_done > 0 ? duration_text(state.seconds * (1.0 - done) / done) : "--:--") + " left";
    const std::string rows = std::to_string(state.rows_done) + "/" + std::to_string(state.rows) + " rows";
    // The layout is chosen for the rows at their widest, so that it does
    // not change as their count grows; the bar takes what is left now.
    const int rows_widest = static_cast<int>(2 * std::to_string(state.rows).size() + 6);
    const std::string name(TOOL_NAME);
    for (const unsigned parts : LAYOUTS) {
        // The columns of all but the bar's inside.
        int fixed = static_cast<int>(percent_text.size());
        if (parts & NAME) fixed += static_cast<int>(name.size()) + 1;
        if (parts & BAR) fixed += 2 + 2;
        if (parts & LEFT) fixed += 2 + static_cast<int>(left.size());
        const int rows_now = (parts & ROWS) ? 2 + static_cast<int>(rows.size()) : 0;
        const int rows_most = (parts & ROWS) ? 2 + rows_widest : 0;
        const int bar = width - fixed - rows_now;
        if (width - fixed - rows_most < ((parts & BAR) ? BAR_MIN : 0)) continue;
        std::string line;
        if (parts & NAME) line = name + " ";
        if (parts & BAR) {
            const int filled = std::clamp(static_cast<int>(std::floor(done * bar)), 0, bar);
            line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(bar - filled), '.') + "]" + GAP;
        }
        line += percent_text;
        if (parts & ROWS) line += GAP + rows;
        if (parts & LEFT) line += GAP + left;
        return line;
    }
    return {};
}

}  // namespace magstation::grid
