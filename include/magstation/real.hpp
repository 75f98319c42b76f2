// The Real: a stored single-precision value.
//
// Every input and result of magstation is a Real. A Real holds an IEEE 754
// single-precision value and nothing else, but it is not a float to compute
// with: it widens exactly and implicitly to the 80-bit extended format
// (`long double` on x86-64), so any arithmetic written with Reals is done in
// that format, as magstation's own arithmetic is. A value becomes a Real again
// only by an explicit rounding.
#pragma once

namespace magstation {

class Real {
public:
    constexpr Real() noexcept = default;
    // The Real that holds this single-precision value, bit for bit.
    constexpr explicit Real(float stored) noexcept : value_(stored) {}
    // The exact value in the working format.
    constexpr operator long double() const noexcept { return value_; }
    // The stored single-precision value, bit for bit.
    constexpr float bits_value() const noexcept { return value_; }

private:
    float value_ = 0.0f;
};

}  // namespace magstation
