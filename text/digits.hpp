// Writing integers as decimal digits: up to nine at once with a few
// multiplications in one 64-bit word, longer ones two at a time from a
// table; no division but by constants.
#pragma once

#include "text/decimal.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace magstation::text_detail {

inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// The number of decimal digits of v (1 for 0).
constexpr int decimal_length(std::uint64_t v) {
    // With w the bit width of v, 2^(w - 1) <= v < 2^w gives v t or t + 1
    // digits, t = floor(w log10 2), which is (w x 1233) >> 12 for w up to 64.
    const int t = (bit_length(v) * 1233) >> 12;
    const int length = t + (v >= POWER_OF_TEN[t] ? 1 : 0);
    return length > 0 ? length : 1;
}

// Writes exactly `count` digits of v (v < 10^count), leading zeros
// included, at out ... out + count - 1.
template <class Unsigned>
inline void write_digit_pairs(Unsigned v, int count, char* out) {
    char* p = out + count;
    while (count >= 2) {
        const auto pair = static_cast<unsigned>(v % 100) * 2;
        v /= 100;
        p -= 2;
        p[0] = DIGIT_PAIRS[pair];
        p[1] = DIGIT_PAIRS[pair + 1];
        count -= 2;
    }
    if (count == 1) p[-1] = static_cast<char>('0' + v);
}

inline void write_digits(std::uint64_t v, int count, char* out) {
    // 32-bit divisions by 100 where they do, which is most of the time.
    if (v >> 32 == 0) {
        write_digit_pairs(static_cast<std::uint32_t>(v), count, out);
    } else {
        write_digit_pairs(v, count, out);
    }
}

// Writes v without leading zeros and returns the end.
inline char* write_unsigned(std::uint64_t v, char* out) {
    const int count = decimal_length(v);
    write_digits(v, count, out);
    return out + count;
}

inline char* write_unsigned(uint128 v, char* out) {
    if (v >> 64 == 0) return write_unsigned(static_cast<std::uint64_t>(v), out);
    constexpr std::uint64_t TEN_TO_19 = POWER_OF_TEN[19];
    out = write_unsigned(v / TEN_TO_19, out);
    write_digits(static_cast<std::uint64_t>(v % TEN_TO_19), 19, out);
    return out + 19;
}

// The eight digits of v < 10^8, leading zeros included, as ASCII bytes of a
// little-endian word (the first digit in the lowest byte). v splits into two
// halves of four digits in 32-bit lanes, each into two pairs in 16-bit lanes,
// each pair into its two digits in bytes; x * 10486 >> 20 is x / 100 for
// x < 10^4, and x * 103 >> 10 is x / 10 for x < 100, and no lane's product
// reaches the next lane.
constexpr std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint64_t halves = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000'007F'0000'007Fu;
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F'000F'000F'000Fu;
    const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
    return digits + 0x3030'3030'3030'3030u;
}

static_assert(eight_digits(12345678) == 0x3837'3635'3433'3231u);
static_assert(eight_digits(99999999) == 0x3939'3939'3939'3939u);
static_assert(eight_digits(0) == 0x3030'3030'3030'3030u);

// A text of at most 16 bytes (every text the station tool's forms write, but
// the thousandths of Reals from 2^23 up) built in two 64-bit registers
// (little-endian: the first byte lowest), then stored with exactly its
// length. Nothing passes through memory on the way, and nothing is written
// beyond the text.
class WordText {
public:
    void push(char c) { push_word(static_cast<unsigned char>(c), 1); }

    // `count` digits of v (v < 10^count, count 1 ... 16), leading zeros
    // included.
    void push_digits(std::uint64_t v, int count) {
        if (count > 8) {
            const std::uint64_t head = v / 100'000'000;
            push_word(eight_digits(static_cast<std::uint32_t>(head)) >> (8 * (16 - count)), count - 8);
            push_word(eight_digits(static_cast<std::uint32_t>(v - head * 100'000'000)), 8);
        } else {
            push_word(eight_digits(static_cast<std::uint32_t>(v)) >> (8 * (8 - count)), count);
        }
    }

    // `count` digits of v (count 2 ... 9) with a point after the first
    // `integer_digits` (0 < integer_digits < count).
    void push_digits_with_point(std::uint32_t v, int count, int integer_digits) {
        if (count == 9) {  // the ninth digit apart, after the point in any case
            const std::uint32_t head = v / 10;
            if (integer_digits == 8) {
                push_word(eight_digits(head), 8);
                push('.');
            } else {
                push_eight_with_point(eight_digits(head), 8, integer_digits);
            }
            push(static_cast<char>('0' + (v - head * 10)));
        } else {
            push_eight_with_point(eight_digits(v) >> (8 * (8 - count)), count, integer_digits);
        }
    }

    // `count` zeros, at most eight.
    void push_zeros(int count) {
        if (count > 0) push_word(0x3030'3030'3030'3030u >> (8 * (8 - count)), count);
    }

    // Stores the text at out and returns its end there.
    char* store(char* out) const {
        const int n = size_;
        // Two overlapping stores (of words, halves, quarters or bytes) cover
        // any length exactly.
        if (n >= 8) {
            const std::uint64_t tail = n == 8    ? low_
                                       : n == 16 ? high_
                                                 : low_ >> (8 * (n - 8)) | high_ << (8 * (16 - n));
            std::memcpy(out, &low_, 8);
            std::memcpy(out + n - 8, &tail, 8);
        } else if (n >= 4) {
            const auto head = static_cast<std::uint32_t>(low_);
            const auto tail = static_cast<std::uint32_t>(low_ >> (8 * (n - 4)));
            std::memcpy(out, &head, 4);
            std::memcpy(out + n - 4, &tail, 4);
        } else if (n >= 2) {
            const auto head = static_cast<std::uint16_t>(low_);
            const auto tail = static_cast<std::uint16_t>(low_ >> (8 * (n - 2)));
            std::memcpy(out, &head, 2);
            std::memcpy(out + n - 2, &tail, 2);
        } else if (n == 1) {
            out[0] = static_cast<char>(low_);
        }
        return out + n;
    }

private:
    // Appends the first `count` bytes of w (count 1 ... 8, the rest of w
    // zero).
    void push_word(std::uint64_t w, int count) {
        const int shift = 8 * size_;
        if (shift == 0) {
            low_ = w;
        } else if (shift < 64) {
            low_ |= w << shift;
            high_ |= w >> (64 - shift);
        } else {
            high_ |= w << (shift - 64);
        }
        size_ += count;
    }

    // `count` digits (at most eight, left-aligned in the word) with the
    // point after the first `integer_digits` (fewer than eight).
    void push_eight_with_point(std::uint64_t digits, int count, int integer_digits) {
        const std::uint64_t kept = (std::uint64_t{1} << (8 * integer_digits)) - 1;
        const std::uint64_t first =
            (digits & kept) | std::uint64_t{'.'} << (8 * integer_digits) | (digits & ~kept) << 8;
        if (count < 8) {
            push_word(first, count + 1);
        } else {
            push_word(first, 8);
            push_word(digits >> 56, 1);  // the last digit, moved past the point
        }
    }

    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    int size_ = 0;
};

}  // namespace magstation::text_detail
