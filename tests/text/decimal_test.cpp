// The decimal engine against exact rational arithmetic (GMP): scaling by
// powers of ten with the rest below the units place, exact comparison,
// leading digits, the shortest decimal in an interval, and the rounding of a
// double's bits to single precision against the x87 store.
#include "numeric/arithmetic.hpp"
#if defined(__x86_64__)
#include "numeric/x87.hpp"
#endif
#include "text/decimal.hpp"
#include "text/digits.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace magstation::text_detail {
namespace {

// An exact rational n x 2^e x 10^s as numerator / denominator.
class Rational {
public:
    Rational(std::uint64_t n, int e, int s) {
        mpz_init(numerator_);
        mpz_init_set_ui(denominator_, 1);
        mpz_set_ui(numerator_, n);
        scale(e, s);
    }
    ~Rational() {
        mpz_clear(numerator_);
        mpz_clear(denominator_);
    }
    Rational(const Rational&) = delete;
    Rational& operator=(const Rational&) = delete;

    // Multiplies by 2^e x 10^s.
    void scale(int e, int s) {
        mpz_t power;
        mpz_init(power);
        mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(s < 0 ? -s : s));
        mpz_mul(s < 0 ? denominator_ : numerator_, s < 0 ? denominator_ : numerator_, power);
        mpz_clear(power);
        if (e >= 0) {
            mpz_mul_2exp(numerator_, numerator_, static_cast<mp_bitcnt_t>(e));
        } else {
            mpz_mul_2exp(denominator_, denominator_, static_cast<mp_bitcnt_t>(-e));
        }
    }

    // floor and rest, or nothing when the floor does not fit in 63 bits.
    bool floor_and_rest(Scaled& result) const {
        mpz_t q, r;
        mpz_inits(q, r, nullptr);
        mpz_fdiv_qr(q, r, numerator_, denominator_);
        const bool fits = mpz_sizeinbase(q, 2) <= 63;
        if (fits) {
            result.integer = mpz_get_ui(q);
            mpz_mul_2exp(r, r, 1);
            const int order = mpz_cmp(r, denominator_);
            result.rest = mpz_sgn(r) == 0 ? Rest::Zero
                          : order < 0     ? Rest::BelowHalf
                          : order == 0    ? Rest::Half
                                          : Rest::AboveHalf;
        }
        mpz_clears(q, r, nullptr);
        return fits;
    }

    friend int compare(const Rational& a, const Rational& b) {
        mpz_t left, right;
        mpz_inits(left, right, nullptr);
        mpz_mul(left, a.numerator_, b.denominator_);
        mpz_mul(right, b.numerator_, a.denominator_);
        const int order = mpz_cmp(left, right);
        mpz_clears(left, right, nullptr);
        return (order > 0) - (order < 0);
    }

    // The number of digits before the point: 10^(d - 1) <= x < 10^d, x > 0.
    int decimal_exponent() const {
        int d = static_cast<int>(mpz_sizeinbase(numerator_, 10)) - static_cast<int>(mpz_sizeinbase(denominator_, 10));
        for (;; ++d) {  // the estimate is within one or two
            Rational low(1, 0, d - 1), high(1, 0, d);
            if (compare(*this, low) < 0) {
                d -= 2;
                continue;
            }
            if (compare(*this, high) < 0) return d;
        }
    }

private:
    mpz_t numerator_;
    mpz_t denominator_;
};

std::string describe(std::uint64_t n, int e, int s) {
    return std::to_string(n) + " x 2^" + std::to_string(e) + " x 10^" + std::to_string(s);
}

void expect_scaled(std::uint64_t n, int e, int s) {
    Scaled want{};
    if (!Rational(n, e, s).floor_and_rest(want)) return;
    const Scaled got = scale(n, e, s);
    EXPECT_EQ(got.integer, want.integer) << describe(n, e, s);
    EXPECT_EQ(static_cast<int>(got.rest), static_cast<int>(want.rest)) << describe(n, e, s);
}

TEST(DecimalEngine, ScalesByEveryPowerOfTen) {
    // For each power, values whose floor has from 0 to 62 bits, so that every
    // entry of the table is checked at several magnitudes.
    std::mt19937_64 random(31);
    for (int s = LOWEST_DECIMAL_POWER; s <= HIGHEST_DECIMAL_POWER; ++s) {
        const int power_bits = (s * 1741647) >> 19;  // about log2(10^s)
        for (int i = 0; i < 40; ++i) {
            const std::uint64_t n = random() >> (1 + random() % 63);
            if (n == 0) continue;
            const int target_bits = static_cast<int>(random() % 63);
            const int e = target_bits - bit_length(n) - power_bits;
            expect_scaled(n, e, s);
        }
    }
}

TEST(DecimalEngine, ScalesExactIntegersAndHalvesExactly) {
    // Values that are, or come within far less than 2^-64 of, an integer or
    // a half through powers that the table holds cut: the estimate cannot
    // tell, the exact comparison must.
    const struct {
        std::uint64_t n;
        int e;
        int s;
    } cases[] = {
        {1'000'000'000'000'000'000u, 0, -18},    // 1
        {999'999'999'999'999'999u, 0, -18},      // 1 - 10^-18
        {1'000'000'000'000'000'001u, 0, -18},    // 1 + 10^-18
        {5'000'000'000'000'000'000u, 0, -19},    // 1/2
        {5'000'000'000'000'000'001u, 0, -19},    // 1/2 + 10^-19
        {4'999'999'999'999'999'999u, 0, -19},    // 1/2 - 10^-19
        {7'450'580'596'923'828'125u, 27, -27},   // 5^27 x 2^27 / 10^27 = 1
        {7'450'580'596'923'828'125u, 26, -27},   // 1/2
        {7'450'580'596'923'828'125u, 30, -27},   // 8
        {7'450'580'596'923'828'125u, 29, -28},   // 1/2 again
        {3'814'697'265'625u, 18, -18},           // 5^18 x 2^18 / 10^18 = 1
        {152'587'890'625u, 20, -15},             // 5^16 x 2^20 / 10^15 = 160
        {10'000'000'000'000'000'000u, -1, -19},  // 1/2
        {1, 70, -21},                            // 2^70 / 10^21 = 1.18...
        {1, 1, 0},
        {3, -1, 0},  // exact powers too
        {5, 0, 55},
        {5, -180, 55},  // the last exact power
        {1, -300, 56},  // the first cut one
    };
    for (const auto& c : cases) expect_scaled(c.n, c.e, c.s);
    // Every power of ten n = 10^k against s = -k, and its neighbours.
    for (int k = 0; k <= 19; ++k) {
        for (std::uint64_t delta : {0u, 1u, 2u}) {
            const std::uint64_t n = POWER_OF_TEN[k];
            expect_scaled(n + delta, 0, -k);
            if (n > delta) expect_scaled(n - delta, 0, -k);
            expect_scaled(5 * (n / 10 == 0 ? 1 : n / 10) + delta, 0, -k);
        }
    }
}

TEST(DecimalEngine, ComparesExactly) {
    std::mt19937_64 random(47);
    auto check = [](std::uint64_t c, int p, std::uint64_t n, int e) {
        const int want = compare(Rational(c, 0, p), Rational(n, e, 0));
        EXPECT_EQ(compare(c, p, n, e), want) << c << " x 10^" << p << " against " << n << " x 2^" << e;
    };
    // Equal sides, and one unit off either way.
    for (int i = 0; i < 3000; ++i) {
        const int k = static_cast<int>(random() % 27);
        std::uint64_t five = 1;
        for (int j = 0; j < k; ++j) five *= 5;
        const std::uint64_t odd = (random() >> (bit_length(five) + 1)) | 1;
        // odd x 5^k x 10^-k = odd x 2^-k
        check(odd * five, -k, odd, -k);
        check(odd * five + 1, -k, odd, -k);
        check(odd * five - 1, -k, odd, -k);
        // odd x 10^k = odd x 5^k x 2^k
        check(odd, k, odd * five, k);
        check(odd, k, odd * five + 2, k);
        check(odd, k, odd * five - 2, k);
    }
    // Random sides over the whole range, mostly close to each other.
    for (int i = 0; i < 30000; ++i) {
        const std::uint64_t c = random() >> (random() % 64);
        const int p =
            LOWEST_DECIMAL_POWER + static_cast<int>(random() % (HIGHEST_DECIMAL_POWER - LOWEST_DECIMAL_POWER + 1));
        const std::uint64_t n = random() >> (random() % 64);
        const int near = bit_length(c) + ((p * 1741647) >> 19) - bit_length(n);
        const int e =
            near + static_cast<int>(random() % 9) - 4 + (i % 10 == 0 ? static_cast<int>(random() % 200) - 100 : 0);
        if (e > -1200 && e < 1200) check(c, p, n, e);
    }
    check(0, 5, 0, 7);
    check(0, 5, 1, -1000);
    check(1, -342, 0, 0);
}

TEST(DecimalEngine, LeadingDigits) {
    std::mt19937_64 random(53);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t n = (random() >> (1 + random() % 63)) | 1;
        const int e = static_cast<int>(random() % 1600) - 900;
        const int count = 1 + static_cast<int>(random() % 18);
        const Rational x(n, e, 0);
        const int exponent = x.decimal_exponent();
        if (count - exponent < LOWEST_DECIMAL_POWER || count - exponent > HIGHEST_DECIMAL_POWER) continue;
        Scaled want{};
        ASSERT_TRUE(Rational(n, e, count - exponent).floor_and_rest(want));
        const Leading got = leading_digits(n, e, count);
        ASSERT_EQ(got.exponent, exponent) << describe(n, e, 0);
        ASSERT_EQ(got.digits.integer, want.integer) << describe(n, e, 0) << " to " << count;
        ASSERT_EQ(static_cast<int>(got.digits.rest), static_cast<int>(want.rest)) << describe(n, e, 0);
    }
    // At and around powers of ten, where the digit count changes.
    for (int k = 1; k <= 18; ++k) {
        for (const std::uint64_t n : {POWER_OF_TEN[k] - 1, POWER_OF_TEN[k], POWER_OF_TEN[k] + 1}) {
            const Leading got = leading_digits(n, 0, 5);
            EXPECT_EQ(got.exponent, n == POWER_OF_TEN[k] - 1 ? k : k + 1) << n;
        }
    }
}

// The reference: for each power 10^j from high to low, the multiples of it
// in the interval, found with exact rationals.
Decimal reference_shortest(std::uint64_t low, std::uint64_t value, std::uint64_t high, int e, bool closed) {
    for (int j = 60; j >= -80; --j) {
        const Rational l(low, e, -j), h(high, e, -j), v(value, e, -j);
        // The first and last integer c with c x 10^j inside.
        Scaled lf{}, hf{}, vf{};
        if (!h.floor_and_rest(hf)) continue;
        l.floor_and_rest(lf);
        v.floor_and_rest(vf);
        const std::uint64_t first = lf.integer + (lf.rest != Rest::Zero || !closed ? 1 : 0);
        const std::uint64_t last = hf.integer - (hf.rest == Rest::Zero && !closed ? 1 : 0);
        if (first > last) continue;
        std::uint64_t nearest = vf.integer + (rounds_up_to_even(vf) ? 1 : 0);
        nearest = std::max(first, std::min(last, nearest));
        return {nearest, j};
    }
    return {0, 0};
}

TEST(DecimalEngine, ShortestDecimalInAnInterval) {
    const struct {
        std::uint64_t low, value, high;
        int e;
        bool closed;
        std::uint64_t digits;
        int exponent;
    } cases[] = {
        {1000, 1500, 2000, 0, true, 2, 3},  // both ends are candidates, tie to even
        {1000, 1400, 2000, 0, true, 1, 3}, {1000, 1500, 2000, 0, false, 15, 2},  // open: the ends are not
        {999, 1000, 1001, 0, false, 1, 3}, {1, 2, 3, -1, true, 1, 0},            // [0.5, 1.5]
        {1, 2, 3, -1, false, 1, 0},        {15, 16, 17, -4, false, 1, 0},        // (0.9375, 1.0625)
    };
    for (const auto& c : cases) {
        const Decimal got = shortest_in(c.low, c.value, c.high, c.e, c.closed);
        EXPECT_EQ(got.digits, c.digits) << c.low << " " << c.high << " x 2^" << c.e;
        EXPECT_EQ(got.exponent, c.exponent) << c.low << " " << c.high << " x 2^" << c.e;
    }
    std::mt19937_64 random(59);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t high = (random() >> (2 + random() % 30)) | 2;
        const int width_bits = bit_length(high) - 1 - static_cast<int>(random() % 30);
        const std::uint64_t width = std::uint64_t{1} << std::max(width_bits, 1);
        const std::uint64_t spread = width > 2 ? random() % (width / 2) : 0;
        const std::uint64_t low = high > width + spread ? high - width - spread : 1;
        if (high - low < 2) continue;
        const std::uint64_t value = low + 1 + random() % (high - low - 1);
        const int e = static_cast<int>(random() % 300) - 200;
        const bool closed = random() % 2 == 0;
        const Decimal want = reference_shortest(low, value, high, e, closed);
        const Decimal got = shortest_in(low, value, high, e, closed);
        ASSERT_EQ(got.exponent, want.exponent) << low << " " << value << " " << high << " x 2^" << e;
        ASSERT_EQ(got.digits, want.digits) << low << " " << value << " " << high << " x 2^" << e;
    }
}

TEST(DecimalEngine, DecimalExponentOfPowersOfTwo) {
    for (int x = -1650; x <= 1650; ++x) {
        // floor(x log10 2) = d exactly when 10^d <= 2^x < 10^(d + 1).
        const int d = floor_log10_pow2(x);
        const Rational power(1, x, 0);
        ASSERT_LE(compare(Rational(1, 0, d), power), 0) << x;
        ASSERT_LT(compare(power, Rational(1, 0, d + 1)), 0) << x;
    }
}

TEST(DecimalEngine, DigitsOfIntegers) {
    auto text_of = [](uint128 v) {
        char out[48];
        return std::string(out, write_unsigned(v, out));
    };
    // Around every power of ten up to 10^38 and the ends of 64 and 128 bits.
    std::string nines;
    for (int k = 1; k <= 38; ++k) {
        nines += '9';
        uint128 power = 1;
        for (int i = 0; i < k; ++i) power *= 10;
        ASSERT_EQ(text_of(power - 1), nines);
        ASSERT_EQ(text_of(power), "1" + std::string(static_cast<std::size_t>(k), '0'));
        ASSERT_EQ(text_of(power + 1), "1" + std::string(static_cast<std::size_t>(k - 1), '0') + "1");
        if (k <= 19) {
            ASSERT_EQ(decimal_length(static_cast<std::uint64_t>(power) - 1), k);
            ASSERT_EQ(decimal_length(static_cast<std::uint64_t>(power)), k + 1);
        }
    }
    EXPECT_EQ(text_of(0), "0");
    EXPECT_EQ(text_of(~std::uint64_t{0}), "18446744073709551615");
    EXPECT_EQ(text_of(~uint128{0}), "340282366920938463463374607431768211455");
    for (const std::uint32_t v : {0u, 7u, 1234u, 12345678u, 99999999u, 10000000u}) {
        char digits[8];
        const std::uint64_t word = eight_digits(v);
        std::memcpy(digits, &word, 8);
        char expected[9];
        std::snprintf(expected, sizeof expected, "%08u", v);
        EXPECT_EQ(std::string(digits, 8), expected);
    }
}

#if defined(__x86_64__)
// The x87 store of the double to single precision, with every exception
// masked (the tests' environment); the flags it raises are cleared again.
std::uint32_t stored(std::uint64_t double_bits) {
    auto bits = std::bit_cast<std::uint32_t>(to_real(static_cast<Work>(std::bit_cast<double>(double_bits))).stored());
    __asm__ volatile("" : "+r"(bits));  // the store is done before the flags go
    x87::clear_exceptions();
    return bits;
}

TEST(DecimalEngine, RoundsDoublesToSinglePrecisionAsTheX87Store) {
    std::mt19937_64 random(61);
    auto check = [](std::uint64_t bits) { ASSERT_EQ(double_to_single_bits(bits), stored(bits)) << std::hex << bits; };
    for (int i = 0; i < 1000000; ++i) {
        // Doubles of every exponent in and around the single range.
        const std::uint64_t exponent = 1023 - 160 + random() % 300;
        check((random() & 0x800F'FFFF'FFFF'FFFFu) | exponent << 52);
    }
    for (int i = 0; i < 300000; ++i) {
        // Midpoints between Reals, normal and denormal, and their neighbours:
        // ties to even, carries into the next binade and into the normals.
        const auto real = static_cast<std::uint32_t>(random() % 0x7F80'0000u);
        const std::uint32_t magnitude = i % 3 == 0 ? real % 0x0100'0000u : real;
        const long double midpoint = (static_cast<long double>(std::bit_cast<float>(magnitude)) +
                                      static_cast<long double>(std::bit_cast<float>(magnitude + 1))) /
                                     2;
        const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(midpoint));
        for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
            check(bits | sign);
            check((bits + 1) | sign);
            check((bits - 1) | sign);
        }
    }
    for (const std::uint64_t bits : {
             std::uint64_t{0}, std::uint64_t{1} << 63, std::uint64_t{1},  // zeros and a double denormal
             std::uint64_t{0x36A0'0000'0000'0000u},                       // 2^-149, the smallest denormal
             std::uint64_t{0x3690'0000'0000'0000u},                       // 2^-150: a tie, to zero
             std::uint64_t{0x3690'0000'0000'0001u},                       // just above it
             std::uint64_t{0x3680'0000'0000'0000u},                       // 2^-151
             std::uint64_t{0x380F'FFFF'E000'0000u},                       // the largest denormal
             std::uint64_t{0x380F'FFFF'F000'0000u},                       // a tie, up to the smallest normal
             std::uint64_t{0x47EF'FFFF'E000'0000u},                       // the largest Real
             std::uint64_t{0x47EF'FFFF'E000'0001u},                       // one unit above
             std::uint64_t{0x47EF'FFFF'EFFF'FFFFu},                       // just below the tie to infinity
             std::uint64_t{0x7FF0'0000'0000'0000u},                       // infinity
         }) {
        check(bits);
    }
}
#endif  // __x86_64__

}  // namespace
}  // namespace magstation::text_detail
