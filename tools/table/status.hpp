// How a run of the station tool ends, and the name it signs its messages with.
#pragma once

#include "tools/common/tool.hpp"

#include <string_view>

namespace magstation::table {

// The exit statuses.
enum class Status {
    Ok = tools::OK,            // every station was computed
    LinesFailed = 1,           // some line gave a message and a row of nan
    Trouble = tools::TROUBLE,  // a usage error, or reading the input or writing the output failed
};

using tools::exit_code;

// The tool's name in its messages.
inline constexpr std::string_view TOOL_NAME = "magstation-table";

}  // namespace magstation::table
