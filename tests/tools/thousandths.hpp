// Reading back a column of thousandths, for the table tool's tests.
#pragma once

#include "numeric/arithmetic.hpp"

#include <string>

namespace magstation::testing {

// The Real that a column of thousandths stands for: the dialogue stores
// k / 1000 formed in the working format and rounded once.
inline Real stored_thousandths(const std::string& text) {
    const bool negative = text[0] == '-';
    long k = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') k = k * 10 + (c - '0');
    const Work w = static_cast<Work>(k) / 1000.0L;
    return to_real(negative ? -w : w);
}

}  // namespace magstation::testing
