// The exact decimal engine: the table of powers of ten, the estimate of a
// scaled binary value and its exact settlement, exact comparison, leading
// digits, the shortest decimal in an interval, and the correctly rounded
// conversion of a decimal to double precision.
#include "text/decimal.hpp"

#include <bit>
#include <cstdint>

namespace magstation::text_detail {
namespace {

// ---- the table of powers of ten ----

// 10^s as T x 2^exponent with 2^127 <= T < 2^128, T = high x 2^64 + low
// rounded down: T <= 10^s x 2^-exponent < T + 1. For s in 0 ... 55 the
// power is exact (5^55 < 2^128).
struct PowerOfTen {
    std::uint64_t high;
    std::uint64_t low;
    int exponent;
};

constexpr int EXACT_POWERS_UP_TO = 55;
constexpr int POWER_COUNT = HIGHEST_DECIMAL_POWER - LOWEST_DECIMAL_POWER + 1;

struct PowerTable {
    PowerOfTen power[POWER_COUNT];
};

// Bits k ... k + 63 of a number held as `size` 64-bit limbs, least
// significant first; bits beyond the number are 0.
constexpr std::uint64_t bits_at(const std::uint64_t* limb, int size, int k) {
    const int word = k / 64;
    const int bit = k % 64;
    if (word >= size) return 0;
    const std::uint64_t low = limb[word] >> bit;
    const std::uint64_t high = bit != 0 && word + 1 < size ? limb[word + 1] << (64 - bit) : 0;
    return low | high;
}

constexpr int limbs_bit_length(const std::uint64_t* limb, int size) {
    return 64 * (size - 1) + bit_length(limb[size - 1]);
}

// The table is built at compile time from exact integers: 5^s for s >= 0
// (10^s = 5^s x 2^s) and floor(2^K / 5^-s) for s < 0, the latter by repeated
// division by 5, which stays exact since floor(floor(a / b) / c) is
// floor(a / (b c)). Their leading 128 bits, cut, are T.
constexpr PowerTable make_power_table() {
    PowerTable table{};

    constexpr int FIVE_LIMBS = 12;  // 5^308 has 716 bits
    std::uint64_t five[FIVE_LIMBS] = {1};
    int size = 1;
    for (int s = 0; s <= HIGHEST_DECIMAL_POWER; ++s) {
        if (s > 0) {
            std::uint64_t carry = 0;
            for (int i = 0; i < size; ++i) {
                const uint128 t = static_cast<uint128>(five[i]) * 5 + carry;
                five[i] = static_cast<std::uint64_t>(t);
                carry = static_cast<std::uint64_t>(t >> 64);
            }
            if (carry != 0) five[size++] = carry;
        }
        const int length = limbs_bit_length(five, size);
        PowerOfTen& p = table.power[s - LOWEST_DECIMAL_POWER];
        if (length >= 128) {
            p.high = bits_at(five, size, length - 64);
            p.low = bits_at(five, size, length - 128);
        } else {
            const uint128 value = (static_cast<uint128>(size > 1 ? five[1] : 0) << 64 | five[0]) << (128 - length);
            p.high = static_cast<std::uint64_t>(value >> 64);
            p.low = static_cast<std::uint64_t>(value);
        }
        p.exponent = s + length - 128;
    }

    // 2^K with K large enough that floor(2^K / 5^342) keeps 128 bits (5^342
    // has 795 bits).
    constexpr int K_LIMBS = 15;
    constexpr int K = 64 * K_LIMBS - 1;
    std::uint64_t quotient[K_LIMBS] = {};
    quotient[K_LIMBS - 1] = std::uint64_t{1} << 63;
    int quotient_size = K_LIMBS;
    for (int s = 1; s <= -LOWEST_DECIMAL_POWER; ++s) {
        std::uint64_t remainder = 0;
        for (int i = quotient_size - 1; i >= 0; --i) {
            const uint128 t = static_cast<uint128>(remainder) << 64 | quotient[i];
            quotient[i] = static_cast<std::uint64_t>(t / 5);
            remainder = static_cast<std::uint64_t>(t % 5);
        }
        while (quotient[quotient_size - 1] == 0) --quotient_size;
        const int length = limbs_bit_length(quotient, quotient_size);
        PowerOfTen& p = table.power[-s - LOWEST_DECIMAL_POWER];
        p.high = bits_at(quotient, quotient_size, length - 64);
        p.low = bits_at(quotient, quotient_size, length - 128);
        p.exponent = (length - 128) - K - s;
    }
    return table;
}

constexpr PowerTable POWERS = make_power_table();

constexpr const PowerOfTen& power_of_ten(int s) { return POWERS.power[s - LOWEST_DECIMAL_POWER]; }

static_assert(power_of_ten(0).high == std::uint64_t{1} << 63 && power_of_ten(0).low == 0 &&
              power_of_ten(0).exponent == -127);
static_assert(power_of_ten(1).high == std::uint64_t{5} << 61 && power_of_ten(1).exponent == -124);
// 10^-1 = 0.1 = 0xCCCC...CCCC (cut) x 2^-131
static_assert(power_of_ten(-1).high == 0xCCCC'CCCC'CCCC'CCCCu && power_of_ten(-1).low == 0xCCCC'CCCC'CCCC'CCCCu &&
              power_of_ten(-1).exponent == -131);

// ---- 192-bit products ----

// n x T, least significant word first.
struct Wide {
    std::uint64_t word[3];
};

Wide multiply(std::uint64_t n, const PowerOfTen& p) {
    const uint128 low = static_cast<uint128>(n) * p.low;
    const uint128 high = static_cast<uint128>(n) * p.high;
    const uint128 middle = (low >> 64) + static_cast<std::uint64_t>(high);
    return {{static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(middle),
             static_cast<std::uint64_t>(high >> 64) + static_cast<std::uint64_t>(middle >> 64)}};
}

int wide_bit_length(const Wide& w) {
    if (w.word[2] != 0) return 128 + bit_length(w.word[2]);
    if (w.word[1] != 0) return 64 + bit_length(w.word[1]);
    return bit_length(w.word[0]);
}

// Whether any of the bits 0 ... k - 1 is set.
bool any_below(const Wide& w, int k) {
    for (int i = 0; i < 3 && k > 0; ++i, k -= 64) {
        const std::uint64_t mask = k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1;
        if ((w.word[i] & mask) != 0) return true;
    }
    return false;
}

// ---- exact integers ----

// A nonnegative integer of fixed capacity: enough for every comparison the
// engine makes (5^342 x 2^64 and the shifts that bring the other side to
// within a few bits of it, under 1000 bits).
class BigInteger {
public:
    explicit BigInteger(std::uint64_t value) : limb_{value}, size_(1) {}

    void multiply(std::uint64_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            const uint128 t = static_cast<uint128>(limb_[i]) * factor + carry;
            limb_[i] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        if (carry != 0) append(carry);
    }

    void multiply_by_power_of_five(int k) {
        constexpr std::uint64_t FIVE_TO_27 = 7'450'580'596'923'828'125u;  // the largest power of 5 below 2^64
        for (; k >= 27; k -= 27) multiply(FIVE_TO_27);
        std::uint64_t rest = 1;
        for (; k > 0; --k) rest *= 5;
        if (rest != 1) multiply(rest);
    }

    void shift_left(int bits) {
        const int whole = bits / 64;
        const int part = bits % 64;
        if (part != 0) {
            std::uint64_t carry = 0;
            for (int i = 0; i < size_; ++i) {
                const std::uint64_t next = limb_[i] >> (64 - part);
                limb_[i] = (limb_[i] << part) | carry;
                carry = next;
            }
            if (carry != 0) append(carry);
        }
        if (whole != 0) {
            if (size_ + whole > CAPACITY) __builtin_trap();
            for (int i = size_ - 1; i >= 0; --i) limb_[i + whole] = limb_[i];
            for (int i = 0; i < whole; ++i) limb_[i] = 0;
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
    static constexpr int CAPACITY = 20;

    void append(std::uint64_t limb) {
        if (size_ == CAPACITY) __builtin_trap();
        limb_[size_++] = limb;
    }

    std::uint64_t limb_[CAPACITY];
    int size_;
};

// floor(p log2(10)) within one, for |p| up to a few thousand.
constexpr int approximate_log2_pow10(int p) { return (p * 1741647) >> 19; }

}  // namespace

int compare(std::uint64_t c, int p, std::uint64_t n, int e) noexcept {
    if (c == 0 || n == 0) return c == 0 ? (n == 0 ? 0 : -1) : 1;
    // log2(c x 10^p) lies within [left - 1.001, left + 1), log2(n x 2^e)
    // within [right - 1, right): sides this far apart need no exact integers.
    const int left = bit_length(c) + approximate_log2_pow10(p);
    const int right = bit_length(n) + e;
    if (left + 2 <= right - 1) return -1;
    if (right <= left - 3) return 1;

    // c x 5^p x 2^p against n x 2^e, the power of five on the side where it
    // is positive, then the smaller power of two moved over to the other side.
    BigInteger a(c);
    BigInteger b(n);
    if (p >= 0) {
        a.multiply_by_power_of_five(p);
    } else {
        b.multiply_by_power_of_five(-p);
    }
    if (p > e) {
        a.shift_left(p - e);
    } else {
        b.shift_left(e - p);
    }
    return compare(a, b);
}

namespace {

// The rest of x = n x 2^e x 10^s, whose estimate left it open: x lies just
// below floor + 1 or at or beyond it (`near_next`), or else near floor + 1/2.
[[gnu::noinline]] Scaled settle_exactly(std::uint64_t n, int e, int s, std::uint64_t integer, bool near_next) {
    if (near_next) {
        const int order = compare(integer + 1, -s, n, e);  // (floor + 1) against x, both over 10^s
        if (order <= 0) return {integer + 1, order == 0 ? Rest::Zero : Rest::BelowHalf};
        return {integer, Rest::AboveHalf};
    }
    const int order = compare(2 * integer + 1, -s, n, e + 1);  // (floor + 1/2) against x, both over 10^s
    return {integer, order < 0 ? Rest::AboveHalf : order == 0 ? Rest::Half : Rest::BelowHalf};
}

}  // namespace

// n x 2^e x 10^s through the table. The product P = n x T is at most n units
// of its last place below the exact n x 10^s x 2^-exponent, and equal to it
// when the power is exact. Of its sigma = -(e + exponent) bits below the
// point, the top 64 decide the rest; they read low by less than `error`
// units, so the rest is certain unless they lie just below a half or just
// below the next integer, and the exact comparison settles those.
Scaled scale_by_table(std::uint64_t n, int e, int s) noexcept {
    if (n == 0) return {0, Rest::Zero};
    const PowerOfTen& power = power_of_ten(s);
    const Wide product = multiply(n, power);
    // floor(x) < 2^64 and P >= 2^127 make sigma at least 64.
    const int sigma = -(e + power.exponent);
    std::uint64_t integer = 0;   // bits sigma ... sigma + 63 of P
    std::uint64_t fraction = 0;  // bits sigma - 64 ... sigma - 1
    const uint128 top = static_cast<uint128>(product.word[2]) << 64 | product.word[1];
    if (sigma < 128) {
        const uint128 bottom = static_cast<uint128>(product.word[1]) << 64 | product.word[0];
        integer = static_cast<std::uint64_t>(top >> (sigma - 64));
        fraction = static_cast<std::uint64_t>(bottom >> (sigma - 64));
    } else if (sigma < 192) {
        integer = product.word[2] >> (sigma - 128);
        fraction = static_cast<std::uint64_t>(top >> (sigma - 128));
    } else if (sigma < 256) {
        fraction = product.word[2] >> (sigma - 192);
    }
    constexpr std::uint64_t HALF = std::uint64_t{1} << 63;

    if (s >= 0 && s <= EXACT_POWERS_UP_TO) {
        const bool lower_bits = any_below(product, sigma - 64);
        const Rest rest = fraction == 0 && !lower_bits      ? Rest::Zero
                          : fraction < HALF                 ? Rest::BelowHalf
                          : fraction == HALF && !lower_bits ? Rest::Half
                                                            : Rest::AboveHalf;
        return {integer, rest};
    }

    // The exact x lies strictly above P (a cut power is below the exact one).
    const int fraction_shift = sigma - 64;
    const std::uint64_t error = (fraction_shift >= 64 ? 0 : n >> fraction_shift) + 2;
    if (fraction <= HALF - error) return {integer, Rest::BelowHalf};
    if (fraction >= HALF && fraction <= ~std::uint64_t{0} - error + 1) return {integer, Rest::AboveHalf};

    return settle_exactly(n, e, s, integer, fraction >= HALF);
}

Leading leading_digits(std::uint64_t n, int e, int count) noexcept {
    // 2^(b - 1) <= x < 2^b, so x has the digits of 2^(b - 1) before its
    // point, or one more.
    const int b = bit_length(n) + e;
    int exponent = floor_log10_pow2(b - 1) + 1;
    Scaled digits = scale(n, e, count - exponent);
    if (digits.integer >= POWER_OF_TEN[count]) {
        digits = drop_digit(digits);
        ++exponent;
    }
    return {digits, exponent};
}

namespace {

// The candidates first ... last (multiples of 10^j, in units of 10^j) and
// the value over 10^j: while the interval still holds a multiple of the next
// power, the next digit goes. At the last power that has candidates, they
// are the decimals of fewest digits; the value rounded to that power is the
// nearest of them, or beyond the first or last one, which is then the
// nearest.
Decimal fewest_digits(std::uint64_t first, std::uint64_t last, Scaled v, int j) {
    for (;;) {
        const std::uint64_t next_first = (first + 9) / 10;
        const std::uint64_t next_last = last / 10;
        if (next_first > next_last) break;
        first = next_first;
        last = next_last;
        v = drop_digit(v);
        ++j;
    }
    std::uint64_t digits = v.integer + (rounds_up_to_even(v) ? 1 : 0);
    if (digits < first) digits = first;
    if (digits > last) digits = last;
    return {digits, j};
}

}  // namespace

namespace {

// 5^0 ... 5^31, every power of five below 2^72, so that its product with a
// number below 2^56 fits in 128 bits.
struct FivePowers {
    uint128 of[32];
};
constexpr FivePowers make_five_powers() {
    FivePowers p{};
    p.of[0] = 1;
    for (int k = 1; k < 32; ++k) p.of[k] = p.of[k - 1] * 5;
    return p;
}
constexpr FivePowers FIVE_POWERS = make_five_powers();

// The candidates and the value at 10^j from the exact products x x 10^s x
// 2^e = product / 2^shift of the ends and the value (s = -j); nothing when
// the interval holds no multiple of 10^j.
template <class Unsigned>
bool exact_candidates(Unsigned l, Unsigned v, Unsigned h, int shift, bool closed, int j, Decimal& result) {
    const Unsigned mask = (Unsigned{1} << shift) - 1;
    const auto first = static_cast<std::uint64_t>(l >> shift) + ((l & mask) != 0 || !closed ? 1 : 0);
    const auto last = static_cast<std::uint64_t>(h >> shift) - ((h & mask) == 0 && !closed ? 1 : 0);
    if (first > last) return false;
    const Unsigned fraction = v & mask;
    const Unsigned half = Unsigned{1} << (shift - 1);
    const Rest rest = fraction == 0      ? Rest::Zero
                      : fraction < half  ? Rest::BelowHalf
                      : fraction == half ? Rest::Half
                                         : Rest::AboveHalf;
    result = fewest_digits(first, last, {static_cast<std::uint64_t>(v >> shift), rest}, j);
    return true;
}

}  // namespace

// The interval's width W is at least 2^w, and 10^j with j = floor(w log10 2)
// is at most W, below it unless W = 10^j = 1: the interval holds a multiple
// of 10^j, and surely one of 10^(j - 1). The ends and the value are scaled
// to units of 10^j exactly: x x 10^s x 2^e = x x 5^s / 2^(-e - s) with
// s = -j, in 64 bits or 128 where it fits, by the engine's scale() where it
// does not.
Decimal shortest_in(std::uint64_t low, std::uint64_t value, std::uint64_t high, int e, bool closed) noexcept {
    const int w = bit_length(high - low) - 1 + e;
    int j = floor_log10_pow2(w);
    const int s = -j;
    Decimal result{};
    if (s >= 0 && s <= 19 && e < 0 && e > -64 && high <= ~std::uint64_t{0} / POWER_OF_TEN[s]) {
        const std::uint64_t ten = POWER_OF_TEN[s];
        if (exact_candidates(low * ten, value * ten, high * ten, -e, closed, j, result)) return result;
    } else if (s >= 0 && s < 32 && e + s < 0 && e + s > -128 && high < std::uint64_t{1} << 56) {
        const uint128 five = FIVE_POWERS.of[s];
        if (exact_candidates(low * five, value * five, high * five, -(e + s), closed, j, result)) return result;
    }
    for (;; --j) {  // high > 0, so the last candidate is never below 0
        const Scaled l = scale(low, e, -j);
        const Scaled h = scale(high, e, -j);
        const std::uint64_t first = l.integer + (l.rest != Rest::Zero || !closed ? 1 : 0);
        const std::uint64_t last = h.integer - (h.rest == Rest::Zero && !closed ? 1 : 0);
        if (first <= last) return fewest_digits(first, last, scale(value, e, -j), j);
    }
}

// ---- decimal to double ----

namespace {

constexpr std::uint64_t DOUBLE_SIGN = 0x8000'0000'0000'0000u;
constexpr std::uint64_t DOUBLE_INFINITY = 0x7FF0'0000'0000'0000u;
constexpr int DOUBLE_EXPONENT_BIAS = 1023;
constexpr int DOUBLE_FRACTION_BITS = 52;
constexpr int LOWEST_DOUBLE_EXPONENT = -1022;  // of the normal values
constexpr int HIGHEST_DOUBLE_EXPONENT = 1023;
constexpr int ESTIMATE_BITS = 64;

// The estimate reads low by less than two units of its last place; one
// within this many units of a halfway point is decided exactly.
constexpr std::uint64_t UNCERTAIN_UNITS = 4;

}  // namespace

// mantissa x 10^power is estimated as the leading 64 bits of mantissa x T,
// significand x 2^(top - 63) with the significand's top bit set, less than
// two units of its last place below the exact value. That decides the
// rounding whenever the bits below the double's last place lie clearly away
// from a half; close to one, the exact comparison with the halfway point
// decides.
std::uint64_t decimal_to_double_bits(std::uint64_t mantissa, int power, bool negative) noexcept {
    const std::uint64_t sign = negative ? DOUBLE_SIGN : 0;
    // Below 10^-342, mantissa x 10^power < 10^-324 is under half the smallest
    // denormal; above 10^308, it is beyond the largest double.
    if (mantissa == 0 || power < LOWEST_DECIMAL_POWER) return sign;
    if (power > HIGHEST_DECIMAL_POWER) return sign | DOUBLE_INFINITY;

    const PowerOfTen& ten = power_of_ten(power);
    const Wide product = multiply(mantissa, ten);
    const int length = wide_bit_length(product);
    const std::uint64_t significand = bits_at(product.word, 3, length - ESTIMATE_BITS);
    const int top = length - 1 + ten.exponent;
    if (top > HIGHEST_DOUBLE_EXPONENT) return sign | DOUBLE_INFINITY;

    // Bits of the significand below the double's last place.
    const int dropped = top >= LOWEST_DOUBLE_EXPONENT
                            ? ESTIMATE_BITS - 1 - DOUBLE_FRACTION_BITS
                            : ESTIMATE_BITS - 1 - DOUBLE_FRACTION_BITS + (LOWEST_DOUBLE_EXPONENT - top);
    const int unit_exponent = top - (ESTIMATE_BITS - 1);  // of the significand's last place

    std::uint64_t kept = 0;  // the double's significand, rounded down
    bool uncertain = false;
    bool above_half = false;
    if (dropped < ESTIMATE_BITS) {
        kept = significand >> dropped;
        const std::uint64_t rest = significand & ((std::uint64_t{1} << dropped) - 1);
        const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
        uncertain = (rest > half ? rest - half : half - rest) <= UNCERTAIN_UNITS;
        above_half = rest > half;
    } else if (dropped == ESTIMATE_BITS) {  // between zero and the smallest denormal
        const std::uint64_t half = std::uint64_t{1} << (ESTIMATE_BITS - 1);
        uncertain = (significand > half ? significand - half : half - significand) <= UNCERTAIN_UNITS;
        above_half = significand > half;
    } else {  // below half the smallest denormal, unless just below it
        uncertain = dropped == ESTIMATE_BITS + 1 && ~significand < UNCERTAIN_UNITS;
    }

    bool round_up = above_half;
    if (uncertain) {
        // The halfway point above `kept`, as odd x 2^exponent.
        const int half_exponent = unit_exponent + (dropped < ESTIMATE_BITS ? dropped - 1 : ESTIMATE_BITS - 1) +
                                  (dropped > ESTIMATE_BITS ? 1 : 0);
        const int order = compare(mantissa, power, 2 * kept + 1, half_exponent);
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

}  // namespace magstation::text_detail
