// Numbers for the dated models: see double_text.hpp.
//
// The form is checked by read_real itself, so that every text is a number
// or not as the dialogue says; the decimal's first 18 significant digits
// and its power of ten then go to strtod as "DIGITSeP", an integer and an
// exponent: no decimal point, so no locale enters, and strtod rounds
// correctly on every C library the tool is built with (glibc, musl).
#include "tools/table/double_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace magstation::table {

namespace {

constexpr int MANTISSA_DIGITS = 18;
// Powers beyond these give an infinity or a zero whatever the digits.
constexpr int LOWEST_POWER = -400, HIGHEST_POWER = 400;
constexpr int EXPONENT_CEILING = 1'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

}  // namespace

ReadError read_double(std::string_view text, int power_of_ten, double& value) {
    Real single;
    const ReadError form = read_real(text, single);
    if (form != ReadError::None && form != ReadError::OutOfRange) return form;
    // The form is good: sign, digits with at most one point, an exponent.
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && is_sign(text[i])) ++i;
    std::uint64_t mantissa = 0;
    int kept = 0, scale = 0;
    bool point = false;
    for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
        const char c = text[i];
        if (c == '.') {
            point = true;
        } else if (mantissa == 0 && c == '0') {
            if (point) --scale;
        } else if (kept < MANTISSA_DIGITS) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++kept;
            if (point) --scale;
        } else if (!point) {
            ++scale;
        }
    }
    int exponent = 0;
    if (i < text.size()) {
        if (is_exponent_letter(text[i])) ++i;
        bool exponent_negative = false;
        if (i < text.size() && is_sign(text[i])) exponent_negative = text[i++] == '-';
        for (; i < text.size(); ++i)
            if (exponent < EXPONENT_CEILING) exponent = exponent * 10 + (text[i] - '0');
        if (exponent_negative) exponent = -exponent;
    }
    if (mantissa == 0) {
        value = 0.0;
        return ReadError::None;
    }
    long power = static_cast<long>(exponent) + scale + power_of_ten;
    if (power < LOWEST_POWER) power = LOWEST_POWER;
    if (power > HIGHEST_POWER) power = HIGHEST_POWER;
    char decimal[48];
    std::snprintf(decimal, sizeof decimal, "%s%llue%ld", negative ? "-" : "", static_cast<unsigned long long>(mantissa),
                  power);
    value = std::strtod(decimal, nullptr);
    return ReadError::None;
}

char* shortest_double_by_printf(double value, char* out) {
    if (std::isnan(value)) return std::strcpy(out, "nan") + 3;
    if (std::isinf(value)) return std::strcpy(out, value < 0 ? "-inf" : "inf") + (value < 0 ? 4 : 3);
    // The fewest digits that read back: a text of more digits is at least
    // as near, so the first that reads back is the shortest.
    char scientific[40];
    int n = 1;
    for (; n < 17; ++n) {
        std::snprintf(scientific, sizeof scientific, "%.*e", n - 1, value);
        if (std::strtod(scientific, nullptr) == value) break;
    }
    if (n == 17) std::snprintf(scientific, sizeof scientific, "%.16e", value);
    // "-d.ddde+XX": the digits and the exponent.
    const char* p = scientific;
    char* o = out;
    if (*p == '-') *o++ = *p++;
    char digits[20];
    int count = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    const int exponent = std::atoi(p + 1);
    if (digits[0] == '0') count = 1;  // a zero
    const int exponent_digits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientific_length = count + (count > 1 ? 1 : 0) + 2 + exponent_digits;
    const int fixed_length = exponent >= count - 1 ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
    if (fixed_length <= scientific_length) {
        if (exponent >= count - 1) {
            // An integer: its exact digits.
            char whole[40];
            const int length = std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
            std::memcpy(o, whole, static_cast<std::size_t>(length));
            return o + length;
        }
        if (exponent >= 0) {
            std::memcpy(o, digits, static_cast<std::size_t>(exponent + 1));
            o += exponent + 1;
            *o++ = '.';
            std::memcpy(o, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
            return o + count - exponent - 1;
        }
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
        std::memcpy(o, digits, static_cast<std::size_t>(count));
        return o + count;
    }
    *o++ = digits[0];
    if (count > 1) {
        *o++ = '.';
        std::memcpy(o, digits + 1, static_cast<std::size_t>(count - 1));
        o += count - 1;
    }
    return o + std::snprintf(o, 8, "e%c%0*d", exponent < 0 ? '-' : '+', exponent_digits, std::abs(exponent));
}

char* format_shortest_double(double value, char* out) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    if (std::isnan(value)) return std::strcpy(out, "nan") + 3;
    return std::to_chars(out, out + DOUBLE_TEXT_MAX, value).ptr;
#else
    return shortest_double_by_printf(value, out);
#endif
}

}  // namespace magstation::table
