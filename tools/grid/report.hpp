// Writing to descriptors: whole writes and the tool's messages.
#pragma once

#include "tools/common/descriptors.hpp"
#include "tools/grid/status.hpp"

#include <string_view>

namespace magstation::grid {

using tools::write_all;

// "magstation-grid: TEXT" on error_fd.
inline void report(int error_fd, std::string_view text) { tools::report(TOOL_NAME, error_fd, text); }
// "magstation-grid: WHAT: strerror(error)" on error_fd.
inline void report_trouble(int error_fd, std::string_view what, int error) {
    tools::report_trouble(TOOL_NAME, error_fd, what, error);
}

}  // namespace magstation::grid
