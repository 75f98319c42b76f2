// The fixed-point text of a dialogue FixedField, from the Real's exact value.
#include "text/fixed_text.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cstring>

namespace magstation {
namespace text_detail {
namespace {

// The leading digits of the exact decimal value of a finite, non-zero Real:
// |v| = 0.D1 D2 ... x 10^exponent, D1 not 0. Eight digits are kept: at most
// seven take part in a field, and the eighth decides their rounding.
struct LeadingDigits {
    static constexpr int KEPT = 8;
    char digit[KEPT];
    int count;  // 1 to KEPT; fewer than KEPT when the value has no more digits
    int exponent;
};

constexpr std::uint32_t LIMB_BASE = 1'000'000'000;  // nine decimal digits per limb
constexpr int LIMB_DIGITS = 9;
// m x 5^149 (the smallest denormal's scale) has at most 112 digits.
constexpr int MAX_LIMBS = 14;
constexpr std::uint32_t POWERS_OF_FIVE[] = {1,        5,         25,         125,       625,
                                            3125,     15625,     78125,      390625,    1953125,
                                            9765625,  48828125,  244140625,  1220703125};
constexpr int MAX_FIVE_STEP = 13;
constexpr int MAX_TWO_STEP = 30;

// The exact value m x 2^q is the integer N = m x 2^q (q >= 0) or
// N = m x 5^-q with the decimal point -q places from its right (q < 0); N is
// built exactly in base 10^9 and its leading digits read off.
LeadingDigits leading_digits(std::uint32_t m, int q) {
    std::uint32_t limb[MAX_LIMBS] = {m};  // least significant first; m < 2^24 < LIMB_BASE
    int size = 1;
    auto multiply = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size; ++i) {
            std::uint64_t t = std::uint64_t{limb[i]} * factor + carry;
            limb[i] = static_cast<std::uint32_t>(t % LIMB_BASE);
            carry = t / LIMB_BASE;
        }
        while (carry != 0) {
            limb[size++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
            carry /= LIMB_BASE;
        }
    };
    int point_shift = 0;
    if (q >= 0) {
        for (int left = q; left > 0; left -= MAX_TWO_STEP) multiply(std::uint32_t{1} << std::min(left, MAX_TWO_STEP));
    } else {
        point_shift = -q;
        for (int left = point_shift; left > 0; left -= MAX_FIVE_STEP)
            multiply(POWERS_OF_FIVE[std::min(left, MAX_FIVE_STEP)]);
    }

    LeadingDigits result{};
    char top[LIMB_DIGITS];
    int top_count = 0;
    for (std::uint32_t t = limb[size - 1]; t != 0; t /= 10) top[top_count++] = static_cast<char>('0' + t % 10);
    for (int i = top_count - 1; i >= 0 && result.count < LeadingDigits::KEPT; --i) result.digit[result.count++] = top[i];
    for (int l = size - 2; l >= 0 && result.count < LeadingDigits::KEPT; --l) {
        char digits[LIMB_DIGITS];
        std::uint32_t t = limb[l];
        for (int i = LIMB_DIGITS - 1; i >= 0; --i, t /= 10) digits[i] = static_cast<char>('0' + t % 10);
        for (int i = 0; i < LIMB_DIGITS && result.count < LeadingDigits::KEPT; ++i)
            result.digit[result.count++] = digits[i];
    }
    result.exponent = top_count + LIMB_DIGITS * (size - 1) - point_shift;
    return result;
}

constexpr std::uint32_t SIGN_BIT = 0x8000'0000u;
constexpr std::uint32_t EXPONENT_MASK = 0x7F80'0000u;
constexpr std::uint32_t FRACTION_MASK = 0x007F'FFFFu;
constexpr std::uint32_t HIDDEN_BIT = 0x0080'0000u;
constexpr std::uint32_t INDEFINITE = 0xFFC0'0000u;  // sign set, exponent all ones, only the top fraction bit
constexpr int EXPONENT_SHIFT = 23;
constexpr int EXPONENT_BIAS_AND_FRACTION = 150;  // a normal value is (fraction | hidden bit) x 2^(exponent - 150)
constexpr int DENORMAL_SCALE = -149;


}  // namespace

FixedText fixed_text(Real value, int decimals) {
    FixedText text;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value.bits_value());
    const std::uint32_t exponent_bits = (bits & EXPONENT_MASK) >> EXPONENT_SHIFT;
    std::uint32_t m = bits & FRACTION_MASK;
    if ((bits & EXPONENT_MASK) == EXPONENT_MASK) {
        text.marker = m == 0 ? "1#INF" : bits == INDEFINITE ? "1#IND" : "1#NAN";
        return text;
    }
    text.decimals = std::max(decimals, 0);
    int q = DENORMAL_SCALE;
    if (exponent_bits != 0) {
        m |= HIDDEN_BIT;
        q = static_cast<int>(exponent_bits) - EXPONENT_BIAS_AND_FRACTION;
    }

    // The digits and their exponent; zero of either sign is "0", e = 0, positive.
    LeadingDigits digits{{'0'}, 1, 0};
    const bool zero = m == 0;
    if (!zero) {
        while ((m & 1u) == 0 && q < 0) {  // fewer factors of five to multiply in
            m >>= 1;
            ++q;
        }
        digits = leading_digits(m, q);
    }
    if (digits.exponent < -text.decimals) {  // no digit reaches the field: "." and zeros, no sign
        text.exponent = -std::max(decimals, 0);
        text.shown = 0;
        return text;
    }

    text.exponent = digits.exponent;
    text.shown = text.decimals + digits.exponent;
    const int k = static_cast<int>(std::min<std::int64_t>(text.shown, MAX_SHOWN_DIGITS));
    text.kept_count = std::min(k, digits.count);
    std::memcpy(text.kept, digits.digit, static_cast<std::size_t>(text.kept_count));
    if (digits.count > k && digits.digit[k] >= '5') {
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
    text.minus = (bits & SIGN_BIT) != 0 && !zero && text.kept_count > 0;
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

}  // namespace magstation
