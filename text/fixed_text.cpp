// The fixed-point text of a dialogue FixedField, from the Real's exact value.
#include "text/fixed_text.hpp"

#include "text/decimal.hpp"
#include "text/digits.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cstring>

namespace magstation {
namespace {

// The indefinite value: sign set, exponent all ones, only the top fraction bit.
constexpr std::uint32_t INDEFINITE = 0xFFC0'0000u;

}  // namespace

namespace text_detail {

// The leading digits of the exact value, |v| = 0.D1 D2 ... x 10^exponent
// with D1 not 0, come from the engine: eight of them, since at most seven
// take part in a field and the eighth decides their rounding (halves away
// from zero: the eighth digit alone decides, whatever follows it).
FixedText fixed_text(Real value, int decimals) {
    constexpr int KEPT = MAX_SHOWN_DIGITS + 1;
    FixedText text;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value.stored());
    const SingleParts parts = single_parts(bits);
    if (!parts.finite) {
        text.marker = parts.n == 0x80'0000u ? "1#INF" : bits == INDEFINITE ? "1#IND" : "1#NAN";
        return text;
    }
    text.decimals = std::max(decimals, 0);

    // The digits and their exponent; zero of either sign is "0", e = 0, positive.
    char digit[KEPT] = {'0'};
    int exponent = 0;
    const bool zero = parts.n == 0;
    if (!zero) {
        const Leading leading = leading_digits(parts.n, parts.e, KEPT);
        write_digits(leading.digits.integer, KEPT, digit);
        exponent = leading.exponent;
    }
    const int count = zero ? 1 : KEPT;
    if (exponent < -text.decimals) {  // no digit reaches the field: "." and zeros, no sign
        text.exponent = -std::max(decimals, 0);
        text.shown = 0;
        return text;
    }

    text.exponent = exponent;
    text.shown = text.decimals + exponent;
    const int k = static_cast<int>(std::min<std::int64_t>(text.shown, MAX_SHOWN_DIGITS));
    text.kept_count = std::min(k, count);
    std::memcpy(text.kept, digit, static_cast<std::size_t>(text.kept_count));
    if (count > k && digit[k] >= '5') {
        // Up by one unit in the k-th digit; when the carry runs out of D1 (or
        // there is no digit to carry into), the digits become 1 and k zeros.
        int i = k - 1;
        while (i >= 0 && text.kept[i] == '9') text.kept[i--] = '0';
        if (i >= 0) {
            ++text.kept[i];
        } else {
            text.kept[0] = '1';
            std::memset(text.kept + 1, '0', static_cast<std::size_t>(k));
            text.kept_count = k + 1;
            ++text.exponent;
            ++text.shown;
        }
    }
    // Only the kept digits can be non-zero, and D1 is not 0.
    text.minus = parts.negative && !zero && text.kept_count > 0;
    return text;
}

}  // namespace text_detail

namespace {

// A bounded sink for fixed_point_text.
struct BoundedText {
    char* out;
    std::size_t size = 0;

    void run(const char* bytes, std::size_t count) {
        count = std::min(count, FIXED_TEXT_MAX - size);
        std::memcpy(out + size, bytes, count);
        size += count;
    }
    void repeat(char byte, std::size_t count) {
        count = std::min(count, FIXED_TEXT_MAX - size);
        std::memset(out + size, byte, count);
        size += count;
    }
};

}  // namespace

std::size_t fixed_point_text(Real value, int decimals, char* out) noexcept {
    BoundedText buffer{out};
    text_detail::fixed_text(value, decimals).emit(buffer);
    return buffer.size;
}

FixedFieldLayout fixed_field_layout(Real value, std::int64_t length, int width) noexcept {
    const std::size_t room = static_cast<std::size_t>(std::max(width, 0));
    FixedFieldLayout field;
    if (!text_detail::single_parts(std::bit_cast<std::uint32_t>(value.stored())).finite) {
        field.shown = std::min(room, static_cast<std::size_t>(text_detail::FixedText::MARKER_LENGTH));
        field.fill = '.';
        field.filled = room - field.shown;
    } else if (length > static_cast<std::int64_t>(room)) {
        field.fill = '*';
        field.filled = room;
    } else {
        field.shown = static_cast<std::size_t>(length);
        field.blanks = room - field.shown;
    }
    return field;
}

}  // namespace magstation
