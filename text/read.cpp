// Conversion of a free-form value text to a Real.
//
// The text is checked for the accepted form, its first 18 significant digits
// become an integer mantissa and the rest of it a power of ten, bounded to
// -346 ... 314. The decimal engine rounds that decimal value correctly (to
// nearest, ties to even) to double precision; the double is tested against
// the single-precision limit and its bits are rounded to the Real's, again to
// nearest with ties to even. Both roundings are integer arithmetic, so the
// result is that of the exact conversion and no floating-point state is read
// or changed.
//
// Everything works on the text in place: no allocation, no locale, no streams.
#include "text/decimal.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cstdint>
#include <string_view>

namespace magstation {
namespace {

constexpr std::size_t LONGEST_VALUE_TEXT = 100;
constexpr int MANTISSA_DIGITS = 18;
constexpr int LOWEST_POWER = -346;
constexpr int HIGHEST_POWER = 314;
// Exponents are read up to this size; anything larger is bounded anyway.
constexpr int EXPONENT_CEILING = 1'000'000;
// The most places read_real_scaled moves the point.
constexpr int SCALE_LIMIT = 30;

constexpr ReadError ERROR_SECOND_POINT = ReadError::SecondPoint;
constexpr ReadError ERROR_NOT_A_NUMBER = ReadError::NotANumber;
constexpr ReadError ERROR_OUT_OF_RANGE = ReadError::OutOfRange;

constexpr std::uint64_t DOUBLE_SIGN = 0x8000'0000'0000'0000u;
// One unit in the last place above the largest single-precision value; a
// double beyond it in magnitude is out of range.
constexpr std::uint64_t SINGLE_LIMIT = 0x47EF'FFFF'E000'0001u;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

struct Decimal {
    std::uint64_t mantissa = 0;  // the first 18 significant digits; 0 when there is no nonzero digit
    int power = 0;               // the value is mantissa x 10^power
    bool negative = false;
};

// Checks the form and reads the value. Returns 0 or the error number.
ReadError read_decimal(std::string_view text, Decimal& decimal) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (i < n && is_sign(text[i])) {
        decimal.negative = text[i] == '-';
        ++i;
    }

    // The mantissa: digits and at most one decimal point.
    std::uint64_t mantissa = 0;
    int kept = 0;
    int scale = 0;  // the power of ten that the mantissa's digits stand for
    bool point = false;
    bool digit_seen = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            digit_seen = true;
            if (mantissa == 0 && c == '0') {  // a leading zero: only its position counts
                if (point) --scale;
            } else if (kept < MANTISSA_DIGITS) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
                ++kept;
                if (point) --scale;
            } else if (!point) {  // a digit beyond the 18 before the point still moves it
                ++scale;
            }
        } else if (c == '.') {
            if (point) return digit_seen ? ERROR_NOT_A_NUMBER : ERROR_SECOND_POINT;
            point = true;
        } else {
            break;
        }
    }

    // The exponent: a letter E or D with an optional sign, or a sign alone,
    // then at least one digit.
    int exponent = 0;
    if (i < n && (is_exponent_letter(text[i]) || is_sign(text[i]))) {
        if (is_exponent_letter(text[i])) ++i;
        bool exponent_negative = false;
        if (i < n && is_sign(text[i])) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        const std::size_t first_digit = i;
        for (; i < n && is_digit(text[i]); ++i) {
            if (exponent < EXPONENT_CEILING) exponent = exponent * 10 + (text[i] - '0');
        }
        if (i == first_digit) return ERROR_NOT_A_NUMBER;
        if (exponent_negative) exponent = -exponent;
    }
    if (i < n) return ERROR_NOT_A_NUMBER;

    decimal.mantissa = mantissa;
    int power = exponent + scale;
    if (power < LOWEST_POWER) power = LOWEST_POWER;
    if (power > HIGHEST_POWER) power = HIGHEST_POWER;
    decimal.power = power;
    return ReadError::None;
}

}  // namespace

ReadError read_real(std::string_view text, Real& result) noexcept { return read_real_scaled(text, 0, result); }

ReadError read_real_scaled(std::string_view text, int power_of_ten, Real& result) noexcept {
    if (text.size() > LONGEST_VALUE_TEXT) return ERROR_NOT_A_NUMBER;
    Decimal decimal;
    if (const ReadError error = read_decimal(text, decimal); error != ReadError::None) return error;
    if (decimal.mantissa == 0) {  // no nonzero digit: +0.0 whatever the sign and exponent
        result = Real();
        return ReadError::None;
    }
    // A power at either bound stays beyond the range (or below it) when moved
    // by the few places a unit takes, and is bounded again.
    power_of_ten = power_of_ten < -SCALE_LIMIT ? -SCALE_LIMIT : power_of_ten > SCALE_LIMIT ? SCALE_LIMIT : power_of_ten;
    decimal.power += power_of_ten;
    if (decimal.power < LOWEST_POWER) decimal.power = LOWEST_POWER;
    if (decimal.power > HIGHEST_POWER) decimal.power = HIGHEST_POWER;
    const std::uint64_t bits = text_detail::decimal_to_double_bits(decimal.mantissa, decimal.power, decimal.negative);
    if ((bits & ~DOUBLE_SIGN) > SINGLE_LIMIT) return ERROR_OUT_OF_RANGE;
    result = Real(std::bit_cast<float>(text_detail::double_to_single_bits(bits)));
    return ReadError::None;
}

std::string_view read_error_code(ReadError error) noexcept {
    switch (error) {
        case ReadError::SecondPoint: return "F6102";
        case ReadError::NotANumber: return "F6103";
        case ReadError::OutOfRange: return "F6104";
        case ReadError::None: break;
    }
    return {};
}

std::string_view read_error_text(ReadError error) noexcept {
    switch (error) {
        case ReadError::SecondPoint: return "second decimal point before any digit";
        case ReadError::NotANumber: return "invalid number";
        case ReadError::OutOfRange: return "value out of single-precision range";
        case ReadError::None: break;
    }
    return {};
}

}  // namespace magstation
