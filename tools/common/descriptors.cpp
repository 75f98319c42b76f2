// Writing to descriptors: see descriptors.hpp.
#include "tools/common/descriptors.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace magstation::tools {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            // A write of 0 bytes sets no errno, and trying again could loop forever, so an error
            // is supplied for callers that report errno.
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            // An interrupted write falls through to another try with the same bytes; other errors
            // leave errno as write set it.
            return false;
        }
    }
    return true;
}

void report(std::string_view tool, int error_fd, std::string_view text) {
    std::string line(tool);
    line += ": ";
    line += text;
    line += '\n';
    (void)write_all(error_fd, line);
}

// The error number is an argument because building the text may change errno.
void report_trouble(std::string_view tool, int error_fd, std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    report(tool, error_fd, text);
}

}  // namespace magstation::tools
