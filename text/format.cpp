// The station tool's number forms: thousandths, nine significant digits and
// the shortest text that reads back, each from the Real's exact value through
// the decimal engine.
#include "text/decimal.hpp"
#include "text/digits.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace magstation {
namespace {

using text_detail::bit_length;
using text_detail::decimal_length;
using text_detail::POWER_OF_TEN;
using text_detail::SingleParts;
using text_detail::WordText;

constexpr std::uint32_t MAGNITUDE_MASK = 0x7FFF'FFFFu;
constexpr std::uint32_t LARGEST_REAL = 0x7F7F'FFFFu;

// An infinity or a NaN as the C library prints it: "inf", "-inf", "nan",
// "-nan" (the sign of a NaN is its sign bit).
char* write_not_finite(SingleParts parts, char* out) {
    if (parts.negative) *out++ = '-';
    std::memcpy(out, parts.n == 0x80'0000u ? "inf" : "nan", 3);
    return out + 3;
}

// 'e', the sign and at least two digits, as printf and to_chars write an
// exponent.
void push_exponent(WordText& text, int x) {
    text.push('e');
    text.push(x < 0 ? '-' : '+');
    const auto magnitude = static_cast<std::uint32_t>(x < 0 ? -x : x);
    text.push_digits(magnitude, magnitude >= 100 ? 3 : 2);
}

// `count` digits d1 d2 ... (at most nine) as d1.d2...e±x, no point for a
// single digit.
void push_scientific(WordText& text, std::uint32_t digits, int count, int x) {
    if (count == 1) {
        text.push_digits(digits, 1);
    } else {
        text.push_digits_with_point(digits, count, 1);
    }
    push_exponent(text, x);
}

// `count` digits (at most nine) with the point after the first
// `integer_digits` of them (0 < integer_digits < count), or "0." and zeros
// before them when integer_digits <= 0.
void push_fixed_with_point(WordText& text, std::uint32_t digits, int count, int integer_digits) {
    if (integer_digits > 0) {
        text.push_digits_with_point(digits, count, integer_digits);
        return;
    }
    text.push('0');
    text.push('.');
    text.push_zeros(-integer_digits);
    text.push_digits(digits, count);
}

// digits / 10 while the last digit is a zero and more than `keep` digits remain.
void strip_zeros(std::uint64_t& digits, int& count, int keep) {
    while (count > keep && digits % 10 == 0) {
        digits /= 10;
        --count;
    }
}

}  // namespace

// printf("%.3f"): |v| x 1000 rounded to an integer with ties to even. A Real
// of 2^23 or more is an integer, written whole (up to 39 digits) with ".000".
// Below that, the integer part comes off the significand by a shift and the
// engine rounds the fraction's thousandths; since 1000 is even, a tie goes
// the same way in the fraction alone as in the whole, and a fraction that
// rounds up to 1000 carries into the integer part.
char* format_thousandths(Real value, char* out) noexcept {
    const SingleParts parts = text_detail::single_parts(std::bit_cast<std::uint32_t>(value.stored()));
    if (!parts.finite) return write_not_finite(parts, out);
    if (parts.negative) *out++ = '-';
    if (parts.e >= 0) {
        out = text_detail::write_unsigned(static_cast<text_detail::uint128>(parts.n) << parts.e, out);
        std::memcpy(out, ".000", 4);
        return out + 4;
    }
    const int shift = -parts.e;
    auto integer = shift < 32 ? parts.n >> shift : 0u;  // below 2^23: at most seven digits
    const std::uint32_t fraction_bits = shift < 32 ? parts.n & ((1u << shift) - 1) : parts.n;
    auto fraction = static_cast<std::uint32_t>(text_detail::round_to_even(fraction_bits, parts.e, 3));
    if (fraction == 1000) {
        ++integer;
        fraction = 0;
    }
    const int length = 1 + (integer >= 10) + (integer >= 100) + (integer >= 1000) + (integer >= 10000) +
                       (integer >= 100000) + (integer >= 1000000);
    text_detail::write_digit_pairs(integer, length, out);
    out += length;
    // ".ddd" in one store.
    const std::uint32_t hundreds = fraction / 100;
    const std::uint32_t pair = (fraction - hundreds * 100) * 2;
    const std::uint32_t word = '.' | ('0' + hundreds) << 8 |
                               std::uint32_t{static_cast<unsigned char>(text_detail::DIGIT_PAIRS[pair])} << 16 |
                               std::uint32_t{static_cast<unsigned char>(text_detail::DIGIT_PAIRS[pair + 1])} << 24;
    std::memcpy(out, &word, 4);
    return out + 4;
}

// printf("%.9g"): the leading nine digits rounded with ties to even, the
// exponent x of the rounded value choosing the form (fixed for -4 <= x < 9),
// trailing zeros of the fraction dropped. The largest Real is the one
// exception: its nine digits round up to 3.40282347e+38, a value that
// read_real refuses, and are cut to 3.40282346e+38 instead. No other Real is
// near such a limit: nine digits are within 5e-9 of the value, relatively,
// and every other Real reads back from anything within 2.9e-8 of it.
char* format_nine_digits(Real value, char* out) noexcept {
    const auto bits = std::bit_cast<std::uint32_t>(value.stored());
    const SingleParts parts = text_detail::single_parts(bits);
    if (!parts.finite) return write_not_finite(parts, out);
    WordText text;
    if (parts.negative) text.push('-');
    if (parts.n == 0) {
        text.push('0');
        return text.store(out);
    }
    constexpr int PRECISION = 9;
    const text_detail::Leading leading = text_detail::leading_digits(parts.n, parts.e, PRECISION);
    std::uint64_t digits = leading.digits.integer;
    int exponent = leading.exponent;
    if ((bits & MAGNITUDE_MASK) != LARGEST_REAL && rounds_up_to_even(leading.digits)) {
        if (++digits == POWER_OF_TEN[PRECISION]) {
            digits = POWER_OF_TEN[PRECISION - 1];
            ++exponent;
        }
    }
    const int x = exponent - 1;
    int count = PRECISION;
    if (x < -4 || x >= PRECISION) {
        strip_zeros(digits, count, 1);
        push_scientific(text, static_cast<std::uint32_t>(digits), count, x);
    } else {
        strip_zeros(digits, count, x + 1);
        if (count == x + 1) {
            text.push_digits(static_cast<std::uint32_t>(digits), count);
        } else {
            push_fixed_with_point(text, static_cast<std::uint32_t>(digits), count, x + 1);
        }
    }
    return text.store(out);
}

// Whether narrowing an odd significand's interval can change its shortest
// decimal. The narrowed ends lie at most 2^(e - 30) inside strtof's (less for
// small denormals). The search only meets multiples of 10^j with
// j >= j0 = floor(e log10 2), the interval being 2^e wide (j0 - 1 only for
// e = 0, where j0 = 0). An end is some n' x 2^(e - 2); a multiple of 10^j0
// that is not the end itself lies at least 2^(e - 2) x 10^j0 from it when
// j0 < 0, at least 2^(e - 2) when j0 >= 0 > e - 2, and at least
// 2^min(e - 2, j0) when both are nonnegative. Each exceeds 2^(e - 30) unless
// 10^-j0 >= 2^28 or j0 <= e - 30: only there can a candidate of strtof's
// interval fall outside the narrowed one, and only there is the narrowed
// interval searched itself (both bounds taken one wider, for a margin).
constexpr bool narrowing_can_matter(int e) {
    const int j0 = text_detail::floor_log10_pow2(e);
    return j0 < 0 ? -j0 >= 8 : (e >= 2 && j0 <= e - 29);
}

// The texts that read back as v under strtof form the interval between the
// midpoints to its neighbours, the midpoints included when v's significand is
// even (ties go to it). read_real first rounds to a double: a text reads back
// there when its double lies between the midpoints, the midpoints included
// for an even significand, which adds half a double's spacing beyond each
// midpoint when it is even and takes it away when it is odd (a midpoint is a
// double with an even significand). The largest Real reads back through
// read_real only from doubles up to one unit above it. The shortest decimal
// is sought in the intersection:
// - an even significand n: strtof's [v - gap below / 2, v + gap above / 2],
//   in units of 2^(e - 2) with v = 4n;
// - an odd one: the midpoints moved inwards by half a double's spacing, in
//   units of 2^(e - 1 - t) with t chosen so that the lower midpoint has 54
//   bits (the upper one has as many, or one more for n = 1); or strtof's
//   open interval where that gives the same decimal.
// The form is that of std::to_chars: scientific or fixed, whichever is
// shorter (fixed on a tie), and a fixed integer written with all the exact
// digits of v rather than zeros (of the same length, and nearer).
char* format_shortest(Real value, char* out) noexcept {
    const auto bits = std::bit_cast<std::uint32_t>(value.stored());
    const SingleParts parts = text_detail::single_parts(bits);
    if (!parts.finite) return write_not_finite(parts, out);
    WordText text;
    if (parts.negative) text.push('-');
    if (parts.n == 0) {
        text.push('0');
        return text.store(out);
    }

    const std::uint64_t n = parts.n;
    text_detail::Decimal shortest{};
    if ((n & 1) == 0) {
        // A gap below of half the gap above at the bottom of a binade, the
        // lowest binade of normal values excepted.
        const bool narrow_below = n == 0x80'0000u && parts.e > -149;
        shortest = text_detail::shortest_in(4 * n - (narrow_below ? 1 : 2), 4 * n, 4 * n + 2, parts.e - 2, true);
    } else if (!narrowing_can_matter(parts.e) && (bits & MAGNITUDE_MASK) != LARGEST_REAL) {
        shortest = text_detail::shortest_in(4 * n - 2, 4 * n, 4 * n + 2, parts.e - 2, false);
    } else {
        const int lower_width = bit_length(2 * n - 1);
        const int t = 54 - lower_width;
        const std::uint64_t low = ((2 * n - 1) << t) + 1;
        const std::uint64_t middle = (2 * n) << t;
        std::uint64_t high = ((2 * n + 1) << t) - (std::uint64_t{1} << (bit_length(2 * n + 1) - lower_width));
        // One and a half units of the double above the largest Real, in
        // units of 2^74.
        if ((bits & MAGNITUDE_MASK) == LARGEST_REAL) high = middle + 3;
        shortest = text_detail::shortest_in(low, middle, high, parts.e - 1 - t, false);
    }

    // At most nine digits: a Real's shortest decimal never needs more.
    const auto digits = static_cast<std::uint32_t>(shortest.digits);
    const int count = decimal_length(digits);
    const int j = shortest.exponent;
    const int x = count - 1 + j;
    const int scientific_length = count + (count > 1 ? 1 : 0) + 2 + (x >= 100 || x <= -100 ? 3 : 2);
    const int fixed_length = j >= 0 ? count + j : x >= 0 ? count + 1 : 2 - j;
    if (fixed_length > scientific_length) {
        push_scientific(text, digits, count, x);
    } else if (j == 0) {
        text.push_digits(digits, count);
    } else if (j > 0) {
        // An integer below 10^15, since fixed was the shorter form.
        const std::uint64_t integer = parts.e >= 0 ? n << parts.e : n >> -parts.e;
        text.push_digits(integer, decimal_length(integer));
    } else {
        push_fixed_with_point(text, digits, count, x + 1);
    }
    return text.store(out);
}

}  // namespace magstation
