// The text of the progress line: see progress_text.hpp.
#include "tools/grid/progress_text.hpp"

#include "tools/grid/status.hpp"

#include <algorithm>
#include <cmath>

namespace magstation::grid {

std::string duration_text(double seconds) {
    const auto total = static_cast<std::uint64_t>(std::ceil(std::max(seconds, 0.0)));
    const std::uint64_t hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    std::string text;
    if (hours > 0) text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
    text += std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
    return text;
}

std::string progress_line(const ProgressState& state, int width) {
    const double done = state.points == 0 ? 1.0 : static_cast<double>(state.points_done) / static_cast<double>(state.points);
    const int percent = static_cast<int>(std::floor(done * 100.0));
    std::string left = "--:--";
    if (state.points_done > 0) left = duration_text(state.seconds * (1.0 - done) / done);
    std::string tail = "  " + std::string(percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) +
                       "%  " + std::to_string(state.rows_done) + "/" + std::to_string(state.rows) + " rows  " + left +
                       " left";
    std::string line(TOOL_NAME);
    const int bar = width - static_cast<int>(line.size() + tail.size()) - 3;
    if (bar >= 10) {
        const int filled = static_cast<int>(std::floor(done * bar));
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(bar - filled), '.') + "]";
    } else {
        line += ":";
    }
    return line + tail;
}

}  // namespace magstation::grid
