// Random Reals for the bounded format's tests: a random sign and
// significand, and an exponent in a moderate range (2^-12 ... 2^11), so that
// chains of operations neither overflow nor underflow.
#pragma once

#include "magstation/real.hpp"

#include <bit>
#include <cstdint>
#include <random>

namespace magstation::testing {

inline Real random_real(std::mt19937_64& rng) {
    const std::uint32_t sign = static_cast<std::uint32_t>(rng() & 1) << 31;
    const std::uint32_t exponent = static_cast<std::uint32_t>(127 - 12 + rng() % 24) << 23;
    const std::uint32_t significand = static_cast<std::uint32_t>(rng()) & 0x7FFFFF;
    return Real(std::bit_cast<float>(sign | exponent | significand));
}

}  // namespace magstation::testing
