// The console channels, shared by the output and input statements.
#pragma once

#include "console/console.hpp"

#include <cstddef>

namespace magstation::console_detail {

struct Console {
    ConsoleChannel* output = nullptr;  // writes standard output
    ConsoleChannel* input = nullptr;   // reads standard input; the same channel when shared
    bool shared = false;               // standard input and output are both terminals
    bool input_is_terminal = false;
};

// The channels made by open_console.
Console& console();

// Hands bytes to standard output at once, completing a partial write and
// retrying an interrupted one. A piece of a record that standard output does
// not take ends the statement with F6422 (nothing taken: device full) or F6421
// (access denied); other failures are ignored.
void write_piece(const char* bytes, std::size_t count);

// The same for line-control sequences and the final line end: every failure
// is ignored.
void write_unchecked(const char* bytes, std::size_t count);

}  // namespace magstation::console_detail
