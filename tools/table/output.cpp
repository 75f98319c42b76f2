// Writing to descriptors: see output.hpp.
#include "tools/table/output.hpp"

#include "tools/table/status.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace magstation::table {

Output::Output(int output_fd, int error_fd)
    : output_fd_(output_fd), error_fd_(error_fd), rows_(FLUSH_BYTES * 2), messages_() {}

bool Output::flush() {
    // Both buffers are emptied even when the write fails, so a later flush does not repeat their
    // contents.
    const bool written = write(rows_.view(), messages_.view());
    rows_.clear();
    messages_.clear();
    return written;
}

bool Output::write(std::string_view rows, std::string_view messages) {
    const bool written = write_all(output_fd_, rows);
    // Saved at once, since writing the messages can change errno. The messages go out even when
    // the rows were refused, ahead of the report.
    const int error = errno;
    (void)write_all(error_fd_, messages);
    if (!written) tools::report_trouble(TOOL_NAME, error_fd_, "write error on standard output", error);
    return written;
}

}  // namespace magstation::table
