// The exact conversion of a decimal value to double precision.
#pragma once

#include <cstdint>

namespace magstation::text_detail {

// The double nearest to mantissa x 10^power (ties to even), as its bit
// pattern, with the sign bit set when `negative`. Magnitudes beyond the
// double range give infinity, magnitudes below half the smallest denormal
// give zero. `power` must lie in -346 ... 314 and `mantissa` below 2^63.
std::uint64_t decimal_to_double_bits(std::uint64_t mantissa, int power, bool negative);

}  // namespace magstation::text_detail
