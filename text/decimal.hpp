// The exact decimal engine of the number text layer: how a binary value
// n x 2^e relates to decimal places, for every reader and writer of the layer.
//
// One table of 128-bit powers of ten (text/decimal.cpp) gives an estimate of
// n x 2^e x 10^s whose error is bounded and one-sided; wherever the estimate
// leaves a decision open (a fraction within the error of a half or of the next
// integer), an exact comparison of integers of up to about a thousand bits
// settles it. Where the value fits, 128-bit integer arithmetic computes it
// exactly, without the table. Every function is integer code only: nothing
// here touches the floating-point units or their state, allocates or throws.
#pragma once

#include <bit>
#include <cstdint>

namespace magstation::text_detail {

__extension__ typedef unsigned __int128 uint128;

// The number of bits of x: 0 for 0, else floor(log2 x) + 1.
constexpr int bit_length(std::uint64_t x) { return 64 - std::countl_zero(x); }

// How the part of a value below a decimal place compares with half a unit of
// that place: the information that every rounding rule needs.
enum class Rest : std::uint8_t {
    Zero,       // nothing below the place: the value is exact there
    BelowHalf,  // more than nothing, less than half a unit
    Half,       // exactly half a unit
    AboveHalf,  // more than half a unit
};

// floor(x) and the rest of x below its units place, for some x >= 0.
struct Scaled {
    std::uint64_t integer;
    Rest rest;
};

// Whether x, given as floor(x) and its rest, rounds up to floor(x) + 1 to
// nearest with ties to even.
constexpr bool rounds_up_to_even(Scaled x) {
    return x.rest == Rest::AboveHalf || (x.rest == Rest::Half && (x.integer & 1) != 0);
}

// x / 10 as floor and rest, from floor(x) and the rest of x.
constexpr Scaled drop_digit(Scaled x) {
    const auto digit = static_cast<unsigned>(x.integer % 10);
    Rest rest = Rest::BelowHalf;
    if (digit > 5 || (digit == 5 && x.rest != Rest::Zero)) {
        rest = Rest::AboveHalf;
    } else if (digit == 5) {
        rest = Rest::Half;
    } else if (digit == 0 && x.rest == Rest::Zero) {
        rest = Rest::Zero;
    }
    return {x.integer / 10, rest};
}

// 10^0 ... 10^19, every power of ten below 2^64.
inline constexpr std::uint64_t POWER_OF_TEN[20] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

// The range of decimal powers that the engine scales by and compares with.
inline constexpr int LOWEST_DECIMAL_POWER = -342;
inline constexpr int HIGHEST_DECIMAL_POWER = 308;

// floor(x log10(2)), for |x| <= 1650 (checked by the tests over a wider
// range than the layer uses).
constexpr int floor_log10_pow2(int x) { return (x * 78913) >> 18; }

Scaled scale_by_table(std::uint64_t n, int e, int s) noexcept;

// x = n x 2^e x 10^s as floor(x) and its rest, exactly. The caller
// guarantees floor(x) < 2^64, n < 2^63 and 2^e x 10^s within the layer's
// range (s in LOWEST_DECIMAL_POWER ... HIGHEST_DECIMAL_POWER, |e| below 1200).
//
// For s in 0 ... 19 the product n x 10^s fits in 64 or 128 bits and is
// shifted exactly; other powers go through the table.
inline Scaled scale(std::uint64_t n, int e, int s) {
    if (s < 0 || s > 19) return scale_by_table(n, e, s);
    if (n <= ~std::uint64_t{0} / POWER_OF_TEN[s] && e > -64) {  // all in 64 bits
        const std::uint64_t product = n * POWER_OF_TEN[s];
        if (e >= 0) return {e < 64 ? product << e : 0u, Rest::Zero};
        const int shift = -e;
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        const std::uint64_t fraction = product & ((half << 1) - 1);
        const Rest rest = fraction == 0      ? Rest::Zero
                          : fraction < half  ? Rest::BelowHalf
                          : fraction == half ? Rest::Half
                                             : Rest::AboveHalf;
        return {product >> shift, rest};
    }
    const uint128 product = static_cast<uint128>(n) * POWER_OF_TEN[s];
    if (e >= 0) return {e < 64 ? static_cast<std::uint64_t>(product << e) : 0u, Rest::Zero};
    const int shift = -e;
    if (shift >= 128) {
        const bool half = shift == 128 && product == static_cast<uint128>(1) << 127;
        const bool above = shift == 128 && product > static_cast<uint128>(1) << 127;
        return {0, product == 0 ? Rest::Zero : half ? Rest::Half : above ? Rest::AboveHalf : Rest::BelowHalf};
    }
    const uint128 half = static_cast<uint128>(1) << (shift - 1);
    const uint128 fraction = product & ((half << 1) - 1);
    const Rest rest = fraction == 0      ? Rest::Zero
                      : fraction < half  ? Rest::BelowHalf
                      : fraction == half ? Rest::Half
                                         : Rest::AboveHalf;
    return {static_cast<std::uint64_t>(product >> shift), rest};
}

// n x 2^e x 10^s rounded to an integer with ties to even, in scale()'s
// domain. Where the product fits in 63 bits this is one addition and shift:
// adding half a unit less one, plus the kept part's last bit, carries into
// the kept part exactly when the rounding goes up.
inline std::uint64_t round_to_even(std::uint64_t n, int e, int s) {
    if (s >= 0 && s <= 19 && e < 0 && e > -64 && n <= (std::uint64_t{1} << 63) / POWER_OF_TEN[s]) {
        const std::uint64_t product = n * POWER_OF_TEN[s];
        const int shift = -e;
        const std::uint64_t half_less_one = (std::uint64_t{1} << (shift - 1)) - 1;
        return (product + half_less_one + ((product >> shift) & 1)) >> shift;
    }
    const Scaled x = scale(n, e, s);
    return x.integer + (rounds_up_to_even(x) ? 1 : 0);
}

// The sign of c x 10^p - n x 2^e (-1, 0 or 1), exactly: for c and n below
// 2^64, p in LOWEST_DECIMAL_POWER ... HIGHEST_DECIMAL_POWER and |e| below 1200.
int compare(std::uint64_t c, int p, std::uint64_t n, int e) noexcept;

// The leading `count` decimal digits of x = n x 2^e > 0, for count in 1 ... 18:
// with 10^(exponent - 1) <= x < 10^exponent, digits.integer is
// floor(x x 10^(count - exponent)), which has exactly `count` digits, and
// digits.rest is what lies below its last digit.
struct Leading {
    Scaled digits;
    int exponent;
};
Leading leading_digits(std::uint64_t n, int e, int count) noexcept;

// A decimal c x 10^exponent.
struct Decimal {
    std::uint64_t digits;
    int exponent;
};

// The decimal with the fewest significant digits between low x 2^e and
// high x 2^e, the ends included when `closed`, and among those the one nearest
// to value x 2^e (ties to an even last digit). Requires
// 0 < low < value < high < 2^63 with high - low at least 2^-40 of high (so
// that the candidates have at most 15 digits) and the scaled values within
// scale()'s range.
Decimal shortest_in(std::uint64_t low, std::uint64_t value, std::uint64_t high, int e, bool closed) noexcept;

// ---- binary formats ----

// A finite single-precision value by its parts: magnitude n x 2^e.
struct SingleParts {
    bool negative;
    bool finite;
    std::uint32_t n;  // below 2^24; for a normal value, 2^23 or more
    int e;            // -149 ... 104
};

constexpr SingleParts single_parts(std::uint32_t bits) {
    const std::uint32_t field = (bits >> 23) & 0xFFu;
    const bool normal = field != 0;  // a denormal has the exponent of field 1, no hidden bit
    return {(bits >> 31) != 0, field != 0xFFu, (bits & 0x7F'FFFFu) | (normal ? 0x80'0000u : 0u),
            static_cast<int>(normal ? field : 1u) - 150};
}

// The double nearest to mantissa x 10^power (ties to even), as its bit
// pattern, with the sign bit set when `negative`. Magnitudes beyond the
// double range give infinity, magnitudes below half the smallest denormal
// give zero. `power` must lie in -346 ... 314 and `mantissa` below 2^63.
std::uint64_t decimal_to_double_bits(std::uint64_t mantissa, int power, bool negative) noexcept;

// The single-precision value nearest to a double (ties to even, denormals
// included), as bit patterns: what an x87 store to single precision gives
// under round to nearest. A double at or beyond 2^128 - 2^103 in magnitude
// gives infinity; NaNs stay NaNs, quieted, with the top of their payload.
constexpr std::uint32_t double_to_single_bits(std::uint64_t bits) {
    const auto sign = static_cast<std::uint32_t>(bits >> 63) << 31;
    const auto field = static_cast<int>((bits >> 52) & 0x7FFu);
    const std::uint64_t fraction = bits & 0xF'FFFF'FFFF'FFFFu;
    if (field == 0x7FF) {
        return sign | 0x7F80'0000u | (fraction != 0 ? 0x40'0000u | static_cast<std::uint32_t>(fraction >> 29) : 0u);
    }
    if (field == 0) return sign;  // zero or a double denormal: far below half the smallest single denormal
    const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
    const int exponent = field - 1023;  // of the leading bit
    // 29 bits are dropped for a normal single, more for a denormal one.
    const int dropped = exponent >= -126 ? 29 : 29 + (-126 - exponent);
    if (dropped > 54) return sign;  // below half the smallest denormal
    std::uint64_t kept = significand >> dropped;
    const std::uint64_t rest = significand & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    // A denormal that rounds up to 2^23 is the smallest normal value, and a
    // normal significand that rounds up to 2^24 moves to the next exponent:
    // in both cases the bit patterns simply follow on.
    const std::uint64_t field_base = exponent >= -126 ? static_cast<std::uint64_t>(exponent + 126) << 23 : 0u;
    const std::uint64_t magnitude = field_base + kept;
    if (magnitude >= 0x7F80'0000u) return sign | 0x7F80'0000u;
    return sign | static_cast<std::uint32_t>(magnitude);
}

}  // namespace magstation::text_detail
