// The errors of the built-in functions: each DOMAIN, OVERFLOW or TLOSS status
// comes back from a computation as its fault; underflow and partial loss are
// no faults, and the partial-loss range computes its value.
#include "numeric/builtins.hpp"
#include "numeric/computation.hpp"
#include "support/probe.hpp"
#include "support/work.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

namespace ms = magstation;
using ms::Builtin;
using ms::FunctionStatus;
using ms::Work;
using ms::testing::opaque;
using ms::testing::sink;

// Used both as an argument in the fault table and, in the partial-loss test, as the direction in
// which nextafter steps.
constexpr Work INF = std::numeric_limits<Work>::infinity();

// A working-format value from its sign, 15-bit exponent and 64-bit
// significand, for encodings no literal gives (unnormals, pseudo-infinities).
Work encoded(bool negative, unsigned exponent, std::uint64_t significand) {
    // Zeroing the whole array gives any bytes past the tenth a fixed value, and its size of
    // sizeof(Work) keeps the last memcpy within bounds.
    unsigned char bytes[sizeof(Work)] = {};
    // The significand fills bytes 0 to 7, lowest byte first on a little-endian host, with the
    // integer bit as the top bit of byte 7.
    std::memcpy(bytes, &significand, 8);
    // The sign is bit 15, just above the exponent, so exponent must not exceed 0x7fff. For
    // example, a negative value with exponent 0x7fff gives top = 0xffff, and a positive one with
    // 0x3fff puts 0xff in byte 8 and 0x3f in byte 9.
    const unsigned top = exponent | (negative ? 0x8000u : 0u);
    bytes[8] = static_cast<unsigned char>(top & 0xff);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    Work x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

Work quiet_nan() { return opaque(std::numeric_limits<Work>::quiet_NaN()); }
Work signaling_nan() { return opaque(std::numeric_limits<Work>::signaling_NaN()); }
Work unnormal() { return opaque(encoded(false, 0x3fff, 0x4000000000000000ull)); }  // integer bit clear
// A true infinity has the same exponent but its integer bit set (significand 0x8000000000000000).
// That one bit decides the expected status: sqrt and anint give Overflow for the true infinity and
// Domain for this encoding.
Work pseudo_infinity() { return opaque(encoded(false, 0x7fff, 0)); }
// The exponent is all ones and the fraction is not zero, as in a NaN, but the integer bit is
// clear. The sign bit is set as well.
Work pseudo_nan() { return opaque(encoded(true, 0x7fff, 0x0000000000000001ull)); }

// One faulting call with the two parts of the fault it must give.
struct FunctionErrorCase {
    const char* what;
    // A plain function pointer, so the table's lambdas can't capture anything. Each builds its
    // argument inside its body, so nothing is evaluated until the test makes the call.
    void (*call)();
    Builtin function;
    FunctionStatus status;
};

// The cases fix where each status begins and which wins. Sine and cosine reach TotalLoss at 2^31
// itself. An infinity is TotalLoss for them, Domain for asin and acos, and Overflow for anint and
// sign; sqrt gives Overflow for +inf but Domain for -inf. A NaN in either operand of sign outranks
// an infinity in the other. The values just outside asin's domain are 1 + 2^-63 and its negative,
// the nearest to +-1 that a 64-bit significand can hold.
const FunctionErrorCase function_errors[] = {
    {"sqrt(-1)", [] { sink = ms::sqrt(opaque(-1.0L)); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(-1e-4000)", [] { sink = ms::sqrt(opaque(-1e-4000L)); }, Builtin::Sqrt, FunctionStatus::Domain},
    // A negative Real denormal widens to a normal negative working value.
    {"sqrt(-1e-40f)", [] { sink = ms::sqrt(opaque(static_cast<Work>(-1e-40f))); }, Builtin::Sqrt,
     FunctionStatus::Domain},
    {"sqrt(-inf)", [] { sink = ms::sqrt(opaque(-INF)); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(+inf)", [] { sink = ms::sqrt(opaque(INF)); }, Builtin::Sqrt, FunctionStatus::Overflow},
    {"sqrt(NaN)", [] { sink = ms::sqrt(quiet_nan()); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(-NaN)", [] { sink = ms::sqrt(-quiet_nan()); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(signaling NaN)", [] { sink = ms::sqrt(signaling_nan()); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(unnormal)", [] { sink = ms::sqrt(unnormal()); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(pseudo-infinity)", [] { sink = ms::sqrt(pseudo_infinity()); }, Builtin::Sqrt, FunctionStatus::Domain},
    {"sqrt(pseudo-NaN)", [] { sink = ms::sqrt(pseudo_nan()); }, Builtin::Sqrt, FunctionStatus::Domain},

    {"sin(2^31)", [] { sink = ms::sin(opaque(0x1p31L)); }, Builtin::Sin, FunctionStatus::TotalLoss},
    {"sin(-2^31)", [] { sink = ms::sin(opaque(-0x1p31L)); }, Builtin::Sin, FunctionStatus::TotalLoss},
    {"sin(1e300)", [] { sink = ms::sin(opaque(1e300L)); }, Builtin::Sin, FunctionStatus::TotalLoss},
    {"sin(inf)", [] { sink = ms::sin(opaque(INF)); }, Builtin::Sin, FunctionStatus::TotalLoss},
    {"sin(-inf)", [] { sink = ms::sin(opaque(-INF)); }, Builtin::Sin, FunctionStatus::TotalLoss},
    {"sin(NaN)", [] { sink = ms::sin(quiet_nan()); }, Builtin::Sin, FunctionStatus::Domain},
    {"sin(unnormal)", [] { sink = ms::sin(unnormal()); }, Builtin::Sin, FunctionStatus::Domain},
    {"cos(2^31)", [] { sink = ms::cos(opaque(0x1p31L)); }, Builtin::Cos, FunctionStatus::TotalLoss},
    {"cos(-inf)", [] { sink = ms::cos(opaque(-INF)); }, Builtin::Cos, FunctionStatus::TotalLoss},
    {"cos(NaN)", [] { sink = ms::cos(quiet_nan()); }, Builtin::Cos, FunctionStatus::Domain},
    {"cos(-NaN)", [] { sink = ms::cos(-quiet_nan()); }, Builtin::Cos, FunctionStatus::Domain},

    {"asin(just above 1)", [] { sink = ms::asin(opaque(0x1.0000000000000002p0L)); }, Builtin::Asin,
     FunctionStatus::Domain},
    {"asin(just below -1)", [] { sink = ms::asin(opaque(-0x1.0000000000000002p0L)); }, Builtin::Asin,
     FunctionStatus::Domain},
    {"asin(2)", [] { sink = ms::asin(opaque(2.0L)); }, Builtin::Asin, FunctionStatus::Domain},
    {"asin(inf)", [] { sink = ms::asin(opaque(INF)); }, Builtin::Asin, FunctionStatus::Domain},
    {"asin(-inf)", [] { sink = ms::asin(opaque(-INF)); }, Builtin::Asin, FunctionStatus::Domain},
    {"asin(NaN)", [] { sink = ms::asin(quiet_nan()); }, Builtin::Asin, FunctionStatus::Domain},
    {"acos(just above 1)", [] { sink = ms::acos(opaque(0x1.0000000000000002p0L)); }, Builtin::Acos,
     FunctionStatus::Domain},
    // (1 - |x|)(1 + |x|) lies beyond the working range here: still DOMAIN.
    {"asin(1e2500)", [] { sink = ms::asin(opaque(1e2500L)); }, Builtin::Asin, FunctionStatus::Domain},
    {"acos(-1e4000)", [] { sink = ms::acos(opaque(-1e4000L)); }, Builtin::Acos, FunctionStatus::Domain},
    {"acos(inf)", [] { sink = ms::acos(opaque(INF)); }, Builtin::Acos, FunctionStatus::Domain},
    {"acos(-inf)", [] { sink = ms::acos(opaque(-INF)); }, Builtin::Acos, FunctionStatus::Domain},
    {"acos(NaN)", [] { sink = ms::acos(quiet_nan()); }, Builtin::Acos, FunctionStatus::Domain},

    {"anint(NaN)", [] { sink = ms::anint(quiet_nan()); }, Builtin::Anint, FunctionStatus::Domain},
    {"anint(pseudo-infinity)", [] { sink = ms::anint(pseudo_infinity()); }, Builtin::Anint, FunctionStatus::Domain},
    {"anint(inf)", [] { sink = ms::anint(opaque(INF)); }, Builtin::Anint, FunctionStatus::Overflow},
    {"anint(-inf)", [] { sink = ms::anint(opaque(-INF)); }, Builtin::Anint, FunctionStatus::Overflow},

    {"sign(NaN, 1)", [] { sink = ms::sign(quiet_nan(), opaque(1.0L)); }, Builtin::Sign, FunctionStatus::Domain},
    {"sign(1, NaN)", [] { sink = ms::sign(opaque(1.0L), quiet_nan()); }, Builtin::Sign, FunctionStatus::Domain},
    {"sign(inf, NaN)", [] { sink = ms::sign(opaque(INF), quiet_nan()); }, Builtin::Sign, FunctionStatus::Domain},
    {"sign(NaN, -inf)", [] { sink = ms::sign(quiet_nan(), opaque(-INF)); }, Builtin::Sign, FunctionStatus::Domain},
    {"sign(inf, 1)", [] { sink = ms::sign(opaque(INF), opaque(1.0L)); }, Builtin::Sign, FunctionStatus::Overflow},
    {"sign(1, -inf)", [] { sink = ms::sign(opaque(1.0L), opaque(-INF)); }, Builtin::Sign, FunctionStatus::Overflow},
    {"sign(-inf, -inf)", [] { sink = ms::sign(opaque(-INF), opaque(-INF)); }, Builtin::Sign, FunctionStatus::Overflow},
};

TEST(BuiltinErrors, EachErrorComesBackAsItsFault) {
    for (const FunctionErrorCase& c : function_errors) {
        SCOPED_TRACE(c.what);
        const std::optional<ms::Fault> fault = ms::catch_faults([&] { c.call(); });
        // The next line dereferences the optional, so an empty one has to stop here. ASSERT leaves
        // the whole test, so the table's later cases don't run after such a failure.
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(*fault, ms::Fault::math_function(c.function, c.status));
    }
}

// The partial-loss range from 2^27 up to just below 2^31 computes silently,
// and the value is returned in the working format.
TEST(BuiltinErrors, PartialLossOfPrecisionReturnsTheValue) {
    // Pairs a built-in with the C library function that serves as its reference.
    struct Case {
        Work (*function)(Work);
        long double (*library)(long double);
        Work x;
    };
    // The arguments include both ends of the range: 2^27, and 2^31 - 2^-33, the largest working
    // value below 2^31, since values from 2^30 up are spaced 2^-33 apart. The negative ends are
    // tried through cos only.
    const Case cases[] = {
        {ms::sin, sinl, 2000000000.0L}, {ms::cos, cosl, 150000000.0L},       {ms::sin, sinl, 0x1p27L},
        {ms::cos, cosl, -0x1p27L},      {ms::sin, sinl, 0x1p31L - 0x1p-33L}, {ms::cos, cosl, -(0x1p31L - 0x1p-33L)},
    };
    for (const Case& c : cases) {
        // The starting value keeps got defined for the comparison below even if the call faults
        // before assigning it.
        Work got = 0;
        const std::optional<ms::Fault> fault = ms::catch_faults([&] { got = c.function(opaque(c.x)); });
        // The label is only a double: 2^31 - 2^-33 rounds to 2^31 in it, so a trace showing 2^31
        // still means the argument just below.
        SCOPED_TRACE(static_cast<double>(c.x));
        EXPECT_FALSE(fault.has_value());
        const Work want = c.library(ms::host(c.x));
        using std::nextafter;
        // Accepts the library's value or its neighbour on either side. A NaN result fails, because
        // both comparisons are then false. The message prints doubles, so values that differ by
        // only a few working-format steps can look equal in it.
        EXPECT_TRUE(nextafter(want, -INF) <= got && got <= nextafter(want, INF))
            << static_cast<double>(got) << " against " << static_cast<double>(want);
    }
}

}  // namespace
