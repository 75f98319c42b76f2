// START:STOP:STEP ranges in exact decimal arithmetic: see decimal_range.hpp.
#include "tools/grid/decimal_range.hpp"

#include <algorithm>
#include <climits>

namespace magstation::grid {

namespace {

// The aligned coefficients stay below 10^36, so that differences and
// multiples within the range stay far below the 128-bit limit.
constexpr int MAX_DIGITS = 36;
// Exponents are held to this magnitude as they are read; a value that far
// out is far beyond the single-precision range or reads as zero.
constexpr int EXPONENT_LIMIT = 1'000'000;
// The exponent of a zero, which fits any other.
constexpr int ZERO_EXPONENT = INT_MAX;

// The result must fit 128 bits, so n may be at most 38; the callers bound n before they multiply.
Wide power_of_ten(int n) {
    Wide p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// Zero has 0 digits here, not 1.
int digit_count(Wide magnitude) {
    int n = 0;
    for (; magnitude != 0; magnitude /= 10) ++n;
    return n;
}

Wide magnitude_of(Wide v) { return v < 0 ? -v : v; }

// One number of a range, read exactly; false when it is no number, or has
// more than MAX_DIGITS significant digits (too_many is then set).
bool read_decimal(std::string_view text, Decimal& value, bool& too_many) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The digits of the mantissa without its point, and how many follow the point.
    std::string digits;
    long long fraction_digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits += c;
            if (point) ++fraction_digits;
        } else {
            break;
        }
    }
    // Refuses an empty part, a lone sign and a lone point; "5." and ".5" both pass.
    if (digits.empty()) return false;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
        if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
        // Holding the exponent at the limit after each digit keeps a long run of digits from
        // overflowing.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), EXPONENT_LIMIT);
        if (exponent_negative) exponent = -exponent;
    }
    // Whatever stopped the loops above, such as a second point or a space, is refused here.
    if (i != text.size()) return false;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        // The sign and the written places of a zero are dropped: "-0.000" is the same value as "0"
        // and does not make parse() align the range to thousandths.
        value = {0, ZERO_EXPONENT};
        return true;
    }
    // Zeros at both ends do not count as significant. "1200.50" has the digits 120050, of which
    // 12005 are kept; one trailing zero less two fraction digits gives the exponent -1, so the
    // value is 12005e-1.
    const std::size_t last = digits.find_last_not_of('0');
    if (last - first + 1 > MAX_DIGITS) {
        too_many = true;
        return false;
    }
    Wide coefficient = 0;
    for (std::size_t k = first; k <= last; ++k) coefficient = coefficient * 10 + (digits[k] - '0');
    const long long trailing_zeros = static_cast<long long>(digits.size() - 1 - last);
    value.coefficient = negative ? -coefficient : coefficient;
    value.exponent = static_cast<int>(
        std::clamp(trailing_zeros - fraction_digits + exponent, -4LL * EXPONENT_LIMIT, 4LL * EXPONENT_LIMIT));
    return true;
}

}  // namespace

int compare(const Decimal& a, const Decimal& b) {
    const int sign_a = a.coefficient < 0 ? -1 : a.coefficient > 0;
    const int sign_b = b.coefficient < 0 ? -1 : b.coefficient > 0;
    // Differing signs decide at once, and two zeros are equal whatever their exponents. Past this
    // line neither coefficient is zero, so both orders below are meaningful.
    if (sign_a != sign_b || sign_a == 0) return sign_a < sign_b ? -1 : sign_a > sign_b;
    // Same sign: compare the magnitudes, by their orders first.
    const Wide ma = magnitude_of(a.coefficient), mb = magnitude_of(b.coefficient);
    // The order is the place of the leading digit: 12e1 has 2 + 1 = 3 and 99 has 2 + 0 = 2, so
    // 12e1 is larger without any scaling. This keeps far apart exponents away from power_of_ten.
    const long long order_a = digit_count(ma) + static_cast<long long>(a.exponent);
    const long long order_b = digit_count(mb) + static_cast<long long>(b.exponent);
    int magnitude = 0;
    if (order_a != order_b) {
        magnitude = order_a < order_b ? -1 : 1;
    } else {
        // Equal orders: the one with the larger exponent has fewer digits,
        // and scaled to the other's exponent it has as many.
        Wide sa = ma, sb = mb;
        // With equal orders the exponents differ by just the difference in digit counts, so
        // scaling never makes a number longer than the other. For 12e1 and 119, 12 becomes 120 and
        // is compared with 119.
        if (a.exponent > b.exponent) sa *= power_of_ten(a.exponent - b.exponent);
        if (b.exponent > a.exponent) sb *= power_of_ten(b.exponent - a.exponent);
        magnitude = sa < sb ? -1 : sa > sb;
    }
    return sign_a * magnitude;
}

// Builds the text from its last character backwards, then copies it to `out` without a terminating
// null. A coefficient of 36 digits with its sign, the 'e' and a signed exponent of 7 digits takes
// 46 bytes, within DECIMAL_TEXT_MAX; much longer coefficients and exponents together would not
// fit.
char* write_decimal(const Decimal& value, char* out) {
    char text[DECIMAL_TEXT_MAX];
    char* end = text + sizeof text;
    char* p = end;
    int exponent = value.exponent;
    Wide m = magnitude_of(value.coefficient);
    // Keeps the placeholder exponent of a zero out of the text.
    if (m == 0) exponent = 0;
    if (exponent != 0) {
        const bool negative = exponent < 0;
        // Negating as unsigned is defined even for the lowest int.
        unsigned e = negative ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
        do {
            *--p = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e != 0);
        if (negative) *--p = '-';
        *--p = 'e';
    }
    // Runs at least once, so that zero is written as "0".
    do {
        *--p = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    if (value.coefficient < 0) *--p = '-';
    const auto n = static_cast<std::size_t>(end - p);
    std::copy(p, end, out);
    return out + n;
}

std::string decimal_text(const Decimal& value) {
    char text[DECIMAL_TEXT_MAX];
    return std::string(text, write_decimal(value, text));
}

std::string plain_text(const Decimal& value) {
    constexpr int MAX_ZEROS = 40;
    if (value.coefficient == 0) return "0";
    // Drops needless fraction zeros one per call: 4500e-2 becomes 450e-1, then 45. It stops at
    // exponent 0, so the zeros of 1200 stay.
    if (value.exponent < 0 && value.coefficient % 10 == 0)
        return plain_text({value.coefficient / 10, value.exponent + 1});
    if (value.exponent > MAX_ZEROS || value.exponent < -MAX_ZEROS - MAX_DIGITS) return decimal_text(value);
    std::string digits = decimal_text({magnitude_of(value.coefficient), 0});
    if (value.exponent >= 0) {
        digits.append(static_cast<std::size_t>(value.exponent), '0');
    } else {
        const auto fraction = static_cast<std::size_t>(-value.exponent);
        // Pads so that one digit stands before the point: 5e-3 becomes "0005", then "0.005".
        if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
        digits.insert(digits.size() - fraction, 1, '.');
    }
    return (value.coefficient < 0 ? "-" : "") + digits;
}

// `range` is assigned only after every check has passed, so a failed parse leaves it as it was.
RangeError DecimalRange::parse(std::string_view text, DecimalRange& range, std::string& failed_part) {
    const std::string_view whole = text;
    std::string_view parts[3];
    for (int k = 0; k < 3; ++k) {
        const std::size_t colon = text.find(':');
        // The first two parts must end at a colon and the third must not: "0:10" fails at the
        // second part and "0:1:2:3" at the third.
        if ((colon == std::string_view::npos) != (k == 2)) {
            failed_part = std::string(whole);
            return RangeError::Syntax;
        }
        parts[k] = text.substr(0, colon);
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    Decimal values[3];
    for (int k = 0; k < 3; ++k) {
        bool too_many = false;
        if (!read_decimal(parts[k], values[k], too_many)) {
            failed_part = std::string(parts[k]);
            return too_many ? RangeError::TooManyDigits : RangeError::NotANumber;
        }
    }
    const Decimal &start = values[0], &stop = values[1], &step = values[2];
    // Must come before the division by the step below.
    if (step.coefficient <= 0) {
        failed_part = std::string(parts[2]);
        return RangeError::StepNotPositive;
    }
    if (compare(start, stop) > 0) {
        failed_part = std::string(parts[0]);
        return RangeError::StartAfterStop;
    }
    // All three in units of the finest last place among them.
    int exponent = ZERO_EXPONENT;
    // A zero never lowers the minimum, and the step is not zero, so the result is a real exponent.
    // For "0:1:0.25" it is -2, and the aligned values are 0, 100 and 25.
    for (const Decimal& v : values) exponent = std::min(exponent, v.exponent);
    Wide aligned[3];
    for (int k = 0; k < 3; ++k) {
        const Decimal& v = values[k];
        // A zero's placeholder exponent would give a huge shift and be refused as too many digits.
        if (v.coefficient == 0) {
            aligned[k] = 0;
            continue;
        }
        const long long shift = static_cast<long long>(v.exponent) - exponent;
        // Checked before the multiplication, which therefore stays below 10^36 and cannot
        // overflow.
        if (digit_count(magnitude_of(v.coefficient)) + shift > MAX_DIGITS) {
            failed_part = std::string(whole);
            return RangeError::TooManyDigits;
        }
        aligned[k] = v.coefficient * power_of_ten(static_cast<int>(shift));
    }
    // Integer division drops a last partial step: "0:10:3" gives 3 steps and the four values 0, 3,
    // 6 and 9, so STOP itself need not be reached.
    const Wide steps = (aligned[1] - aligned[0]) / aligned[2];
    // The count is one more than the steps, hence >= and not >.
    if (steps >= static_cast<Wide>(MAX_POINTS)) {
        failed_part = std::string(whole);
        return RangeError::TooManyPoints;
    }
    range.start_ = aligned[0];
    range.stop_ = aligned[1];
    range.step_ = aligned[2];
    range.exponent_ = exponent;
    range.count_ = static_cast<std::uint64_t>(steps) + 1;
    return RangeError::None;
}

// k is not checked. Below count() the result never passes stop_, so the 128-bit arithmetic is
// exact; each value comes from start_ directly and not from the one before.
Decimal DecimalRange::at(std::uint64_t k) const { return {start_ + static_cast<Wide>(k) * step_, exponent_}; }

}  // namespace magstation::grid
