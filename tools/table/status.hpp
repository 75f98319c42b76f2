// How a run of the station tool ends, and the name it signs its messages with.
#pragma once

#include <string_view>

namespace magstation::table {

// The exit statuses.
enum class Status {
    Ok = 0,           // every station was computed
    LinesFailed = 1,  // some line gave a message and a row of nan
    Trouble = 2,      // a usage error, or reading the input or writing the output failed
};

constexpr int exit_code(Status status) { return static_cast<int>(status); }

// The tool's name in its messages.
inline constexpr std::string_view TOOL_NAME = "magstation-table";

}  // namespace magstation::table
