// The console channels and the writing of bytes to standard output.
#include "console/channel.hpp"

#include "console/exit.hpp"
#include "console/reports.hpp"

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace magstation {
namespace console_detail {
namespace {

// The first channel is the output and, when both ends are terminals, the input as well; the second
// serves input otherwise.
ConsoleChannel channels[2];
Console the_console;
// Keeps a repeated open_console from registering close_console twice, which would write the final
// line end twice.
bool close_registered = false;

const char* const WRITE_STATEMENT = ": WRITE(";

// Writes all bytes, completing partial writes and retrying interrupted ones.
// Returns 0, or the errno of the write that failed (-1 for one that took none).
int write_all(const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(STDOUT_FILENO, bytes, count);
        // If 6 of 10 bytes are taken, the next turn writes the remaining 4.
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            // Returning stops an endless loop on a device that takes nothing; -1 can't be confused
            // with an errno, which is positive.
            return -1;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

Console& console() { return the_console; }

void write_piece(const char* bytes, std::size_t count) {
    int failure = write_all(bytes, count);
    std::optional<IoError> error;
    if (failure == -1 || failure == ENOSPC || failure == EDQUOT) error = IoError::DeviceFull;
    if (failure == EACCES || failure == EPERM) error = IoError::WriteRefused;
    // Other failures leave error empty and the statement goes on. The channel name is read here,
    // so open_console must have run first.
    if (error) raise_io_error({static_cast<std::uint16_t>(*error), WRITE_STATEMENT, the_console.output->name});
}

void write_unchecked(const char* bytes, std::size_t count) { (void)write_all(bytes, count); }

}  // namespace console_detail

void open_console() {
    using namespace console_detail;
    channels[0] = ConsoleChannel{};
    channels[1] = ConsoleChannel{};
    const bool input_terminal = isatty(STDIN_FILENO) == 1;
    const bool output_terminal = isatty(STDOUT_FILENO) == 1;
    the_console.shared = input_terminal && output_terminal;
    the_console.output = &channels[0];
    // Sharing one channel lets a read see the line_open and no_advance that the last output left.
    the_console.input = the_console.shared ? &channels[0] : &channels[1];
    the_console.input_is_terminal = input_terminal;
    if (!close_registered) {
        at_normal_exit(close_console);
        close_registered = true;
    }
}

void close_console() {
    using namespace console_detail;
    // Finishes a line still open at exit. The unchecked write keeps a failure here from raising an
    // error during the exit.
    if (the_console.output != nullptr && the_console.output->line_open) write_unchecked("\r\n", 2);
}

}  // namespace magstation
