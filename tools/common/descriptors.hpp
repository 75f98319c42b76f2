// Writing to descriptors, for the tools: whole writes, and messages signed
// with the tool's name.
#pragma once

#include <string_view>

namespace magstation::tools {

// Writes all bytes, going on after partial and interrupted writes; false
// with errno set when the descriptor refuses them.
bool write_all(int fd, std::string_view bytes);

// "TOOL: TEXT" and a line end on error_fd, in one write, unchecked.
void report(std::string_view tool, int error_fd, std::string_view text);

// "TOOL: WHAT: strerror(error)" on error_fd.
void report_trouble(std::string_view tool, int error_fd, std::string_view what, int error);

}  // namespace magstation::tools
