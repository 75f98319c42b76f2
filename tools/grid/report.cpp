// Writing to descriptors: see report.hpp.
#include "tools/grid/report.hpp"

#include "tools/grid/status.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace magstation::grid {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            // A write of 0 bytes sets no errno, and trying again could loop for ever, so it is
            // made an error here.
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            // Only EINTR is retried; any other errno stays set for the caller.
            return false;
        }
    }
    return true;
}

// The line is assembled first, so that it goes out in one write() when the descriptor takes it
// whole.
void report(int error_fd, std::string_view text) {
    std::string line(TOOL_NAME);
    line += ": ";
    line += text;
    line += '\n';
    (void)write_all(error_fd, line);
}

void report_trouble(int error_fd, std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    report(error_fd, text);
}

}  // namespace magstation::grid
