// Small pieces the numeric tests share: writing to standard output from a
// child, and values the optimizer cannot see or drop.
#pragma once

#include "numeric/arithmetic.hpp"

#include <string_view>
#include <unistd.h>

namespace magstation::testing {

inline void say(std::string_view text) {
    ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// Keeps the optimizer from seeing the argument.
inline Work opaque(Work x) {
    volatile Work hidden = x;
    return hidden;
}

inline volatile Work sink;
inline volatile float stored_sink;

}  // namespace magstation::testing
