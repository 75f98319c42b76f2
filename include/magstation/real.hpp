// The Real: a stored single-precision value.
//
// Every input and result of magstation is a Real. A Real holds an IEEE 754
// single-precision value and nothing else, but it is not a float to compute
// with: no arithmetic is defined on it. It converts exactly and implicitly
// to `long double`, and stored() gives the float itself. magstation computes
// in the 80-bit extended format, which is `long double` only on x86-64 (the
// x87's); elsewhere `long double` is another format (binary128 on aarch64,
// say), and the library's software working format takes a Real by its
// stored value instead. So a sum of two Reals written in a caller's code is
// a `long double` sum, not magstation's arithmetic. A value becomes a Real
// again only by an explicit rounding.
#pragma once

namespace magstation {

class Real {
public:
    constexpr Real() noexcept = default;
    // The Real that holds this single-precision value, bit for bit.
    constexpr explicit Real(float value) noexcept : value_(value) {}
    // The exact value, as a long double.
    constexpr operator long double() const noexcept { return value_; }
    // The stored single-precision value, bit for bit.
    constexpr float stored() const noexcept { return value_; }
    // The former name of stored(): it gives the value, not its bits.
    [[deprecated("use stored()")]] constexpr float bits_value() const noexcept { return value_; }

private:
    float value_ = 0.0f;
};

}  // namespace magstation
