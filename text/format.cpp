// The station tool's number forms: thousandths, nine significant digits and
// the shortest text that reads back.
#include "magstation/text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace magstation {
namespace {

char* write_unsigned(std::uint64_t v, char* out) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* print_fixed3(float value, char* out) {
    const int n = std::snprintf(out, NUMBER_TEXT_MAX, "%.3f", static_cast<double>(value));
    return out + std::max(n, 0);
}

}  // namespace

// The Real is s * 2^e with an integer s below 2^24, so its exact value times
// 1000 is s * 1000 * 2^e, an integer shifted by e; rounding that to an
// integer with ties to even gives the thousandths that printf shows. Values
// of 2^53 and more, and those that are not finite, go to printf itself.
char* format_thousandths(Real value, char* out) noexcept {
    const float f = value.bits_value();
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const bool negative = (bits >> 31) != 0;
    const int exponent_field = static_cast<int>((bits >> 23) & 0xffu);
    std::uint64_t significand = bits & 0x7fffffu;
    int binary_exponent = -149;
    if (exponent_field == 0xff) return print_fixed3(f, out);
    if (exponent_field != 0) {
        significand |= 0x800000u;
        binary_exponent = exponent_field - 150;
    }
    const std::uint64_t scaled = significand * 1000u;  // below 2^34
    std::uint64_t count;                               // thousandths
    if (binary_exponent >= 0) {
        if (binary_exponent > 29) return print_fixed3(f, out);
        count = scaled << binary_exponent;
    } else if (binary_exponent <= -40) {
        count = 0;  // below 2^-6
    } else {
        const int shift = -binary_exponent;
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        const std::uint64_t rest = scaled & ((half << 1) - 1);
        count = scaled >> shift;
        if (rest > half || (rest == half && (count & 1u) != 0)) ++count;
    }
    if (negative) *out++ = '-';
    out = write_unsigned(count / 1000, out);
    const auto fraction = static_cast<unsigned>(count % 1000);
    out[0] = '.';
    out[1] = static_cast<char>('0' + fraction / 100);
    out[2] = static_cast<char>('0' + fraction / 10 % 10);
    out[3] = static_cast<char>('0' + fraction % 10);
    return out + 4;
}

// std::to_chars with a precision gives printf's text, computed exactly.
char* format_nine_digits(Real value, char* out) noexcept {
    return std::to_chars(out, out + NUMBER_TEXT_MAX, static_cast<double>(value.bits_value()),
                         std::chars_format::general, 9)
        .ptr;
}

char* format_shortest(Real value, char* out) noexcept {
    return std::to_chars(out, out + NUMBER_TEXT_MAX, value.bits_value()).ptr;
}


}  // namespace magstation
