// The software extended format against this machine's x87: every operation,
// bit for bit in the 80 bits of its result and flag for flag in the six
// exception flags of the status word, over crafted tables of special and
// boundary values, millions of random operands (whole encodings, and values
// aimed at ties, halfway cases, cancellation, the overflow and denormal
// thresholds), every float for the widening, and a large sample for the
// rounding to float.
//
// The oracle runs the x87 instruction itself with the control word at 64-bit
// precision, rounding to nearest, every exception masked, clearing the flags
// before it and reading the status word right after it.
//
// The random cases are spread over every hardware thread, each thread with
// its own x87 control word and status, its own ExtendedStatus and its own
// tally. They come in chunks, each with a generator of its own seeded from
// the test's seed and the chunk's number, so the cases are the same however
// many threads share them. Every operation meets at least ten million random
// cases; each comparison prints how many it ran.
//
// MAGSTATION_EXTENDED_SCALE=n (a positive integer, 1 by default) multiplies
// the count of every random run by n: MAGSTATION_EXTENDED_SCALE=100 runs a
// thousand million cases per operation, for a long run by hand. The crafted
// tables and the exhaustive widening of the floats stay as they are.
#include "numeric/extended.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using magstation::Extended;
using magstation::ExtendedClass;
using magstation::ExtendedStatus;

constexpr std::uint64_t INTEGER_BIT = 0x8000000000000000u;
constexpr std::uint64_t QUIET_BIT = 0x4000000000000000u;
constexpr int BIAS = 16383;

Extended parts(bool negative, int biased, std::uint64_t significand) {
    return Extended::from_parts(negative, static_cast<std::uint16_t>(biased), significand);
}

std::string describe(Extended x) {
    char text[48];
    std::snprintf(text, sizeof text, "%c%04x:%016" PRIx64, x.negative() ? '-' : '+', x.biased_exponent(),
                  x.significand());
    return text;
}

// ------------------------------------------------------------ operands

// Values where something happens: signed zeros, the ends of the denormal
// and normal ranges, neighbours of one and of powers of two, infinities,
// NaNs of every kind, and the encodings the x87 does not support.
std::vector<Extended> crafted_values() {
    std::vector<Extended> v;
    const std::uint64_t ALL = ~std::uint64_t{0};
    for (bool negative : {false, true}) {
        const auto add = [&](int biased, std::uint64_t m) { v.push_back(parts(negative, biased, m)); };
        add(0, 0);  // zero
        add(0, 1);  // smallest denormal
        add(0, 2);
        add(0, 3);
        add(0, 0x7FFFFFFFFFFFFFFF);  // largest denormal
        add(0, 0x4000000000000000);
        add(0, 0x4000000000000001);
        add(0, INTEGER_BIT);  // pseudo-denormals
        add(0, ALL);
        add(1, INTEGER_BIT);  // smallest normal
        add(1, INTEGER_BIT | 1);
        add(1, ALL);
        add(2, INTEGER_BIT);
        add(BIAS - 64, INTEGER_BIT);
        add(BIAS - 1, INTEGER_BIT);         // 1/2
        add(BIAS - 1, ALL);                 // 1 - 2^-64
        add(BIAS - 1, 0xC000000000000000);  // 3/4
        add(BIAS, INTEGER_BIT);             // 1
        add(BIAS, INTEGER_BIT | 1);         // 1 + 2^-63
        add(BIAS, INTEGER_BIT | 2);
        add(BIAS, ALL);                     // 2 - 2^-63
        add(BIAS, 0xC000000000000000);      // 3/2
        add(BIAS + 1, 0xA000000000000000);  // 5/2
        add(BIAS + 1, 0xC000000000000000);  // 3
        add(BIAS + 62, ALL);                // 2^63 - 1/2
        add(BIAS + 63, INTEGER_BIT);        // 2^63
        add(BIAS + 63, ALL);
        add(BIAS + 64, INTEGER_BIT);  // 2^64
        add(0x7FFE, INTEGER_BIT);
        add(0x7FFE, ALL);  // largest
        add(0x7FFD, ALL);
        add(0x7FFF, INTEGER_BIT);              // infinity
        add(0x7FFF, INTEGER_BIT | QUIET_BIT);  // quiet NaNs
        add(0x7FFF, INTEGER_BIT | QUIET_BIT | 1);
        add(0x7FFF, ALL);
        add(0x7FFF, INTEGER_BIT | 1);  // signaling NaNs
        add(0x7FFF, INTEGER_BIT | 0x2000000000000000);
        add(0x7FFF, 0xBFFFFFFFFFFFFFFF);
        add(0x7FFF, 0);          // pseudo-infinity
        add(0x7FFF, QUIET_BIT);  // pseudo-NaNs
        add(0x7FFF, 1);
        add(BIAS, 0x4000000000000000);  // unnormals
        add(1, 0);
        add(0x7FFE, 0x7FFFFFFFFFFFFFFF);
        add(BIAS + 10, 1);
    }
    // Float boundaries.
    for (bool negative : {false, true}) {
        v.push_back(parts(negative, BIAS - 126, INTEGER_BIT));         // smallest normal float
        v.push_back(parts(negative, BIAS - 149, INTEGER_BIT));         // smallest denormal float
        v.push_back(parts(negative, BIAS - 150, INTEGER_BIT));         // half of it
        v.push_back(parts(negative, BIAS + 127, 0xFFFFFF0000000000));  // largest float
        v.push_back(parts(negative, BIAS + 127, 0xFFFFFF8000000000));  // halfway above it
        v.push_back(parts(negative, BIAS + 127, 0xFFFFFF7FFFFFFFFF));
        v.push_back(parts(negative, BIAS - 127, 0xFFFFFF8000000000));  // rounds to the smallest normal
        v.push_back(parts(negative, BIAS - 127, 0xFFFFFF7FFFFFFFFF));
    }
    return v;
}

class Operands {
public:
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t bits() { return rng_(); }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool coin() { return (rng_() & 1u) != 0; }

    // A significand with the integer bit set, of a shape that gives exact
    // results, ties and long carries as well as random bits.
    std::uint64_t significand() {
        const std::uint64_t r = rng_() | INTEGER_BIT;
        switch (uniform(0, 9)) {
            case 0: return r & ~((std::uint64_t{1} << uniform(1, 63)) - 1);                // trailing zeros
            case 1: return r | ((std::uint64_t{1} << uniform(1, 63)) - 1);                 // trailing ones
            case 2: return INTEGER_BIT | (std::uint64_t{1} << uniform(0, 62));             // two bits
            case 3: return ~std::uint64_t{0} - static_cast<std::uint64_t>(uniform(0, 3));  // all ones, nearly
            case 4: return INTEGER_BIT + static_cast<std::uint64_t>(uniform(0, 3));        // a power of two, nearly
            case 5: {  // a short odd number, shifted up: small products and quotients
                const std::uint64_t n = (rng_() >> uniform(1, 62)) | 1u;
                return n << std::countl_zero(n);
            }
            default: return r;
        }
    }

    Extended normal(int biased) { return parts(coin(), std::clamp(biased, 1, 0x7FFE), significand()); }

    // A value of any kind, weighted toward those where rounding happens.
    Extended value() {
        const bool negative = coin();
        const int kind = uniform(0, 99);
        if (kind < 30) return parts(negative, BIAS + uniform(-80, 80), significand());
        if (kind < 45) return parts(negative, uniform(1, 0x7FFE), significand());
        if (kind < 52) return parts(negative, 0x7FFE - uniform(0, 80), significand());
        if (kind < 60) return parts(negative, 1 + uniform(0, 80), significand());
        if (kind < 68) return parts(negative, 0, significand() >> uniform(1, 63));  // denormal
        if (kind < 70) return parts(negative, 0, significand());                    // pseudo-denormal
        if (kind < 74) return parts(negative, 0, 0);
        if (kind < 78) return parts(negative, 0x7FFF, INTEGER_BIT);
        if (kind < 86) {  // NaN: quiet or signaling, any payload
            std::uint64_t m = rng_() | INTEGER_BIT;
            if ((m << 1) == 0) m |= 1;
            if (uniform(0, 3) == 0) m = INTEGER_BIT | QUIET_BIT;
            return parts(negative, 0x7FFF, m);
        }
        if (kind < 90) {  // unsupported: unnormal, pseudo-NaN, pseudo-infinity
            const std::uint64_t m = rng_() & ~INTEGER_BIT;
            switch (uniform(0, 2)) {
                case 0: return parts(negative, uniform(1, 0x7FFE), m >> uniform(0, 63));
                case 1: return parts(negative, 0x7FFF, m);
                default: return parts(negative, 0x7FFF, 0);
            }
        }
        return any();
    }

    // Any 80-bit encoding.
    Extended any() { return parts(coin(), static_cast<int>(rng_() & 0x7FFF), rng_()); }

    // A finite non-zero operand whose exponent (of its leading bit) is e,
    // as a denormal where e is below the normal range.
    Extended with_exponent(int e) {
        const int biased = e + BIAS;
        if (biased >= 1) return parts(coin(), std::min(biased, 0x7FFE), significand());
        const int shift = std::min(1 - biased, 63);
        return parts(coin(), 0, significand() >> shift);
    }

private:
    std::mt19937_64 rng_;
};

// ------------------------------------------------- construction and parts

TEST(ExtendedConstruction, DefaultIsPositiveZeroAndPartsRoundTrip) {
    constexpr Extended zero;
    static_assert(!zero.negative() && zero.biased_exponent() == 0 && zero.significand() == 0);
    static_assert(std::is_trivially_copyable_v<Extended> && sizeof(Extended) <= 16);
    Operands r(0x5eed000b);
    for (int i = 0; i < 1000; ++i) {
        const bool negative = r.coin();
        const auto e = static_cast<std::uint16_t>(r.bits() & 0x7FFF);
        const std::uint64_t m = r.bits();
        const Extended x = Extended::from_parts(negative, e, m);
        EXPECT_EQ(x.negative(), negative);
        EXPECT_EQ(x.biased_exponent(), e);
        EXPECT_EQ(x.significand(), m);
    }
    // The exponent field keeps its 15 bits.
    EXPECT_EQ(Extended::from_parts(false, 0xFFFF, 1).biased_exponent(), 0x7FFF);
    EXPECT_FALSE(Extended::from_parts(false, 0xFFFF, 1).negative());
}

TEST(ExtendedConstruction, NegationFlipsTheSignOfEveryEncodingAndRaisesNothing) {
    ExtendedStatus::clear();
    for (Extended a : crafted_values()) {
        const Extended n = -a;
        EXPECT_EQ(n.negative(), !a.negative()) << describe(a);
        EXPECT_EQ(n.biased_exponent(), a.biased_exponent()) << describe(a);
        EXPECT_EQ(n.significand(), a.significand()) << describe(a);
    }
    EXPECT_EQ(ExtendedStatus::flags(), 0);
}

// The kernels' constants, as the program writes them: exact in constant
// evaluation.
constexpr bool has_parts(Extended x, bool negative, int biased, std::uint64_t m) {
    return x.negative() == negative && x.biased_exponent() == biased && x.significand() == m;
}
static_assert(has_parts(Extended(0xc.90fdaa22168c235p-3L), false, 0x3FFF, 0xC90FDAA22168C235));  // pi/2
static_assert(has_parts(Extended(0xc.90fdaa22168c235p-2L), false, 0x4000, 0xC90FDAA22168C235));  // pi
static_assert(has_parts(Extended(0xa2f9836e4e44152ap-64L), false, 0x3FFE, 0xA2F9836E4E44152A));  // 2/pi
static_assert(has_parts(Extended(0x1.921fb544p0L), false, 0x3FFF, 0xC90FDAA200000000));
static_assert(has_parts(Extended(0x42d18469p-64L), false, 0x3FDD, 0x85A308D200000000));
static_assert(has_parts(Extended(0x898cc517p-96L), false, 0x3FBE, 0x898CC51700000000));
static_assert(has_parts(Extended(0x1b839a252049c1114p-168L), false, 0x3F97, 0xDC1CD129024E088A));
static_assert(has_parts(Extended(2147483648.0L), false, 0x401E, INTEGER_BIT));
static_assert(has_parts(Extended(9223372036854775808.0L), false, 0x403E, INTEGER_BIT));
static_assert(has_parts(Extended(-0.0L), true, 0, 0));
static_assert(has_parts(Extended(0.0L), false, 0, 0));
static_assert(has_parts(Extended(-1.5L), true, 0x3FFF, 0xC000000000000000));
static_assert(has_parts(Extended(0x0.fffffffffffffffep-16382L), false, 0, 0x7FFFFFFFFFFFFFFF));  // largest denormal
static_assert(has_parts(Extended(0x1p-16445L), false, 0, 1));                                    // smallest denormal
static_assert(has_parts(Extended(0x1.fffffffffffffffep16383L), false, 0x7FFE, ~std::uint64_t{0}));
static_assert(has_parts(Extended(__builtin_infl()), false, 0x7FFF, INTEGER_BIT));
static_assert(has_parts(Extended(-__builtin_infl()), true, 0x7FFF, INTEGER_BIT));
static_assert(has_parts(Extended(__builtin_nanl("")), false, 0x7FFF, INTEGER_BIT | QUIET_BIT));

// Constants with more bits than the format has, as a binary128 long double
// holds them: rounded to nearest, ties to even, to denormals, to the largest
// value or an infinity: binary128 is the long double of aarch64, and the
// __float128 of x86-64.
#if defined(__x86_64__)
__extension__ typedef __float128 Binary128;
#else
typedef long double Binary128;
static_assert(__LDBL_MANT_DIG__ == 113);
#endif
constexpr Binary128 q(long double x) { return static_cast<Binary128>(x); }
static_assert(has_parts(Extended::nearest(q(0xFFFFFFFFFFFFFFFFp0L) + q(0.5L)), false, 0x403F, INTEGER_BIT));  // tie, up
static_assert(has_parts(Extended::nearest(q(0xFFFFFFFFFFFFFFFEp0L) + q(0.5L)), false, 0x403E,
                        0xFFFFFFFFFFFFFFFE));  // tie, down
static_assert(has_parts(Extended::nearest(q(0xFFFFFFFFFFFFFFFEp0L) + q(0x1p-40L)), false, 0x403E, 0xFFFFFFFFFFFFFFFE));
static_assert(has_parts(Extended::nearest(q(0x8000000000000000p0L) + q(0.75L)), false, 0x403E, INTEGER_BIT | 1));
static_assert(has_parts(Extended::nearest(-(q(1.0L) + q(0x1p-64L) + q(0x1p-100L))), true, 0x3FFF, INTEGER_BIT | 1));
static_assert(has_parts(Extended::nearest(q(1.0L) + q(0x1p-64L)), false, 0x3FFF, INTEGER_BIT));
static_assert(has_parts(Extended::nearest(q(0x1p-16445L) * q(0.5L)), false, 0,
                        0));  // half the smallest denormal: to even, zero
static_assert(has_parts(Extended::nearest(q(0x1p-16445L) * q(0.75L)), false, 0, 1));
static_assert(has_parts(Extended::nearest(q(0x1p-16445L) * q(1.5L)), false, 0, 2));  // tie, to even
static_assert(has_parts(Extended::nearest(q(0x1p-16445L) * q(2.5L)), false, 0, 2));
static_assert(has_parts(Extended::nearest(q(0x1p-16382L) - q(0x1p-16445L) * q(0.25L)), false, 1,
                        INTEGER_BIT));  // rounds up to the smallest normal
static_assert(has_parts(Extended::nearest(q(0x1.fffffffffffffffep16383L) + q(0x1p16318L)), false, 0x7FFE,
                        ~std::uint64_t{0}));
static_assert(has_parts(Extended::nearest(q(0x1.fffffffffffffffep16383L) + q(0x1p16319L)), false, 0x7FFF, INTEGER_BIT));
static_assert(has_parts(Extended::nearest(q(0x1p-16400L) * q(0x1p-90L)), false, 0, 0));  // far below: zero

// ----------------------------------------------------------- comparisons

TEST(ExtendedComparisons, RaiseNothing) {
    ExtendedStatus::clear();
    const Extended snan = parts(false, 0x7FFF, INTEGER_BIT | 1);
    const Extended unnormal = parts(false, BIAS, 1);
    EXPECT_FALSE(snan == snan);
    EXPECT_TRUE(snan != snan);
    EXPECT_FALSE(snan < Extended(1));
    EXPECT_FALSE(unnormal >= unnormal);
    EXPECT_TRUE(unordered(unnormal, Extended(0)));
    EXPECT_EQ(ExtendedStatus::flags(), 0);
}

// ----------------------------------------------------------- the status

TEST(ExtendedStatus, FlagsAreStickyAndTheFirstFaultIsKept) {
    ExtendedStatus::clear();
    EXPECT_EQ(ExtendedStatus::flags(), 0);
    EXPECT_EQ(ExtendedStatus::first_fault(), 0);
    const Extended one(1), zero;
    volatile float sink = 0;
    Extended x = one / Extended(3);  // inexact only: no fault
    EXPECT_EQ(ExtendedStatus::flags(), ExtendedStatus::INEXACT);
    EXPECT_EQ(ExtendedStatus::first_fault(), 0);
    x = one / zero;  // division by zero: the first fault
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::ZERO_DIVIDE);
    x = x - x;                         // inf - inf: invalid, later
    sink = to_float(Extended::max());  // a store beyond the Real range: overflow, later still
    EXPECT_EQ(ExtendedStatus::flags(), ExtendedStatus::INEXACT | ExtendedStatus::ZERO_DIVIDE | ExtendedStatus::INVALID |
                                           ExtendedStatus::OVERFLOW);
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::ZERO_DIVIDE);

    ExtendedStatus::clear();
    sink = to_float(Extended::max());
    x = one / zero;
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::OVERFLOW);
    ExtendedStatus::clear();
    x = to_int64(Extended::infinity());
    x = Extended::max() * Extended(2);
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::INVALID);
    (void)sink;

    // Underflow, denormal operand and inexact are never faults.
    ExtendedStatus::clear();
    x = Extended::min_normal() * Extended(0.1L) + Extended::denorm_min();
    EXPECT_EQ(ExtendedStatus::flags(), ExtendedStatus::UNDERFLOW | ExtendedStatus::INEXACT | ExtendedStatus::DENORMAL);
    EXPECT_EQ(ExtendedStatus::first_fault(), 0);
}

TEST(ExtendedStatus, SavesRestoresAndSets) {
    ExtendedStatus::clear();
    Extended x = Extended(1) / Extended();
    const ExtendedStatus::Saved saved = ExtendedStatus::save();
    EXPECT_EQ(saved.flags, ExtendedStatus::ZERO_DIVIDE);
    EXPECT_EQ(saved.first_fault, ExtendedStatus::ZERO_DIVIDE);
    ExtendedStatus::clear();
    x = x - x;
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::INVALID);
    ExtendedStatus::restore(saved);
    EXPECT_EQ(ExtendedStatus::save(), saved);
    x = Extended::max() * Extended(2);  // a later fault does not replace the first
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::ZERO_DIVIDE);

    ExtendedStatus::set(0xFFFF, ExtendedStatus::OVERFLOW | ExtendedStatus::INEXACT);
    EXPECT_EQ(ExtendedStatus::flags(), ExtendedStatus::EXCEPTIONS);
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::OVERFLOW);
    ExtendedStatus::set(ExtendedStatus::INEXACT, 0);
    x = Extended(1) / Extended();
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::ZERO_DIVIDE);
    ExtendedStatus::raise(ExtendedStatus::OVERFLOW | ExtendedStatus::INVALID);
    EXPECT_EQ(ExtendedStatus::flags(), ExtendedStatus::INEXACT | ExtendedStatus::ZERO_DIVIDE |
                                           ExtendedStatus::OVERFLOW | ExtendedStatus::INVALID);
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::ZERO_DIVIDE);
    ExtendedStatus::clear();
    ExtendedStatus::raise(ExtendedStatus::OVERFLOW | ExtendedStatus::INVALID);  // together: invalid counts first
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::INVALID);
    ExtendedStatus::clear();
}

TEST(ExtendedStatus, EachThreadHasItsOwn) {
    ExtendedStatus::clear();
    Extended x = Extended(1) / Extended();
    std::uint16_t other_before = 0xFF, other_after = 0xFF, other_first = 0xFF;
    std::thread other([&] {
        other_before = ExtendedStatus::flags();
        Extended y = Extended(-1);
        y = correctly_rounded_sqrt(y);
        other_after = ExtendedStatus::flags();
        other_first = ExtendedStatus::first_fault();
        (void)y;
    });
    other.join();
    EXPECT_EQ(other_before, 0);
    EXPECT_EQ(other_after, ExtendedStatus::INVALID);
    EXPECT_EQ(other_first, ExtendedStatus::INVALID);
    EXPECT_EQ(ExtendedStatus::flags(), ExtendedStatus::ZERO_DIVIDE);
    EXPECT_EQ(ExtendedStatus::first_fault(), ExtendedStatus::ZERO_DIVIDE);
    (void)x;
    ExtendedStatus::clear();
}

// ------------------------------------------------------ against the x87
// The rest compares with this machine's x87, which only x86 processors have.
#if defined(__x86_64__)

// ------------------------------------------------------------------ oracle

std::string describe_flags(std::uint16_t flags) {
    std::string text;
    const char* names[] = {"IE", "DE", "ZE", "OE", "UE", "PE"};
    for (int i = 0; i < 6; ++i)
        if ((flags >> i) & 1u) text += std::string(text.empty() ? "" : "|") + names[i];
    return text.empty() ? "none" : text;
}

bool same(Extended a, Extended b) {
    return a.negative() == b.negative() && a.biased_exponent() == b.biased_exponent() &&
           a.significand() == b.significand();
}

// The exponent (of its leading bit) of a finite non-zero value.
int exponent_of(Extended x) {
    if (x.biased_exponent() == 0) return 1 - BIAS - std::countl_zero(x.significand());
    return x.biased_exponent() - BIAS;
}

long double native(Extended x) {
    long double v = 0;
    const std::uint64_t m = x.significand();
    const auto se = static_cast<std::uint16_t>((x.negative() ? 0x8000u : 0u) | x.biased_exponent());
    std::memcpy(&v, &m, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &se, 2);
    return v;
}

Extended from_native(const long double& v) {
    std::uint64_t m;
    std::uint16_t se;
    std::memcpy(&m, &v, 8);
    std::memcpy(&se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    return Extended::from_parts((se & 0x8000u) != 0, static_cast<std::uint16_t>(se & 0x7FFFu), m);
}

constexpr std::uint16_t ROUND_TO_NEAREST = 0x037F;  // 64-bit precision, every exception masked
constexpr std::uint16_t ROUND_TOWARD_ZERO = 0x0F7F;

void use_x87_arithmetic() {
    const std::uint16_t cw = ROUND_TO_NEAREST;
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

template <class T>
struct Outcome {
    T value;
    std::uint16_t flags;
};

enum class Op { Add, Subtract, Multiply, Divide };
const char* op_name(Op op) {
    switch (op) {
        case Op::Add: return "+";
        case Op::Subtract: return "-";
        case Op::Multiply: return "*";
        case Op::Divide: return "/";
    }
    return "?";
}

// a op b with a in ST(0) and b in ST(1).
Outcome<Extended> x87_binary(Op op, Extended a, Extended b) {
    long double x = native(a);
    const long double y = native(b);
    std::uint16_t sw = 0;
    switch (op) {
        case Op::Add: __asm__ volatile("fnclex\n\tfadd %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(x) : "u"(y)); break;
        case Op::Subtract:
            __asm__ volatile("fnclex\n\tfsub %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(x) : "u"(y));
            break;
        case Op::Multiply:
            __asm__ volatile("fnclex\n\tfmul %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(x) : "u"(y));
            break;
        case Op::Divide:
            __asm__ volatile("fnclex\n\tfdiv %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(x) : "u"(y));
            break;
    }
    return {from_native(x), static_cast<std::uint16_t>(sw & 0x3F)};
}

// a op b the other way round: b in ST(0), a in ST(1), the reversed
// instruction for subtraction and division. A compiler may emit either.
Outcome<Extended> x87_binary_reversed(Op op, Extended a, Extended b) {
    const long double x = native(a);
    long double y = native(b);
    std::uint16_t sw = 0;
    switch (op) {
        case Op::Add: __asm__ volatile("fnclex\n\tfadd %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(y) : "u"(x)); break;
        case Op::Subtract:
            __asm__ volatile("fnclex\n\tfsubr %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(y) : "u"(x));
            break;
        case Op::Multiply:
            __asm__ volatile("fnclex\n\tfmul %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(y) : "u"(x));
            break;
        case Op::Divide:
            __asm__ volatile("fnclex\n\tfdivr %%st(1), %%st\n\tfnstsw %0" : "=a"(sw), "+t"(y) : "u"(x));
            break;
    }
    return {from_native(y), static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<Extended> x87_sqrt(Extended a) {
    long double x = native(a);
    std::uint16_t sw = 0;
    __asm__ volatile("fnclex\n\tfsqrt\n\tfnstsw %0" : "=a"(sw), "+t"(x));
    return {from_native(x), static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<Extended> x87_round_to_integral(Extended a, std::uint16_t control) {
    long double x = native(a);
    std::uint16_t sw = 0;
    const std::uint16_t nearest = ROUND_TO_NEAREST;
    __asm__ volatile("fldcw %2\n\tfnclex\n\tfrndint\n\tfnstsw %0\n\tfldcw %3"
                     : "=a"(sw), "+t"(x)
                     : "m"(control), "m"(nearest));
    return {from_native(x), static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<std::uint32_t> x87_to_float(Extended a) {
    const long double x = native(a);
    float f;
    std::uint16_t sw = 0;
    __asm__ volatile("fnclex\n\tfsts %1\n\tfnstsw %0" : "=a"(sw), "=m"(f) : "t"(x));
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {bits, static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<std::int64_t> x87_to_int64(Extended a) {
    const long double x = native(a);
    std::int64_t n;
    std::uint16_t sw = 0;
    __asm__ volatile("fnclex\n\tfistpll %1\n\tfnstsw %0" : "=a"(sw), "=m"(n) : "t"(x) : "st");
    return {n, static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<Extended> x87_from_float(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    long double x;
    std::uint16_t sw = 0;
    __asm__ volatile("fnclex\n\tflds %2\n\tfnstsw %0" : "=a"(sw), "=t"(x) : "m"(f));
    return {from_native(x), static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<Extended> x87_from_int64(std::int64_t n) {
    long double x;
    std::uint16_t sw = 0;
    __asm__ volatile("fnclex\n\tfildll %2\n\tfnstsw %0" : "=a"(sw), "=t"(x) : "m"(n));
    return {from_native(x), static_cast<std::uint16_t>(sw & 0x3F)};
}

Outcome<Extended> x87_from_int(int n) {
    long double x;
    std::uint16_t sw = 0;
    __asm__ volatile("fnclex\n\tfildl %2\n\tfnstsw %0" : "=a"(sw), "=t"(x) : "m"(n));
    return {from_native(x), static_cast<std::uint16_t>(sw & 0x3F)};
}

// The examination's C3, C2, C1 and C0.
std::uint16_t x87_examine(Extended a) {
    const long double x = native(a);
    std::uint16_t sw = 0;
    __asm__ volatile("fxam\n\tfnstsw %0" : "=a"(sw) : "t"(x));
    return static_cast<std::uint16_t>(sw & 0x4700);
}

// ------------------------------------------------ the software's outcomes

template <class F>
auto soft(F&& f) {
    ExtendedStatus::clear();
    const auto value = f();
    using T = std::remove_const_t<decltype(value)>;
    return Outcome<T>{value, ExtendedStatus::flags()};
}

Outcome<Extended> soft_binary(Op op, Extended a, Extended b) {
    return soft([&] {
        switch (op) {
            case Op::Add: return a + b;
            case Op::Subtract: return a - b;
            case Op::Multiply: return a * b;
            case Op::Divide: return a / b;
        }
        return Extended();
    });
}

// What a run of checks found: how many cases, how many differed, and the
// descriptions of the first few that did.
class Tally {
public:
    static constexpr std::size_t SHOWN = 12;

    // Records one case; `text` is called only for a differing one.
    template <class Text>
    void check(bool agree, Text&& text) {
        ++cases_;
        if (agree) [[likely]]
            return;
        if (++failures_ <= SHOWN) shown_.push_back(text());
    }

    void add(const Tally& other) {
        cases_ += other.cases_;
        failures_ += other.failures_;
        for (const std::string& s : other.shown_)
            if (shown_.size() < SHOWN) shown_.push_back(s);
    }

    std::uint64_t cases() const { return cases_; }
    std::uint64_t failures() const { return failures_; }
    const std::vector<std::string>& shown() const { return shown_; }

private:
    std::uint64_t cases_ = 0;
    std::uint64_t failures_ = 0;
    std::vector<std::string> shown_;
};

// The tally of one operation, reported as it goes out of scope: the first
// few differing cases one failure each, and the count of them all.
class Comparison : public Tally {
public:
    explicit Comparison(std::string what) : what_(std::move(what)) {}
    // The tally of one operation of a set of cases: "random encodings +".
    Comparison(std::string_view cases, Op op) : what_(cases) {
        what_ += ' ';
        what_ += op_name(op);
    }
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;
    ~Comparison() {
        for (const std::string& s : shown()) ADD_FAILURE() << what_ << ": " << s;
        EXPECT_EQ(failures(), 0u) << what_ << ": " << failures() << " of " << cases() << " cases differ";
        std::printf("[ compared ] %s: %" PRIu64 " cases, %" PRIu64 " differ\n", what_.c_str(), cases(), failures());
        std::fflush(stdout);
    }

private:
    std::string what_;
};

// MAGSTATION_EXTENDED_SCALE, or 1 where it is not set; 0 where it is not a
// positive integer.
std::uint64_t scale_from_environment() {
    const char* text = std::getenv("MAGSTATION_EXTENDED_SCALE");
    if (text == nullptr || *text == '\0') return 1;
    std::uint64_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(*p - '0');
        if (n > 1000000) return 0;  // beyond any run worth waiting for
    }
    return n;
}

// The multiplier of every random run's count.
std::uint64_t scale() {
    static const std::uint64_t factor = scale_from_environment();
    if (factor == 0) {
        ADD_FAILURE() << "MAGSTATION_EXTENDED_SCALE is \"" << std::getenv("MAGSTATION_EXTENDED_SCALE")
                      << "\", not a positive integer up to 1000000: running at 1";
        return 1;
    }
    return factor;
}

unsigned worker_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// A generator's seed for each chunk of a run (splitmix64's mixing).
std::uint64_t chunk_seed(std::uint64_t seed, std::uint64_t chunk) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15u * (chunk + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Runs body(r, tallies...) `count` times the scale, over every hardware
// thread, and adds what each thread found to the totals. The runs are cut
// into chunks by the count alone, each chunk with a generator seeded from
// `seed` and its number. Each thread sets up its own x87 (the control word
// is the thread's) and keeps tallies of its own; the extended status is the
// thread's own too.
template <class Body, class... Totals>
void in_parallel(std::uint64_t seed, std::uint64_t count, Body body, Totals&... totals) {
    count *= scale();
    const std::uint64_t chunk = std::clamp<std::uint64_t>(count / 256, 1, std::uint64_t{1} << 16);
    const std::uint64_t chunks = (count + chunk - 1) / chunk;
    std::atomic<std::uint64_t> next{0};
    std::mutex merging;
    const auto work = [&] {
        use_x87_arithmetic();
        std::array<Tally, sizeof...(Totals)> found;
        for (std::uint64_t k = next++; k < chunks; k = next++) {
            Operands r(chunk_seed(seed, k));
            const std::uint64_t end = std::min(count, (k + 1) * chunk);
            for (std::uint64_t i = k * chunk; i < end; ++i) std::apply([&](auto&... f) { body(r, f...); }, found);
        }
        const std::lock_guard<std::mutex> lock(merging);
        std::size_t i = 0;
        (totals.add(found[i++]), ...);
    };
    std::vector<std::thread> workers;
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(worker_threads(), chunks));
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    for (std::thread& w : workers) w.join();
}

// The first fault the status recorded for one operation from a clear status:
// the x87's first fault among the flags it raised.
std::uint16_t expected_first_fault(std::uint16_t flags) {
    if (flags & ExtendedStatus::INVALID) return ExtendedStatus::INVALID;
    if (flags & ExtendedStatus::ZERO_DIVIDE) return ExtendedStatus::ZERO_DIVIDE;
    if (flags & ExtendedStatus::OVERFLOW) return ExtendedStatus::OVERFLOW;
    return 0;
}

void check_binary(Tally& c, Op op, Extended a, Extended b) {
    const Outcome<Extended> want = x87_binary(op, a, b);
    const Outcome<Extended> want_reversed = x87_binary_reversed(op, a, b);
    const Outcome<Extended> got = soft_binary(op, a, b);
    const std::uint16_t first = ExtendedStatus::first_fault();
    const bool agree = same(got.value, want.value) && got.flags == want.flags &&
                       same(want.value, want_reversed.value) && want.flags == want_reversed.flags &&
                       first == expected_first_fault(want.flags);
    c.check(agree, [&] {
        return describe(a) + " " + op_name(op) + " " + describe(b) + ": got " + describe(got.value) + " " +
               describe_flags(got.flags) + " (first fault " + describe_flags(first) + "), x87 " + describe(want.value) +
               " " + describe_flags(want.flags) + " (reversed " + describe(want_reversed.value) + " " +
               describe_flags(want_reversed.flags) + ")";
    });
}

// An operation giving an Extended against the x87's outcome `want`: the
// value, the flags, and the first fault the status recorded. `operation`
// names the operation and its operand, called only for a differing case.
template <class Operation, class Name>
void check_extended(Tally& c, Outcome<Extended> want, Operation&& operation, Name&& name) {
    const Outcome<Extended> got = soft(operation);
    const std::uint16_t first = ExtendedStatus::first_fault();
    c.check(same(got.value, want.value) && got.flags == want.flags && first == expected_first_fault(want.flags), [&] {
        return name() + ": got " + describe(got.value) + " " + describe_flags(got.flags) + " (first fault " +
               describe_flags(first) + "), x87 " + describe(want.value) + " " + describe_flags(want.flags);
    });
}

void check_sqrt(Tally& c, Extended a) {
    check_extended(
        c, x87_sqrt(a), [&] { return correctly_rounded_sqrt(a); }, [&] { return "sqrt " + describe(a); });
}

// round_to_integral into one tally, truncate into the other.
void check_integral(Tally& nearest, Tally& toward_zero, Extended a) {
    check_extended(
        nearest, x87_round_to_integral(a, ROUND_TO_NEAREST), [&] { return round_to_integral(a); },
        [&] { return "round_to_integral " + describe(a); });
    check_extended(
        toward_zero, x87_round_to_integral(a, ROUND_TOWARD_ZERO), [&] { return truncate(a); },
        [&] { return "truncate " + describe(a); });
}

void check_to_float(Tally& c, Extended a) {
    const Outcome<std::uint32_t> want = x87_to_float(a);
    const Outcome<float> got = soft([&] { return to_float(a); });
    std::uint32_t got_bits;
    std::memcpy(&got_bits, &got.value, 4);
    const std::uint16_t first = ExtendedStatus::first_fault();
    c.check(got_bits == want.value && got.flags == want.flags && first == expected_first_fault(want.flags), [&] {
        char text[96];
        std::snprintf(text, sizeof text, ": got %08" PRIx32 " %s, x87 %08" PRIx32 " %s", got_bits,
                      describe_flags(got.flags).c_str(), want.value, describe_flags(want.flags).c_str());
        return "to_float " + describe(a) + text;
    });
}

void check_to_int64(Tally& c, Extended a) {
    const Outcome<std::int64_t> want = x87_to_int64(a);
    const Outcome<std::int64_t> got = soft([&] { return to_int64(a); });
    const std::uint16_t first = ExtendedStatus::first_fault();
    c.check(got.value == want.value && got.flags == want.flags && first == expected_first_fault(want.flags), [&] {
        return "to_int64 " + describe(a) + ": got " + std::to_string(got.value) + " " + describe_flags(got.flags) +
               " (first fault " + describe_flags(first) + "), x87 " + std::to_string(want.value) + " " +
               describe_flags(want.flags);
    });
}

ExtendedClass class_of_examination(std::uint16_t c3c2c1c0) {
    switch (c3c2c1c0 & 0x4500) {
        case 0x0000: return ExtendedClass::Unsupported;
        case 0x0100: return ExtendedClass::NaN;
        case 0x0400: return ExtendedClass::Normal;
        case 0x0500: return ExtendedClass::Infinity;
        case 0x4000: return ExtendedClass::Zero;
        case 0x4400: return ExtendedClass::Denormal;
        default: return ExtendedClass::Unsupported;  // empty: never for a loaded value
    }
}

// The class, and the sign, of the examination, which raises nothing.
void check_classify(Tally& c, Extended a) {
    const std::uint16_t want = x87_examine(a);
    const Outcome<ExtendedClass> got = soft([&] { return classify(a); });
    const bool agree =
        got.value == class_of_examination(want) && a.negative() == ((want & 0x0200) != 0) && got.flags == 0;
    c.check(agree, [&] {
        char text[24];
        std::snprintf(text, sizeof text, ", x87 C3C2C1C0 %04x", static_cast<unsigned>(want));
        return "classify " + describe(a) + ": got " + std::to_string(static_cast<int>(got.value)) + " " +
               describe_flags(got.flags) + text;
    });
}

// Comparisons against the x87's own (which agree with IEEE for every encoding:
// an unsupported one is unordered). The software's raise nothing, unlike the
// x87's compare instructions.
void check_comparisons(Tally& c, Extended a, Extended b) {
    const long double x = native(a), y = native(b);
    const bool want[] = {(x == y),
                         (x != y),
                         (x < y),
                         (x > y),
                         (x <= y),
                         (x >= y),
                         x != x || y != y || (!(x < y) && !(x > y) && !(x == y))};
    ExtendedStatus::clear();
    const bool got[] = {(a == b), (a != b), (a < b), (a > b), (a <= b), (a >= b), unordered(a, b)};
    const std::uint16_t flags = ExtendedStatus::flags();
    c.check(std::equal(std::begin(want), std::end(want), std::begin(got)) && flags == 0, [&] {
        std::string text = describe(a) + " vs " + describe(b) + ": ==,!=,<,>,<=,>=,unordered got ";
        for (bool g : got) text += g ? '1' : '0';
        text += " " + describe_flags(flags) + ", x87 ";
        for (bool w : want) text += w ? '1' : '0';
        return text;
    });
}

// A pair aimed at what the operation does at its edges.
struct Pair {
    Extended a, b;
};

Pair aimed_pair(Operands& r, Op op) {
    // The exponent of the result to aim at: near the overflow threshold, near
    // the smallest normal, in the denormals, below them, or ordinary.
    int target = 0;
    switch (r.uniform(0, 5)) {
        case 0: target = 16383 + r.uniform(-2, 1); break;
        case 1: target = -16382 + r.uniform(-2, 1); break;
        case 2: target = -16382 - r.uniform(0, 66); break;
        case 3: target = -16445 - r.uniform(0, 3); break;
        default: target = r.uniform(-100, 100); break;
    }
    switch (op) {
        case Op::Add:
        case Op::Subtract: {
            // Exponents a few bits apart, cancellation when they are close.
            const Extended a = r.value();
            if (a.biased_exponent() == 0x7FFF || (a.biased_exponent() != 0 && !(a.significand() & INTEGER_BIT)) ||
                (a.biased_exponent() == 0 && a.significand() == 0))
                return {a, r.value()};
            const int ea = exponent_of(a);
            if (r.uniform(0, 3) == 0) {  // nearly equal magnitudes
                const int eb = ea - r.uniform(0, 1);
                const Extended near = r.with_exponent(eb);
                std::uint64_t m = eb == ea ? a.significand() : near.significand();
                if (eb == ea) m += static_cast<std::uint64_t>(r.uniform(-2, 2));
                if (!(m & INTEGER_BIT) && near.biased_exponent() != 0) m |= INTEGER_BIT;
                return {a, Extended::from_parts(r.coin(), near.biased_exponent(), m)};
            }
            return {a, r.with_exponent(ea - r.uniform(-70, 70))};
        }
        case Op::Multiply: {
            const int ea = r.uniform(-16382 - 63, 16383);
            const int eb = target - ea - r.uniform(0, 1);
            if (eb < -16382 - 63 || eb > 16383) return {r.value(), r.value()};
            return {r.with_exponent(ea), r.with_exponent(eb)};
        }
        case Op::Divide: {
            const int ea = r.uniform(-16382 - 63, 16383);
            const int eb = ea - target - r.uniform(0, 1);
            if (eb < -16382 - 63 || eb > 16383) return {r.value(), r.value()};
            return {r.with_exponent(ea), r.with_exponent(eb)};
        }
    }
    return {r.value(), r.value()};
}

class ExtendedArithmetic : public ::testing::Test {
protected:
    void SetUp() override { use_x87_arithmetic(); }
};

// ------------------------------------------------------- binary operations

TEST_F(ExtendedArithmetic, EveryPairOfCraftedValuesAgreesWithTheX87) {
    const std::vector<Extended> values = crafted_values();
    for (Op op : {Op::Add, Op::Subtract, Op::Multiply, Op::Divide}) {
        Comparison c("crafted", op);
        for (Extended a : values)
            for (Extended b : values) check_binary(c, op, a, b);
    }
}

// Cases whose results the hardware settles at a boundary: ties to even,
// carries into the next binade, x - x, the signs of zero sums, the largest
// value and the smallest normal reached by rounding.
TEST_F(ExtendedArithmetic, TiesCarriesAndSignedZerosAgreeWithTheX87) {
    const std::uint64_t ALL = ~std::uint64_t{0};
    const Extended one = parts(false, BIAS, INTEGER_BIT);
    const Pair pairs[] = {
        {one, parts(false, BIAS - 64, INTEGER_BIT)},  // 1 + 2^-64: a tie, to even (down)
        {parts(false, BIAS, INTEGER_BIT | 1), parts(false, BIAS - 64, INTEGER_BIT)},  // a tie, up
        {parts(false, BIAS, ALL), parts(false, BIAS - 64, INTEGER_BIT)},              // a tie that carries to 2
        {parts(false, BIAS, ALL), parts(false, BIAS - 64, INTEGER_BIT | 1)},
        {one, parts(true, BIAS - 65, INTEGER_BIT)},  // 1 - 2^-65: a tie below one
        {one, parts(true, BIAS - 65, INTEGER_BIT | 1)},
        {one, parts(true, BIAS - 200, INTEGER_BIT)},  // 1 - tiny
        {one, parts(true, BIAS, INTEGER_BIT)},        // 1 - 1 = +0
        {parts(true, BIAS, INTEGER_BIT), one},        // -1 + 1 = +0
        {parts(true, 0, 0), parts(true, 0, 0)},       // -0 + -0 = -0
        {parts(true, 0, 0), parts(false, 0, 0)},
        {parts(false, 0, 5), parts(true, 0, 5)},                              // denormal - itself
        {parts(false, 0x7FFE, ALL), parts(false, 0x7FFE - 64, INTEGER_BIT)},  // max + half a step: overflow
        {parts(false, 0x7FFE, ALL), parts(false, 0x7FFE - 65, ALL)},          // max + just under half a step
        {parts(false, 1, INTEGER_BIT), parts(true, 0, 1)},                    // smallest normal - smallest denormal
        {parts(false, 0, 0x7FFFFFFFFFFFFFFF), parts(false, 0, 1)},            // largest denormal + smallest: normal
        {parts(false, 0, INTEGER_BIT), parts(false, 0, INTEGER_BIT)},         // pseudo-denormals
    };
    for (Op op : {Op::Add, Op::Subtract, Op::Multiply, Op::Divide}) {
        Comparison c("boundary", op);
        for (const Pair& p : pairs) {
            check_binary(c, op, p.a, p.b);
            check_binary(c, op, p.b, p.a);
            check_binary(c, op, -p.a, p.b);
        }
    }
    // Products and quotients that land exactly on a rounding boundary of the
    // denormals and of the largest value.
    Comparison c("products and quotients at the thresholds");
    const Extended half = parts(false, BIAS - 1, INTEGER_BIT);
    const Extended three_halves = parts(false, BIAS, 0xC000000000000000);
    for (std::uint64_t m : {INTEGER_BIT, INTEGER_BIT | 1, ALL, ALL - 1, 0xC000000000000000, 0xC000000000000001}) {
        for (int biased : {1, 2, 65, 66, 0x7FFE, 0x7FFD}) {
            const Extended x = parts(false, biased, m);
            for (Extended y : {half, three_halves, parts(false, BIAS - 63, INTEGER_BIT), parts(false, BIAS - 64, ALL),
                               parts(false, BIAS + 1, INTEGER_BIT), parts(false, BIAS, ALL)}) {
                check_binary(c, Op::Multiply, x, y);
                check_binary(c, Op::Divide, x, y);
                check_binary(c, Op::Divide, x,
                             parts(false, y.biased_exponent(), y.significand()) * parts(false, BIAS + 1, INTEGER_BIT));
            }
        }
    }
}

// Quotients a hair (1/2B of a step) beside a halfway point or a representable
// value, which only the remainder of the long division tells apart: for an
// odd divisor B, a dividend A with 2^t * A = +-1 (mod B).
TEST_F(ExtendedArithmetic, QuotientsBesideHalfwayPointsAgreeWithTheX87) {
    Comparison c("quotients beside halfway points");
    in_parallel(
        0x5eed000d, 100000,
        [](Operands& r, Tally& found) {
            __extension__ typedef unsigned __int128 u128;
            const std::uint64_t B = r.significand() | 1u;
            const std::uint64_t half = B / 2 + 1;  // the inverse of 2 modulo B
            std::uint64_t inverse = 1;             // of 2^t
            for (int t = 1; t <= 65; ++t) {
                inverse = static_cast<std::uint64_t>(static_cast<u128>(inverse) * half % B);
                if (t < 63) continue;
                for (std::uint64_t A0 : {inverse, B - inverse}) {
                    for (u128 A = A0; A < (static_cast<u128>(1) << 64); A += B) {
                        if (A < INTEGER_BIT) continue;
                        const int ea = r.uniform(-200, 200);
                        const Extended a = parts(r.coin(), BIAS + ea, static_cast<std::uint64_t>(A));
                        const Extended b = parts(r.coin(), BIAS + ea - r.uniform(-3, 3), B);
                        check_binary(found, Op::Divide, a, b);
                        // The same where the quotient is a denormal or overflows.
                        check_binary(found, Op::Divide,
                                     parts(false, 1 + r.uniform(0, 70), static_cast<std::uint64_t>(A)),
                                     parts(false, BIAS + r.uniform(0, 3), B));
                        check_binary(found, Op::Divide,
                                     parts(false, 0x7FFE - r.uniform(0, 3), static_cast<std::uint64_t>(A)),
                                     parts(false, BIAS - r.uniform(0, 3), B));
                    }
                }
            }
        },
        c);
}

// Each operation meets 4 + 2 + 4 million random pairs in the three tests
// that follow, each run with a seed of its own.
constexpr Op BINARY_OPERATIONS[] = {Op::Add, Op::Subtract, Op::Multiply, Op::Divide};
std::uint64_t seed_of(std::uint64_t seed, Op op) { return (seed << 8) | static_cast<std::uint64_t>(op); }

TEST_F(ExtendedArithmetic, RandomValuesAgreeWithTheX87) {
    for (Op op : BINARY_OPERATIONS) {
        Comparison c("random values", op);
        in_parallel(
            seed_of(0x5eed0001, op), 4000000,
            [op](Operands& r, Tally& t) {
                const Extended a = r.value();
                check_binary(t, op, a, r.value());
            },
            c);
    }
}

TEST_F(ExtendedArithmetic, RandomEncodingsAgreeWithTheX87) {
    for (Op op : BINARY_OPERATIONS) {
        Comparison c("random encodings", op);
        in_parallel(
            seed_of(0x5eed0002, op), 1000000,
            [op](Operands& r, Tally& t) {
                const Extended a = r.any();
                check_binary(t, op, a, r.any());
                // Same exponent field: close magnitudes, and the special classes met together.
                const Extended x = r.any();
                check_binary(t, op, x, Extended::from_parts(r.coin(), x.biased_exponent(), r.bits()));
            },
            c);
    }
}

TEST_F(ExtendedArithmetic, OperandsAimedAtTheThresholdsAgreeWithTheX87) {
    for (Op op : BINARY_OPERATIONS) {
        Comparison c("aimed", op);
        in_parallel(
            seed_of(0x5eed0003, op), 4000000,
            [op](Operands& r, Tally& t) {
                const Pair p = aimed_pair(r, op);
                check_binary(t, op, p.a, p.b);
            },
            c);
    }
}

// ------------------------------------------------------------ square root

TEST_F(ExtendedArithmetic, SquareRootAgreesWithTheX87) {
    Comparison c("sqrt");
    for (Extended a : crafted_values()) check_sqrt(c, a);
    // Values of every kind, and any encoding.
    in_parallel(
        0x5eed0004, 2000000,
        [](Operands& r, Tally& t) {
            check_sqrt(t, r.value());
            check_sqrt(t, r.value());
            check_sqrt(t, r.any());
        },
        c);
    // Squares and near-squares: exact roots, and remainders of one either side.
    in_parallel(
        0x5eed0104, 1200000,
        [](Operands& r, Tally& t) {
            const std::uint64_t root = r.significand();
            const Extended square = parts(false, BIAS + r.uniform(-100, 100), root) * parts(false, BIAS, root);
            check_sqrt(t, square);
            check_sqrt(t, Extended::from_parts(false, square.biased_exponent(), square.significand() + 1));
            check_sqrt(t, Extended::from_parts(false, square.biased_exponent(), square.significand() - 1));
        },
        c);
    // Every denormal binade and the top of the range.
    in_parallel(
        0x5eed0204, 300000,
        [](Operands& r, Tally& t) {
            check_sqrt(t, parts(false, 0, r.significand() >> r.uniform(0, 63)));
            check_sqrt(t, parts(false, 0x7FFE - r.uniform(0, 3), r.significand()));
        },
        c);
}

// ----------------------------------------------------------- comparisons

TEST_F(ExtendedArithmetic, ComparisonsAgreeWithTheX87) {
    Comparison c("comparisons");
    const std::vector<Extended> values = crafted_values();
    for (Extended a : values)
        for (Extended b : values) check_comparisons(c, a, b);
    in_parallel(
        0x5eed0005, 2000000,
        [](Operands& r, Tally& t) {
            const Extended a = r.value();
            check_comparisons(t, a, r.value());
            check_comparisons(t, a, a);
            check_comparisons(t, a, -a);
            // Neighbours: the same exponent field with a nearby significand.
            check_comparisons(t, a,
                              Extended::from_parts(a.negative(), a.biased_exponent(),
                                                   a.significand() + static_cast<std::uint64_t>(r.uniform(-1, 1))));
            const Extended x = r.any();
            check_comparisons(t, x, r.any());
        },
        c);
    // A pseudo-denormal equals the normal value of the same bits.
    EXPECT_TRUE(parts(false, 0, INTEGER_BIT) == parts(false, 1, INTEGER_BIT));
    EXPECT_TRUE(parts(true, 0, 0) == parts(false, 0, 0));
}

// ------------------------------------------------------------ conversions

// Every one of the 2^32 floats. The flags are compared a block at a time,
// and one by one (with the first fault) in a block where either side raised
// any.
TEST_F(ExtendedArithmetic, EveryFloatWidensAsTheX87LoadsIt) {
    const unsigned threads = worker_threads();
    std::atomic<std::uint64_t> failures{0};
    std::vector<std::string> reports(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            use_x87_arithmetic();
            constexpr std::uint64_t BLOCK = 1024;
            const std::uint64_t begin = (std::uint64_t{1} << 32) / BLOCK * t / threads * BLOCK;
            const std::uint64_t end = (std::uint64_t{1} << 32) / BLOCK * (t + 1) / threads * BLOCK;
            std::vector<long double> loaded(BLOCK);
            std::vector<Extended> widened(BLOCK);
            const auto report = [&](std::uint32_t bits, Extended got, std::uint16_t flags, std::uint16_t first,
                                    Outcome<Extended> want) {
                if (failures++ < 12) {
                    char text[40];
                    std::snprintf(text, sizeof text, "%08" PRIx32 ": got ", bits);
                    reports[t] += text + describe(got) + " " + describe_flags(flags) + " (first fault " +
                                  describe_flags(first) + "), x87 " + describe(want.value) + " " +
                                  describe_flags(want.flags) + "\n";
                }
            };
            for (std::uint64_t block = begin; block < end; block += BLOCK) {
                std::uint16_t sw = 0;
                __asm__ volatile("fnclex");
                for (std::uint64_t i = 0; i < BLOCK; ++i) {
                    const auto bits = static_cast<std::uint32_t>(block + i);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    long double x;
                    __asm__ volatile("flds %1" : "=t"(x) : "m"(f));
                    loaded[i] = x;
                }
                __asm__ volatile("fnstsw %0" : "=a"(sw));
                ExtendedStatus::clear();
                for (std::uint64_t i = 0; i < BLOCK; ++i) {
                    const auto bits = static_cast<std::uint32_t>(block + i);
                    widened[i] = std::bit_cast<float>(bits);
                }
                const bool quiet =
                    (sw & 0x3F) == 0 && ExtendedStatus::flags() == 0 && ExtendedStatus::first_fault() == 0;
                for (std::uint64_t i = 0; i < BLOCK; ++i) {
                    const auto bits = static_cast<std::uint32_t>(block + i);
                    if (quiet && same(widened[i], from_native(loaded[i]))) continue;
                    ExtendedStatus::clear();
                    const Extended got = std::bit_cast<float>(bits);
                    const std::uint16_t flags = ExtendedStatus::flags();
                    const std::uint16_t first = ExtendedStatus::first_fault();
                    const Outcome<Extended> want = x87_from_float(bits);
                    if (!same(got, want.value) || flags != want.flags || first != expected_first_fault(want.flags))
                        report(bits, got, flags, first, want);
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0u);
    for (const std::string& report : reports)
        if (!report.empty()) ADD_FAILURE() << report;
}

// Half the time, m with its lowest `bits` bits (those a rounding drops, 1 to
// 63) set to exactly one half of their unit or a step either side of it, and
// its integer bit set; else, or for another count of bits, m as it is.
std::uint64_t near_a_half(Operands& r, int bits, std::uint64_t m) {
    if (bits < 1 || bits > 63 || !r.coin()) return m;
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    return ((m & ~((half << 1) - 1)) | (half + static_cast<std::uint64_t>(r.uniform(-1, 1)))) | INTEGER_BIT;
}

TEST_F(ExtendedArithmetic, RoundingToFloatAgreesWithTheX87) {
    Comparison c("to_float");
    for (Extended a : crafted_values()) check_to_float(c, a);
    // Every bit pattern of the 40 bits that the rounding drops matters only
    // through the halfway point: aim at it, and at each side of it.
    in_parallel(
        0x5eed0006, 6000000,
        [](Operands& r, Tally& t) {
            constexpr std::uint64_t HALF40 = std::uint64_t{1} << 39;
            const int biased = BIAS + r.uniform(-152, 130);  // the float range and a little beyond
            std::uint64_t m = r.significand();
            switch (r.uniform(0, 3)) {
                case 0: m = (m & ~((std::uint64_t{1} << 40) - 1)) | HALF40; break;
                case 1:
                    m = (m & ~((std::uint64_t{1} << 40) - 1)) | (HALF40 + static_cast<std::uint64_t>(r.uniform(-1, 1)));
                    break;
                default: break;
            }
            check_to_float(t, parts(r.coin(), biased, m));
        },
        c);
    // Float denormals: the halfway points move with the exponent.
    in_parallel(
        0x5eed0106, 1200000,
        [](Operands& r, Tally& t) {
            const int biased = BIAS - 152 + r.uniform(0, 27);
            const int dropped = 40 + std::max(0, (BIAS - 126) - biased);  // bits below the float's last
            const std::uint64_t m = near_a_half(r, dropped, r.significand());
            check_to_float(t, parts(r.coin(), biased, m));
        },
        c);
    in_parallel(
        0x5eed0206, 1500000,
        [](Operands& r, Tally& t) {
            check_to_float(t, r.value());
            check_to_float(t, r.any());
        },
        c);
}

TEST_F(ExtendedArithmetic, IntegralRoundingsAgreeWithTheX87) {
    Comparison nearest("round_to_integral"), toward_zero("truncate");
    for (Extended a : crafted_values()) check_integral(nearest, toward_zero, a);
    // Halves exactly, and beside them.
    in_parallel(
        0x5eed0007, 6000000,
        [](Operands& r, Tally& n, Tally& z) {
            const int biased = BIAS + r.uniform(-3, 66);
            const std::uint64_t m = near_a_half(r, 63 - (biased - BIAS), r.significand());
            check_integral(n, z, parts(r.coin(), biased, m));
        },
        nearest, toward_zero);
    in_parallel(
        0x5eed0107, 2000000,
        [](Operands& r, Tally& n, Tally& z) {
            check_integral(n, z, r.value());
            check_integral(n, z, r.any());
        },
        nearest, toward_zero);
}

TEST_F(ExtendedArithmetic, RoundingToInt64AgreesWithTheX87) {
    Comparison c("to_int64");
    for (Extended a : crafted_values()) check_to_int64(c, a);
    // The ends of the range, exactly and by a step or half a step.
    for (bool negative : {false, true}) {
        for (int biased = BIAS + 60; biased <= BIAS + 65; ++biased)
            for (std::uint64_t m : {INTEGER_BIT, INTEGER_BIT | 1, ~std::uint64_t{0}, ~std::uint64_t{0} - 1,
                                    0xC000000000000000, 0xFFFFFFFFFFFFFFFE})
                check_to_int64(c, parts(negative, biased, m));
    }
    in_parallel(
        0x5eed0008, 8000000,
        [](Operands& r, Tally& t) {
            const int biased = BIAS + r.uniform(-3, 65);
            const std::uint64_t m = near_a_half(r, 63 - (biased - BIAS), r.significand());
            check_to_int64(t, parts(r.coin(), biased, m));
        },
        c);
    in_parallel(
        0x5eed0108, 1000000,
        [](Operands& r, Tally& t) {
            check_to_int64(t, r.value());
            check_to_int64(t, r.any());
        },
        c);
}

void check_from_int64(Tally& c, std::int64_t n) {
    check_extended(
        c, x87_from_int64(n), [&] { return Extended(n); }, [&] { return "int64 " + std::to_string(n); });
}

void check_from_int(Tally& c, int n) {
    check_extended(
        c, x87_from_int(n), [&] { return Extended(n); }, [&] { return "int " + std::to_string(n); });
}

TEST_F(ExtendedArithmetic, IntegersLoadAsTheX87LoadsThem) {
    Comparison c64("from int64"), c32("from int");
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::max(),
                           std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1})
        check_from_int64(c64, n);
    for (int n : {0, 1, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) check_from_int(c32, n);
    // Magnitudes of every length.
    in_parallel(
        0x5eed0009, 10000000,
        [](Operands& r, Tally& t64, Tally& t32) {
            check_from_int64(t64, static_cast<std::int64_t>(r.bits() >> r.uniform(0, 63)) * (r.coin() ? 1 : -1));
            const auto n = static_cast<std::int64_t>(r.bits() >> r.uniform(32, 63)) * (r.coin() ? 1 : -1);
            check_from_int(t32, static_cast<int>(n));
        },
        c64, c32);
}

// ---------------------------------------------------------- classification

TEST_F(ExtendedArithmetic, ClassificationAgreesWithTheX87Examination) {
    Comparison c("classify");
    for (Extended a : crafted_values()) check_classify(c, a);
    in_parallel(
        0x5eed000a, 5000000,
        [](Operands& r, Tally& t) {
            check_classify(t, r.value());
            check_classify(t, r.any());
        },
        c);
    EXPECT_EQ(classify(parts(false, BIAS, 0x4000000000000000)), ExtendedClass::Unsupported);  // unnormal
    EXPECT_EQ(classify(parts(false, 0x7FFF, 0)), ExtendedClass::Unsupported);                 // pseudo-infinity
    EXPECT_EQ(classify(parts(false, 0x7FFF, 1)), ExtendedClass::Unsupported);                 // pseudo-NaN
    EXPECT_EQ(classify(parts(false, 0, INTEGER_BIT)), ExtendedClass::Denormal);               // pseudo-denormal
}

// A Real widens implicitly, as the float it holds does: exactly, a denormal
// raising the denormal-operand flag.
TEST_F(ExtendedArithmetic, RealsWidenAsTheirFloats) {
    Comparison c("from Reals");
    for (std::uint32_t bits : {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x3F800000u,
                               0xC2F6E979u, 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u}) {
        const magstation::Real real(std::bit_cast<float>(bits));
        const Outcome<Extended> want = x87_from_float(bits);
        const Outcome<Extended> got = soft([&] {
            const Extended widened = real;
            return widened;
        });
        c.check(same(got.value, want.value) && got.flags == want.flags, [&] {
            return std::to_string(bits) + ": got " + describe(got.value) + " " + describe_flags(got.flags) + ", x87 " +
                   describe(want.value) + " " + describe_flags(want.flags);
        });
    }
}

TEST(ExtendedConstruction, LongDoublesConvertExactly) {
    Operands r(0x5eed000c);
    for (int i = 0; i < 200000; ++i) {
        Extended x = r.value();
        // Only the values a long double constant can hold: no NaN payloads,
        // no unsupported encodings, no pseudo-denormals.
        if (x.biased_exponent() == 0x7FFF)
            x = Extended::infinity(x.negative());
        else if (x.biased_exponent() != 0 && !(x.significand() & INTEGER_BIT))
            x = Extended::from_parts(x.negative(), x.biased_exponent(), x.significand() | INTEGER_BIT);
        else if (x.biased_exponent() == 0 && (x.significand() & INTEGER_BIT))
            x = Extended::from_parts(x.negative(), 1, x.significand());
        const Extended y(native(x));
        ASSERT_TRUE(same(x, y)) << describe(x) << " came back as " << describe(y);
    }
}

// Constants worked out in constant evaluation agree with the x87 at run time.
constexpr Extended ONE(1.0L), TWO(2.0L), THREE(3.0L), TENTH(0.1L);
constexpr Extended folded[] = {
    correctly_rounded_sqrt(TWO),
    ONE / THREE,
    (TENTH * THREE),
    TENTH + TWO / THREE,
    ONE - TENTH,
    correctly_rounded_sqrt(TENTH),
    Extended::min_normal() * TENTH,
    Extended::max() * TWO,
    ONE / Extended(),
    correctly_rounded_sqrt(-ONE),
    truncate(-TENTH),
    round_to_integral(THREE / TWO),
    Extended(0.1f),
    Extended(-7),
};
constexpr float folded_float = to_float(TENTH);
constexpr std::int64_t folded_int = to_int64(THREE / TWO + TWO);

TEST_F(ExtendedArithmetic, ConstantEvaluationGivesTheX87Results) {
    const auto op = [](Op o, Extended a, Extended b) { return x87_binary(o, a, b).value; };
    const Extended want[] = {
        x87_sqrt(TWO).value,
        op(Op::Divide, ONE, THREE),
        op(Op::Multiply, TENTH, THREE),
        op(Op::Add, TENTH, op(Op::Divide, TWO, THREE)),
        op(Op::Subtract, ONE, TENTH),
        x87_sqrt(TENTH).value,
        op(Op::Multiply, Extended::min_normal(), TENTH),
        op(Op::Multiply, Extended::max(), TWO),
        op(Op::Divide, ONE, Extended()),
        x87_sqrt(-ONE).value,
        x87_round_to_integral(-TENTH, ROUND_TOWARD_ZERO).value,
        x87_round_to_integral(op(Op::Divide, THREE, TWO), ROUND_TO_NEAREST).value,
        x87_from_float(0x3DCCCCCD).value,
        x87_from_int(-7).value,
    };
    static_assert(std::size(folded) == std::size(want));
    for (std::size_t i = 0; i < std::size(folded); ++i)
        EXPECT_TRUE(same(folded[i], want[i])) << i << ": " << describe(folded[i]) << ", x87 " << describe(want[i]);
    std::uint32_t float_bits;
    std::memcpy(&float_bits, &folded_float, 4);
    EXPECT_EQ(float_bits, x87_to_float(TENTH).value);
    EXPECT_EQ(folded_int, x87_to_int64(op(Op::Add, op(Op::Divide, THREE, TWO), TWO)).value);
}

#endif  // defined(__x86_64__)

}  // namespace
