// How a run of the grid tool ends, and the name it signs its messages with.
#pragma once

#include <string_view>

namespace magstation::grid {

// The exit statuses.
enum class Status {
    Ok = 0,             // every point was computed and the output written
    PointsFaulted = 1,  // the output was written, and some points hold the fill value
    Trouble = 2,        // a usage error, or the output could not be written; no output was left
};

constexpr int exit_code(Status status) { return static_cast<int>(status); }

// The tool's name in its messages.
inline constexpr std::string_view TOOL_NAME = "magstation-grid";

}  // namespace magstation::grid
