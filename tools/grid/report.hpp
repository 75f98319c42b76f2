// Writing to descriptors: whole writes and the tool's messages.
#pragma once

#include <string_view>

namespace magstation::grid {

// Writes all bytes; false with errno set when the descriptor refuses them.
bool write_all(int fd, std::string_view bytes);

// "magstation-grid: TEXT" on error_fd.
void report(int error_fd, std::string_view text);
// "magstation-grid: WHAT: strerror(error)" on error_fd.
void report_trouble(int error_fd, std::string_view what, int error);

}  // namespace magstation::grid
