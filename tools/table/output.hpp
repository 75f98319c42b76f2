// Writing to descriptors: whole writes, and the buffered rows and messages
// of a run.
#pragma once

#include "tools/common/descriptors.hpp"
#include "tools/table/text_buffer.hpp"

#include <cstddef>
#include <string_view>

namespace magstation::table {

using tools::write_all;

// The rows and messages of a run, gathered in buffers and written together:
// rows to the output descriptor, messages to the error descriptor.
class Output {
public:
    // Buffers are written once the rows reach this size.
    static constexpr std::size_t FLUSH_BYTES = std::size_t{1} << 19;

    Output(int output_fd, int error_fd);

    TextBuffer& rows() { return rows_; }
    TextBuffer& messages() { return messages_; }
    int output_fd() const { return output_fd_; }
    int error_fd() const { return error_fd_; }

    // Writes what the buffers hold. When the output refuses it, reports the
    // write error and returns false.
    bool flush();
    // Flushes when the rows have reached FLUSH_BYTES.
    bool flush_if_full() { return rows_.size() < FLUSH_BYTES || flush(); }
    // Writes rows and messages made elsewhere, bypassing the buffers (which
    // should be flushed first); false as for flush().
    bool write(std::string_view rows, std::string_view messages);
    // Bytes that go out before the first row, once there is one (a
    // byte-order mark); static text.
    void start_rows_with(std::string_view bytes) { start_ = bytes; }

private:
    int output_fd_;
    int error_fd_;
    std::string_view start_;
    TextBuffer rows_;
    TextBuffer messages_;
};

}  // namespace magstation::table
