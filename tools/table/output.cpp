// Writing to descriptors: see output.hpp.
#include "tools/table/output.hpp"

#include "tools/table/status.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace magstation::table {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void report_trouble(int error_fd, std::string_view what, int error) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, "%.*s: %.*s: %s\n", static_cast<int>(TOOL_NAME.size()),
                                TOOL_NAME.data(), static_cast<int>(what.size()), what.data(), std::strerror(error));
    if (n > 0) (void)write_all(error_fd, std::string_view(text, std::min(static_cast<std::size_t>(n), sizeof text - 1)));
}

void report(int error_fd, std::string_view text) {
    char line[8192];
    const int n = std::snprintf(line, sizeof line, "%.*s: %.*s\n", static_cast<int>(TOOL_NAME.size()),
                                TOOL_NAME.data(), static_cast<int>(text.size()), text.data());
    if (n > 0) (void)write_all(error_fd, std::string_view(line, std::min(static_cast<std::size_t>(n), sizeof line - 1)));
}

Output::Output(int output_fd, int error_fd)
    : output_fd_(output_fd), error_fd_(error_fd), rows_(FLUSH_BYTES * 2), messages_() {}

bool Output::flush() {
    const bool written = write(rows_.view(), messages_.view());
    rows_.clear();
    messages_.clear();
    return written;
}

bool Output::write(std::string_view rows, std::string_view messages) {
    const bool written = write_all(output_fd_, rows);
    const int error = errno;
    (void)write_all(error_fd_, messages);
    if (!written) report_trouble(error_fd_, "write error on standard output", error);
    return written;
}

}  // namespace magstation::table
