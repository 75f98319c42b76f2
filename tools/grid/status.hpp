// How a run of the grid tool ends, and the name it signs its messages with.
#pragma once

#include "tools/common/tool.hpp"

#include <string_view>

namespace magstation::grid {

// The exit statuses.
enum class Status {
    Ok = tools::OK,            // every point was computed and the output written
    PointsFaulted = 1,         // the output was written, and some points hold the fill value
    Trouble = tools::TROUBLE,  // a usage error, or the output could not be written; no output was left
};

using tools::exit_code;

// The tool's name in its messages.
inline constexpr std::string_view TOOL_NAME = "magstation-grid";

}  // namespace magstation::grid
