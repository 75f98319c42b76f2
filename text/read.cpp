// Conversion of a free-form value text to a Real.
//
// The text is checked for the accepted form, its first 18 significant digits
// become an integer mantissa and the rest of it a power of ten, bounded to
// -346 ... 314. That decimal value is rounded correctly (to nearest, ties to
// even) to double precision, the double is tested against the single-precision
// limit, and to_real rounds it to the Real.
//
// The double is the correctly rounded one, not the product of a scaling by
// tabulated powers of ten in the working format: a working-format estimate of
// the value decides the rounding whenever it lies clearly away from the
// halfway point between two doubles, and an exact integer comparison decides
// it when it does not. The result is therefore that of an exact conversion of
// the 18-digit value, independent of how the powers of ten are held.
//
// Everything works on the text in place: no allocation, no locale, no streams.
#include "text/decimal.hpp"

#include "magstation/text.hpp"

#include "numeric/arithmetic.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace magstation {
namespace {

constexpr std::size_t LONGEST_VALUE_TEXT = 100;
constexpr int MANTISSA_DIGITS = 18;
constexpr int LOWEST_POWER = -346;
constexpr int HIGHEST_POWER = 314;
// Exponents are read up to this size; anything larger is bounded anyway.
constexpr int EXPONENT_CEILING = 1'000'000;

constexpr ReadError ERROR_SECOND_POINT = ReadError::SecondPoint;
constexpr ReadError ERROR_NOT_A_NUMBER = ReadError::NotANumber;
constexpr ReadError ERROR_OUT_OF_RANGE = ReadError::OutOfRange;

constexpr std::uint64_t DOUBLE_SIGN = 0x8000'0000'0000'0000u;
constexpr std::uint64_t DOUBLE_INFINITY = 0x7FF0'0000'0000'0000u;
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

// ---- the working-format estimate ----

// 10^0 ... 10^27: exact in the working format (5^27 < 2^64).
constexpr int EXACT_POWERS = 28;
constexpr Work EXACT_POWER_OF_TEN[EXACT_POWERS] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L,
};
// 10^(28 k), each the nearest working-format value; 28 x 12 + 27 covers 346.
constexpr Work STEP_POWER_OF_TEN[] = {
    1e0L,   1e28L,  1e56L,  1e84L,  1e112L, 1e140L, 1e168L,
    1e196L, 1e224L, 1e252L, 1e280L, 1e308L, 1e336L,
};

// 10^k for 0 <= k <= 346, within two roundings of the exact value.
Work power_of_ten(int k) { return STEP_POWER_OF_TEN[k / EXACT_POWERS] * EXACT_POWER_OF_TEN[k % EXACT_POWERS]; }

constexpr std::uint16_t X87_EXCEPTIONS = 0x3F;

// mantissa x 10^power in the working format, within three roundings (a
// relative error below 2^-62). The exceptions are masked meanwhile, and the
// flags of any that the caller's control word traps are cleared before it is
// restored, so that the program's trapping environment never sees them; with
// the bounded power the estimate stays well inside the working range in any
// case. (The flags are cleared only when one is set: an unconditional fnclex
// would double the cost of a conversion.)
Work estimate(std::uint64_t mantissa, int power) {
    std::uint16_t saved = 0;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    const std::uint16_t masked = static_cast<std::uint16_t>(saved | X87_EXCEPTIONS);
    // The operand passes through the asm statements, which keeps the
    // arithmetic between them.
    Work value = static_cast<Work>(mantissa);
    __asm__ volatile("fldcw %1" : "+t"(value) : "m"(masked));
    value = power >= 0 ? value * power_of_ten(power) : value / power_of_ten(-power);
    std::uint16_t status = 0;
    __asm__ volatile("fnstsw %1" : "+t"(value), "=m"(status));
    if ((status & ~saved & X87_EXCEPTIONS) != 0) __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %1" : "+t"(value) : "m"(saved));
    return value;
}

// ---- exact comparison ----

// A nonnegative integer of fixed capacity, enough for every comparison the
// conversion makes (under 1000 bits).
class BigInteger {
public:
    explicit BigInteger(std::uint64_t value) {
        limb_[0] = static_cast<std::uint32_t>(value);
        limb_[1] = static_cast<std::uint32_t>(value >> 32);
        size_ = limb_[1] != 0 ? 2 : 1;
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            const std::uint64_t t = std::uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) append(static_cast<std::uint32_t>(carry));
    }

    void multiply_by_power_of_five(int k) {
        constexpr std::uint32_t FIVE_TO_13 = 1'220'703'125;
        constexpr std::uint32_t small[13] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625,
                                             48828125, 244140625};
        for (; k >= 13; k -= 13) multiply(FIVE_TO_13);
        if (k > 0) multiply(small[k]);
    }

    void shift_left(int bits) {
        const int whole = bits / 32;
        const int part = bits % 32;
        if (part != 0) {
            std::uint32_t carry = 0;
            for (int i = 0; i < size_; ++i) {
                const std::uint32_t next = limb_[i] >> (32 - part);
                limb_[i] = (limb_[i] << part) | carry;
                carry = next;
            }
            if (carry != 0) append(carry);
        }
        if (whole != 0) {
            if (size_ + whole > CAPACITY) __builtin_trap();
            std::memmove(limb_ + whole, limb_, static_cast<std::size_t>(size_) * sizeof limb_[0]);
            std::memset(limb_, 0, static_cast<std::size_t>(whole) * sizeof limb_[0]);
            size_ += whole;
        }
    }

    friend int compare(const BigInteger& a, const BigInteger& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int i = a.size_ - 1; i >= 0; --i) {
            if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    static constexpr int CAPACITY = 48;

    void append(std::uint32_t limb) {
        if (size_ == CAPACITY) __builtin_trap();
        limb_[size_++] = limb;
    }

    std::uint32_t limb_[CAPACITY] = {};
    int size_ = 1;
};

// The sign of mantissa x 10^power - odd x 2^binary_exponent.
int compare_exactly(std::uint64_t mantissa, int power, std::uint64_t odd, int binary_exponent) {
    // mantissa x 5^power x 2^power against odd x 2^binary_exponent, with the
    // powers of five moved to the side where they are positive.
    BigInteger left(mantissa);
    BigInteger right(odd);
    int left_twos = 0;
    int right_twos = binary_exponent;
    if (power >= 0) {
        left.multiply_by_power_of_five(power);
        left_twos = power;
    } else {
        right.multiply_by_power_of_five(-power);
        right_twos -= power;
    }
    if (left_twos >= right_twos) {
        left.shift_left(left_twos - right_twos);
    } else {
        right.shift_left(right_twos - left_twos);
    }
    return compare(left, right);
}

// ---- rounding to double precision ----

// An estimate within this many units of its last place from a halfway point
// is decided exactly. Its error is below 2^-62 of its value, so at most four
// units.
constexpr std::uint64_t UNCERTAIN_UNITS = 16;

constexpr int WORK_EXPONENT_BIAS = 16383;
constexpr int DOUBLE_EXPONENT_BIAS = 1023;
constexpr int DOUBLE_FRACTION_BITS = 52;
constexpr int LOWEST_DOUBLE_EXPONENT = -1022;  // of the normal values
constexpr int HIGHEST_DOUBLE_EXPONENT = 1023;
constexpr int WORK_SIGNIFICAND_BITS = 64;

}  // namespace

namespace text_detail {

std::uint64_t decimal_to_double_bits(std::uint64_t mantissa, int power, bool negative) {
    const std::uint64_t sign = negative ? DOUBLE_SIGN : 0;
    if (mantissa == 0) return sign;

    // The estimate as significand x 2^(top - 63), the significand's top bit set.
    const Work value = estimate(mantissa, power);
    std::uint64_t significand = 0;
    std::uint16_t sign_exponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&value) + sizeof significand,
                sizeof sign_exponent);
    const int top = (sign_exponent & 0x7FFF) - WORK_EXPONENT_BIAS;
    if (top > HIGHEST_DOUBLE_EXPONENT) return sign | DOUBLE_INFINITY;

    // Bits of the significand below the double's last place.
    const int dropped = top >= LOWEST_DOUBLE_EXPONENT ? WORK_SIGNIFICAND_BITS - 1 - DOUBLE_FRACTION_BITS
                                                      : WORK_SIGNIFICAND_BITS - 1 - DOUBLE_FRACTION_BITS +
                                                            (LOWEST_DOUBLE_EXPONENT - top);
    const int unit_exponent = top - (WORK_SIGNIFICAND_BITS - 1);  // of the significand's last place

    std::uint64_t kept = 0;  // the double's significand, rounded down
    bool uncertain = false;
    bool above_half = false;
    if (dropped < WORK_SIGNIFICAND_BITS) {
        kept = significand >> dropped;
        const std::uint64_t rest = significand & ((std::uint64_t{1} << dropped) - 1);
        const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
        uncertain = (rest > half ? rest - half : half - rest) <= UNCERTAIN_UNITS;
        above_half = rest > half;
    } else if (dropped == WORK_SIGNIFICAND_BITS) {  // between zero and the smallest denormal
        const std::uint64_t half = std::uint64_t{1} << (WORK_SIGNIFICAND_BITS - 1);
        uncertain = (significand > half ? significand - half : half - significand) <= UNCERTAIN_UNITS;
        above_half = significand > half;
    } else {  // below half the smallest denormal, unless just below it
        uncertain = dropped == WORK_SIGNIFICAND_BITS + 1 && ~significand < UNCERTAIN_UNITS;
    }

    bool round_up = above_half;
    if (uncertain) {
        // The halfway point above `kept`, as odd x 2^exponent.
        const int half_exponent = unit_exponent + (dropped < WORK_SIGNIFICAND_BITS ? dropped - 1
                                                                                   : WORK_SIGNIFICAND_BITS - 1) +
                                  (dropped > WORK_SIGNIFICAND_BITS ? 1 : 0);
        const int order = compare_exactly(mantissa, power, 2 * kept + 1, half_exponent);
        round_up = order > 0 || (order == 0 && (kept & 1) != 0);
    }
    kept += round_up ? 1 : 0;

    if (top < LOWEST_DOUBLE_EXPONENT) {
        // A denormal; rounding up to 2^52 makes the smallest normal value,
        // whose bit pattern is the same number.
        return sign | kept;
    }
    int exponent = top;
    if (kept == std::uint64_t{1} << (DOUBLE_FRACTION_BITS + 1)) {  // carried into the next binade
        kept >>= 1;
        ++exponent;
    }
    if (exponent > HIGHEST_DOUBLE_EXPONENT) return sign | DOUBLE_INFINITY;
    const std::uint64_t biased = static_cast<std::uint64_t>(exponent + DOUBLE_EXPONENT_BIAS);
    return sign | (biased << DOUBLE_FRACTION_BITS) | (kept & ((std::uint64_t{1} << DOUBLE_FRACTION_BITS) - 1));
}

}  // namespace text_detail

ReadError read_real(std::string_view text, Real& result) noexcept {
    if (text.size() > LONGEST_VALUE_TEXT) return ERROR_NOT_A_NUMBER;
    Decimal decimal;
    if (const ReadError error = read_decimal(text, decimal); error != ReadError::None) return error;
    if (decimal.mantissa == 0) {  // no nonzero digit: +0.0 whatever the sign and exponent
        result = Real();
        return ReadError::None;
    }
    const std::uint64_t bits = text_detail::decimal_to_double_bits(decimal.mantissa, decimal.power, decimal.negative);
    if ((bits & ~DOUBLE_SIGN) > SINGLE_LIMIT) return ERROR_OUT_OF_RANGE;
    double nearest = 0;
    std::memcpy(&nearest, &bits, sizeof nearest);
    result = to_real(static_cast<Work>(nearest));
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
