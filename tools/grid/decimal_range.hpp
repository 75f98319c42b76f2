// START:STOP:STEP ranges in exact decimal arithmetic.
//
// A range's k-th value is the decimal START + k*STEP, computed exactly on the
// digits of the option's texts: no binary rounding enters, so the value is
// the one a user would write down, and the grid's coordinates do not drift
// as repeated floating-point additions would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace magstation::grid {

// The largest number of values a range (and a whole grid) may have.
inline constexpr std::uint64_t MAX_POINTS = 1'000'000'000;

__extension__ typedef __int128 Wide;

// A decimal number: coefficient * 10^exponent.
struct Decimal {
    Wide coefficient = 0;
    int exponent = 0;
};

// The longest text that write_decimal writes.
inline constexpr std::size_t DECIMAL_TEXT_MAX = 48;

// The decimal as a text of its coefficient and, unless it is 0, its
// exponent: "-2975e-2", "45", "1e30". Writes at most DECIMAL_TEXT_MAX bytes
// at `out` and returns the end of what it wrote.
char* write_decimal(const Decimal& value, char* out);
std::string decimal_text(const Decimal& value);
// The decimal as people write it, for messages: "45.0000001", "-0.25",
// "1200"; in the form of decimal_text when that would need more than 40
// zeros.
std::string plain_text(const Decimal& value);

enum class RangeError {
    None,
    Syntax,         // not START:STOP:STEP
    NotANumber,     // one of the three is no decimal number
    TooManyDigits,  // more digits together than the exact arithmetic holds
    StepNotPositive,
    StartAfterStop,
    TooManyPoints,  // more than MAX_POINTS values
};

class DecimalRange {
public:
    // Reads "START:STOP:STEP". Each number is [sign] digits [. digits]
    // [e|E [sign] digits], with a digit before or after the point; the
    // three, brought to their common last decimal place, may have at most
    // 36 digits each. On an error, `failed_part` is the text at fault.
    static RangeError parse(std::string_view text, DecimalRange& range, std::string& failed_part);

    // The number of values: those from START on, STEP apart, up to STOP
    // (both ends included when the step divides the range).
    std::uint64_t count() const { return count_; }
    // START + k*STEP, exactly; k < count().
    Decimal at(std::uint64_t k) const;
    Decimal start() const { return {start_, exponent_}; }
    Decimal stop() const { return {stop_, exponent_}; }
    Decimal step() const { return {step_, exponent_}; }

private:
    Wide start_ = 0, stop_ = 0, step_ = 1;  // in units of 10^exponent_
    int exponent_ = 0;
    std::uint64_t count_ = 1;
};

// -1, 0 or 1 as a is below, equal to or above b.
int compare(const Decimal& a, const Decimal& b);

}  // namespace magstation::grid
