// Writing to descriptors: see output.hpp.
#include "tools/table/output.hpp"

#include "tools/table/status.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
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
    bool written = true;
    if (!rows.empty() && !start_.empty()) {
        written = write_all(output_fd_, start_);
        start_ = {};
    }
    if (written && write_all(output_fd_, rows)) {
        (void)write_all(error_fd_, messages);
        return true;
    }
    // The run ends here: the messages of rows that did not go out are only
    // counted, so that the write error is not lost among them.
    tools::report_trouble(TOOL_NAME, error_fd_, "write error on standard output", errno);
    const auto held = std::count(messages.begin(), messages.end(), '\n');
    if (held > 0)
        tools::report(TOOL_NAME, error_fd_,
                      std::to_string(held) + (held == 1 ? " message" : " messages") +
                          " about input lines held back after the write error");
    return false;
}

}  // namespace magstation::table
