// Results of the built-in functions for arguments that raise no error: exact
// values at the edges (signed zeros, denormals, halves, the quadrant points)
// and accuracy against the C library's long double functions. Arguments that
// end the program are in reports_test.cpp.
#include "numeric/builtins.hpp"
#include "support/work.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace ms = magstation;
using ms::Work;

constexpr Work INF = std::numeric_limits<Work>::infinity();
constexpr Work PI_OVER_2 = 0xc.90fdaa22168c235p-3L;  // working-format value nearest pi/2
constexpr Work PI = 0xc.90fdaa22168c235p-2L;         // working-format value nearest pi
constexpr Work DENORM_MIN = std::numeric_limits<Work>::denorm_min();
constexpr Work LARGEST_DENORMAL = 0x0.fffffffffffffffep-16382L;

std::string hex(Work x) {
    char text[64];
    std::snprintf(text, sizeof text, "%La", ms::host(x));
    return text;
}

// Bit-for-bit equality of the 80 bits: tells -0.0 from +0.0.
::testing::AssertionResult same_bits(Work got, Work want) {
    if (std::memcmp(&got, &want, 10) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << hex(got) << ", want " << hex(want);
}

using std::nextafter;

// got lies within n steps of the working format on either side of want.
::testing::AssertionResult within_ulps(Work got, Work want, int n) {
    Work low = want, high = want;
    for (int i = 0; i < n; ++i) {
        low = nextafter(low, -INF);
        high = nextafter(high, INF);
    }
    if (low <= got && got <= high) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << hex(got) << ", want " << hex(want) << " within " << n << " ulp";
}

Work next_above(Work x) { return nextafter(x, INF); }
Work next_below(Work x) { return nextafter(x, -INF); }

// ---------------------------------------------------------------- anint

struct AnintCase {
    Work x;
    Work expected;  // compared bit for bit, so the sign of a zero counts
};

TEST(Anint, RoundsHalvesAwayFromZeroAndKeepsTheSignOfNegativeResults) {
    const AnintCase cases[] = {
        {62.5L, 63.0L},
        {-62.5L, -63.0L},
        {0.5L, 1.0L},
        {-0.5L, -1.0L},
        {2.5L, 3.0L},  // away from zero, not to even
        {-2.5L, -3.0L},
        {0.4999L, 0.0L},
        {-0.4L, -0.0L},  // negative fractions below one half give a negative zero
        {0.0L, 0.0L},
        {-0.0L, 0.0L},  // a negative zero is not less than zero: +0.5, then truncation
        {1352.229L, 1352.0L},
        {-1352.229L, -1352.0L},
        {1352229.5L, 1352230.0L},
        {0x1p62L + 0.5L, 0x1p62L + 1.0L},
        {-(0x1p62L + 0.5L), -(0x1p62L + 1.0L)},
        {1e4000L, 1e4000L},
        {DENORM_MIN, 0.0L},
        {-DENORM_MIN, -0.0L},
        // The sum x + 0.5 is rounded before it is truncated: the largest value
        // below one half sums to exactly 1 (a tie, to even).
        {next_below(0.5L), 1.0L},
    };
    for (const AnintCase& c : cases) EXPECT_TRUE(same_bits(ms::anint(c.x), c.expected)) << "anint(" << hex(c.x) << ")";
}

// ---------------------------------------------------------------- sign

struct SignCase {
    Work a, b;
    Work expected;  // bit for bit
};

TEST(Sign, GivesTheMagnitudeOfAWithTheSignOfB) {
    const SignCase cases[] = {
        {1.0L, 3.7L, 1.0L},
        {1.0L, -1.2L, -1.0L},
        {1.0L, -0.0L, 1.0L},  // a negative zero b counts as positive
        {1.0L, 0.0L, 1.0L},
        {-2.5L, 1.0L, 2.5L},
        {-2.5L, -0.0L, 2.5L},
        {-2.5L, -7.0L, -2.5L},
        {1.0L, -DENORM_MIN, -1.0L},
        {DENORM_MIN, -1.0L, -DENORM_MIN},
        {-DENORM_MIN, 1.0L, DENORM_MIN},
        {0.0L, -1.0L, -0.0L},
        {-0.0L, 1.0L, 0.0L},  // the magnitude of -0.0 is +0.0
        {-0.0L, -1.0L, -0.0L},
        {-0.0L, -0.0L, 0.0L},
    };
    for (const SignCase& c : cases) {
        EXPECT_TRUE(same_bits(ms::sign(c.a, c.b), c.expected)) << "sign(" << hex(c.a) << ", " << hex(c.b) << ")";
    }
}

// ---------------------------------------------------------------- exact points

struct ExactCase {
    const char* name;
    Work (*function)(Work);
    Work x;
    Work expected;  // bit for bit
};

TEST(Builtins, ExactResultsAtZerosDenormalsAndUnitArguments) {
    const ExactCase cases[] = {
        // sin keeps a zero or denormal argument, cos gives 1.
        {"sin", ms::sin, 0.0L, 0.0L},
        {"sin", ms::sin, -0.0L, -0.0L},
        {"sin", ms::sin, DENORM_MIN, DENORM_MIN},
        {"sin", ms::sin, -LARGEST_DENORMAL, -LARGEST_DENORMAL},
        {"sin", ms::sin, PI_OVER_2, 1.0L},
        {"cos", ms::cos, 0.0L, 1.0L},
        {"cos", ms::cos, -0.0L, 1.0L},
        {"cos", ms::cos, -DENORM_MIN, 1.0L},
        {"cos", ms::cos, PI, -1.0L},
        // asin keeps a zero or denormal; at +-1 it is the format's pi/2,
        // not rounded to a Real.
        {"asin", ms::asin, 0.0L, 0.0L},
        {"asin", ms::asin, -0.0L, -0.0L},
        {"asin", ms::asin, LARGEST_DENORMAL, LARGEST_DENORMAL},
        {"asin", ms::asin, -DENORM_MIN, -DENORM_MIN},
        {"asin", ms::asin, 1.0L, PI_OVER_2},
        {"asin", ms::asin, -1.0L, -PI_OVER_2},
        {"acos", ms::acos, 0.0L, PI_OVER_2},
        {"acos", ms::acos, -0.0L, PI_OVER_2},
        {"acos", ms::acos, DENORM_MIN, PI_OVER_2},
        {"acos", ms::acos, -LARGEST_DENORMAL, PI_OVER_2},
        {"acos", ms::acos, 1.0L, 0.0L},
        {"acos", ms::acos, -1.0L, PI},
        // sqrt of any zero or denormal is +0.0.
        {"sqrt", ms::sqrt, 0.0L, 0.0L},
        {"sqrt", ms::sqrt, -0.0L, 0.0L},
        {"sqrt", ms::sqrt, DENORM_MIN, 0.0L},
        {"sqrt", ms::sqrt, -DENORM_MIN, 0.0L},
        {"sqrt", ms::sqrt, LARGEST_DENORMAL, 0.0L},
        {"sqrt", ms::sqrt, -LARGEST_DENORMAL, 0.0L},
        {"sqrt", ms::sqrt, 4.0L, 2.0L},
        {"sqrt", ms::sqrt, 0x1p-16382L, 0x1p-8191L},  // smallest normal
    };
    for (const ExactCase& c : cases) {
        EXPECT_TRUE(same_bits(c.function(c.x), c.expected)) << c.name << "(" << hex(c.x) << ")";
    }
}

TEST(Builtins, AsinOfOneIsNotRoundedToAReal) {
    const Work half_pi = ms::asin(1.0L);
    EXPECT_NE(half_pi, static_cast<Work>(static_cast<float>(half_pi)));
    EXPECT_NE(half_pi, static_cast<Work>(static_cast<double>(half_pi)));
}

TEST(Builtins, CosineOfTheFormatsHalfPiIsATinyNegativeNumber) {
    // pi/2 - 0xc.90fdaa22168c235p-3, correctly rounded: -2.508278806334166e-20.
    const Work expected = -0xece675d1fc8f8cbbp-129L;
    for (Work x : {ms::asin(1.0L), PI_OVER_2, -PI_OVER_2}) {
        const Work c = ms::cos(x);
        EXPECT_LT(c, 0.0L) << hex(x);
        EXPECT_TRUE(within_ulps(c, expected, 1)) << "cos(" << hex(x) << ")";
    }
    // sin of the format's pi: pi - 0xc.90fdaa22168c235p-2 is negative.
    EXPECT_TRUE(within_ulps(ms::sin(PI), -0xece675d1fc8f8cbbp-128L, 1));
    EXPECT_TRUE(within_ulps(ms::sin(-PI), 0xece675d1fc8f8cbbp-128L, 1));
}

TEST(Builtins, SqrtIsCorrectlyRoundedForPositiveArguments) {
    // The correctly rounded roots, as the x87's fsqrt gives them (written
    // out: a host whose long double is wider would round its own root twice).
    // A Real denormal widens to a normal working-format value, so it has a
    // proper square root.
    struct Case {
        Work x, root;
    };
    const Case cases[] = {
        {0x8p-2L, 0xb.504f333f9de6484p-3L},
        {0x8p-4L, 0xb.504f333f9de6484p-4L},
        {0xcp-2L, 0xd.db3d742c265539ep-3L},
        {0x9.c3d73864f3805cp-13291L, 0x8.d6ab6b8952ebf81p-6647L},   // about 1e-4000
        {0xd.1ba8323fe558c61p+13284L, 0xe.7b64e4de2fc4251p+6640L},  // about 1e4000
        {0xf.fffffffffffffffp+16380L, 0xf.fffffffffffffffp+8188L},  // the largest value
        {0x8.000000000000001p-3L, 0x8p-3L},                         // just above 1
        {0xf.fffffffffffffffp-4L, 0xf.fffffffffffffffp-4L},         // just below 1
        {static_cast<Work>(std::numeric_limits<float>::denorm_min()), 0xb.504f333f9de6484p-78L},
        {static_cast<Work>(1e-40f), 0xb.ce4e707f095dfbcp-70L},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(ms::sqrt(c.x), c.root)) << "sqrt(" << hex(c.x) << ")";
    // And the host's own square root where its long double is this format.
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        for (const Case& c : cases) EXPECT_TRUE(same_bits(ms::sqrt(c.x), sqrtl(ms::host(c.x))));
    }
}

// ---------------------------------------------------------------- accuracy

// Arguments for sin and cos: small and tiny values, the quadrant points
// k * pi/2 (where the reduction must keep many more bits than the format),
// the partial-loss range from 2^27 and the largest value below 2^31, and a
// deterministic spread over the whole range; each also negated.
std::vector<Work> trigonometric_arguments() {
    // clang-format off
    std::vector<Work> args = {1e-4000L, 1e-300L, 1e-20L, 0x1p-32L, 1e-5L, 0.1L, 0.5L,
                              0.785398163397448309615L,  // about pi/4, where the reduction starts
                              0.7853981633974483096L * 1.0000001L, 1.0L, 2.0L, 3.0L, 10.0L, 100.0L, 1e4L, 1e6L,
                              1e8L, 0x1p27L - 1.0L, 0x1p27L, 1.5e8L, 1e9L, 2e9L, 2147483647.0L, next_below(0x1p31L)};
    // clang-format on
    for (double k = 1.0; k < 1.3e9; k = k * 1.07 + 1.0) {
        const Work multiple = PI_OVER_2 * static_cast<Work>(std::floor(k));
        args.push_back(multiple);
        args.push_back(next_above(multiple));
    }
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const Work unit = static_cast<Work>(state >> 11) * 0x1p-53L;
        // Alternate between the whole range and the range below 2^27.
        args.push_back(unit * (i % 2 == 0 ? 2147483647.0L : 134217727.0L));
    }
    const std::size_t positive = args.size();
    for (std::size_t i = 0; i < positive; ++i) args.push_back(-args[i]);
    return args;
}

struct Reference {
    const char* name;
    Work (*builtin)(Work);
    long double (*library)(long double);
};

// Collects at most a few mismatches so that a systematic fault stays readable.
struct Mismatches {
    std::string text;
    int count = 0;
    void add(const char* name, Work x, Work got, Work want) {
        if (++count <= 8) text += std::string(name) + "(" + hex(x) + "): " + hex(got) + ", library " + hex(want) + "\n";
    }
};

TEST(Builtins, SineAndCosineAgreeWithTheLibraryToOneUlp) {
    const std::vector<Work> args = trigonometric_arguments();
    for (const Reference& f : {Reference{"sin", ms::sin, sinl}, Reference{"cos", ms::cos, cosl}}) {
        Mismatches wide, stored;
        for (Work x : args) {
            const Work got = f.builtin(x);
            const Work want = f.library(ms::host(x));
            if (!within_ulps(got, want, 1)) wide.add(f.name, x, got, want);
            const float got_real = ms::to_real(got).stored();
            const float want_real = static_cast<float>(want);
            if (std::memcmp(&got_real, &want_real, sizeof got_real) != 0) {
                stored.add(f.name, x, got_real, want_real);
            }
        }
        EXPECT_EQ(wide.count, 0) << wide.text;
        EXPECT_EQ(stored.count, 0) << stored.text;
    }
}

TEST(Builtins, ArcsineAndArccosineAgreeWithTheLibraryToAFewUlp) {
    // clang-format off
    std::vector<Work> args = {1e-4000L, 1e-20L, 1e-8L, 0.1L, 0.5L, 0.70710678118654752440L, 0.75L, 0.9L,
                              0.999999L, next_below(1.0L), 1.0L - 0x1p-32L};
    // clang-format on
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const Work unit = static_cast<Work>(state >> 11) * 0x1p-53L;
        if (i % 3 == 0) args.push_back(unit);
        if (i % 3 == 1) args.push_back(1.0L - unit * 1e-6L);  // near 1, where c is small
        if (i % 3 == 2) args.push_back(unit * 1e-6L);
    }
    const std::size_t positive = args.size();
    for (std::size_t i = 0; i < positive; ++i) args.push_back(-args[i]);

    // The formula through the arctangent carries the rounding of c and of the
    // quotient: a few ulp, far below the rounding to a Real.
    for (const Reference& f : {Reference{"asin", ms::asin, asinl}, Reference{"acos", ms::acos, acosl}}) {
        Mismatches wide;
        for (Work x : args) {
            const Work got = f.builtin(x);
            const Work want = f.library(ms::host(x));
            if (!within_ulps(got, want, 4)) wide.add(f.name, x, got, want);
        }
        EXPECT_EQ(wide.count, 0) << wide.text;
    }
}

}  // namespace
