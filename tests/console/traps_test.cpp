// The floating-point environment of the program: which operations and stores
// are faults (each ends the child with its report, and nothing after the
// faulting operation runs), which are silent (underflow, inexact, denormal
// operands, intermediates beyond the Real range), rounding on store, and the
// environment around the built-in functions.
#include "console/exit.hpp"
#include "console/traps.hpp"
#include "numeric/builtins.hpp"
#include "support/child.hpp"
#include "support/probe.hpp"
#include "support/work.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace ms = magstation;
using ms::Real;
using ms::Work;
using ms::testing::ChildResult;
using ms::testing::opaque;
using ms::testing::run_in_child;
using ms::testing::say;
using ms::testing::sink;
using ms::testing::stored_sink;
using ms::testing::visible;

constexpr Work INF = std::numeric_limits<Work>::infinity();
constexpr Work DENORM_MIN = std::numeric_limits<Work>::denorm_min();
// Twice this value overflows the arithmetic itself, while storing it unchanged overflows only on
// the way into a Real. The fault table uses it for both.
constexpr Work LDBL_LARGEST = std::numeric_limits<Work>::max();
// Half an ulp above the largest Real: rounds to even, that is up, beyond it.
constexpr Work REAL_MIDPOINT = static_cast<Work>(FLT_MAX) + 0x1p103L;

// A Real whose value the optimizer cannot see.
Real opaque_real(float x) {
    // Reading through a volatile keeps the compiler from working out results in advance. A folded
    // operation would never reach the processor, and so could not trap.
    volatile float hidden = x;
    return Real(hidden);
}

// A store into a Real, its fault raised before the caller goes on.
void store(Work value) {
    stored_sink = ms::to_real(value).stored();
    // The x87 only records an unmasked exception when the store happens and delivers it at the
    // next waiting floating-point instruction. Without this call the child could go on to print
    // "after" before the fault arrived.
    ms::raise_pending_faults();
}

void closing_handler() { say("[closed]"); }

// The x87 control word without its reserved bits (bit 6 always reads as 1).
std::uint16_t control_word() {
    std::uint16_t cw;
    // The no-wait form of the instruction doesn't check for pending exceptions, so reading the
    // control word doesn't itself set off a fault.
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return static_cast<std::uint16_t>(cw & 0x1f3f);
}

TEST(Environment, EstablishedControlWord) {
    const ChildResult r = run_in_child([] {
        ms::establish_fp_environment();
        char text[16];
        std::snprintf(text, sizeof text, "%04x", control_word());
        say(text);
    });
    EXPECT_EQ(r.status, 0);
    // In 0x1332 the low bits 0x32 mask denormal operand, underflow and inexact, and leave invalid,
    // divide by zero and overflow unmasked, which is the split between the fault and silent tables
    // below. Bits 8 and 9 select the 64-bit significand, and the clear bits 10 and 11 select
    // rounding to nearest even.
    EXPECT_EQ(r.out, "1332");
}

// ---------------------------------------------------------------- faults

struct FaultCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything and must build
    // their operands inside.
    void (*operation)();
    int index;
    const char* text;
};

// Operands pass through opaque and results go to a sink, so that the operation really runs in the
// child, after the environment is set up. Signed zeros and infinities are included because the
// sign must not change which fault is reported.
const FaultCase faults[] = {
    {"0 / 0", [] { sink = opaque(0.0L) / opaque(0.0L); }, 1, "invalid"},
    {"inf - inf", [] { sink = opaque(INF) - opaque(INF); }, 1, "invalid"},
    {"0 * inf", [] { sink = opaque(0.0L) * opaque(-INF); }, 1, "invalid"},
    {"inf / inf", [] { sink = opaque(INF) / opaque(INF); }, 1, "invalid"},
    {"signaling NaN + 1", [] { sink = opaque(std::numeric_limits<Work>::signaling_NaN()) + opaque(1.0L); }, 1,
     "invalid"},
    {"1 / 0", [] { sink = opaque(1.0L) / opaque(0.0L); }, 3, "divide by 0"},
    {"-1 / -0", [] { sink = opaque(-1.0L) / opaque(-0.0L); }, 3, "divide by 0"},
    {"denormal / 0", [] { sink = opaque(DENORM_MIN) / opaque(0.0L); }, 3, "divide by 0"},
    {"largest * 2", [] { sink = opaque(LDBL_LARGEST) * opaque(2.0L); }, 4, "overflow"},
    // A store's fault is raised by the next floating-point instruction, or
    // by raise_pending_faults where the program's routines synchronise.
    {"store of 1e40", [] { store(opaque(1e40L)); }, 4, "overflow"},
    {"store of -1e40", [] { store(opaque(-1e40L)); }, 4, "overflow"},
    {"store of the largest working value", [] { store(opaque(LDBL_LARGEST)); }, 4, "overflow"},
    {"store rounding up past the largest Real", [] { store(opaque(REAL_MIDPOINT)); }, 4, "overflow"},
    // Arithmetic on Reals is done in the working format, and traps there,
    // even where the stored result would come out the same in single
    // precision.
    {"store of a product of Reals beyond the range",
     [] {
         // The product, about 1e40, fits the working format easily but exceeds the largest Real,
         // about 3.4e38. The multiplication is therefore legal and the store is what overflows.
         const Real a = opaque_real(1e20f);
         store(a * a);
     },
     4, "overflow"},
    {"store of a quotient of Reals by zero",
     [] {
         // The division faults before there is a value to store, so the report is "divide by 0"
         // and not the overflow of a store.
         const Real a = opaque_real(1.0f), b = opaque_real(0.0f);
         store(a / b);
     },
     3, "divide by 0"},
    {"store of zero Reals divided",
     [] {
         // Zero over zero is an invalid operation, index 1, although the divisor is zero as in the
         // row above.
         const Real a = opaque_real(0.0f);
         store(a / a);
     },
     1, "invalid"},
    {"store overflow raised by the next operation",
     [] {
         // Deliberately without raise_pending_faults. Adding 1 and 2 can't overflow, so the fault
         // reported at that addition must be the one the store left pending.
         stored_sink = ms::to_real(opaque(1e40L)).stored();
         sink = opaque(1.0L) + opaque(2.0L);
     },
     4, "overflow"},
};

TEST(Environment, TrappedFaultsEndTheProgramAtOnceWithTheirReport) {
    for (const FaultCase& c : faults) {
        SCOPED_TRACE(c.what);
        const ChildResult r = run_in_child([&] {
            // Comes first in the child, since the operation has to run with the faults unmasked.
            ms::establish_fp_environment();
            ms::at_normal_exit(closing_handler);
            say("before");
            c.operation();
            say("after");
        });
        char code[8];
        std::snprintf(code, sizeof code, "M61%02d", c.index);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
        // An overflow, index 4, is expected as code M6104 with status 132.
        EXPECT_EQ(r.status, 128 + c.index);
        EXPECT_EQ(visible(r.err), visible(std::string("\r\nrun-time error ") + code +
                                          ": MATH\r\n- floating-point error: " + c.text + "\r\n"));
        // Nothing after the faulting operation runs; the exit handlers do.
        EXPECT_EQ(r.out, "before[closed]");
    }
}

// Spells out the whole report as a literal, independent of the code that composes it in the test
// above, and runs with no exit handler registered.
TEST(Environment, DivisionByZeroReportBytes) {
    const ChildResult r = run_in_child([] {
        ms::establish_fp_environment();
        sink = opaque(1.0L) / opaque(0.0L);
    });
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(visible(r.err), visible("\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n"));
}

// ---------------------------------------------------------------- silent conditions

struct SilentCase {
    const char* what;
    // Runs in the child under the trapping environment and returns whether the result was right,
    // so a row fails on a wrong value as well as on a fault.
    bool (*holds)();
};

const SilentCase silent[] = {
    {"underflow to a denormal", [] { return magstation::is_denormal(opaque(0x1p-16382L) * opaque(0.5L)); }},
    {"underflow to zero", [] { return opaque(0x1p-16382L) * opaque(0x1p-16382L) == 0.0L; }},
    {"denormal operands", [] { return opaque(DENORM_MIN) * opaque(2.0L) + opaque(1.0L) == 1.0L; }},
    {"inexact result", [] { return opaque(1.0L) / opaque(3.0L) != 0.0L; }},
    {"arithmetic on infinities",
     [] { return opaque(INF) + opaque(1.0L) == INF && opaque(1.0L) / opaque(-INF) == 0.0L; }},
    {"a quiet NaN propagates",
     [] {
         // Only a NaN differs from itself. The signaling NaN in the fault table traps in the same
         // addition; the quiet one must pass through.
         const Work n = opaque(std::numeric_limits<Work>::quiet_NaN()) + opaque(1.0L);
         return n != n;
     }},
    {"full 64-bit significand, ties to even",
     [] {
         // Next to 1 the working format steps by 2^-63, so adding 2^-63 shows and adding 2^-64 is
         // a tie. The tie goes to the even neighbour: down to 1 from 1, but up to 1 + 2^-62 from 1
         // + 2^-63, whose last bit is odd.
         return opaque(1.0L) + opaque(0x1p-63L) != 1.0L && opaque(1.0L) + opaque(0x1p-64L) == 1.0L &&
                opaque(1.0L + 0x1p-63L) + opaque(0x1p-64L) == 1.0L + 0x1p-62L;
     }},
    // An intermediate beyond the Real range is legal until it is stored.
    {"intermediate of 1e40",
     [] {
         const Real a = opaque_real(1e20f);
         // A Real has 24 significant bits and its square at most 48, so the product is exact in
         // the 64-bit significand and dividing by `a` gives back exactly `a`. Only this final
         // value is narrowed, so no overflow may be reported.
         const float stored = ms::to_real(a * a / a).stored();
         ms::raise_pending_faults();
         return stored == a.stored() && a * a > FLT_MAX;
     }},
    {"1e40 into a built-in",
     [] {
         const Real a = opaque_real(1e20f);
         // The argument has to reach sqrt in the working format; narrowed to a Real on the way,
         // 1e40 would overflow.
         return ms::sqrt(a * a) == static_cast<Work>(a);
     }},
};

TEST(Environment, UnderflowInexactDenormalsAndWideIntermediatesAreSilent) {
    for (const SilentCase& c : silent) {
        SCOPED_TRACE(c.what);
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            // The two texts separate a wrong result from a fault: after a fault neither appears
            // and the status is not 0.
            say(c.holds() ? "held" : "wrong value");
        });
        EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(visible(r.err), "");
        EXPECT_EQ(r.out, "held");
    }
}

// ---------------------------------------------------------------- stores

struct StoreCase {
    const char* what;
    Work value;
    float expected;  // bit for bit
};

TEST(Environment, StoresRoundToNearestEvenAndUnderflowSilently) {
    // Reals near zero are multiples of 2^-149. Half of that ties between 0 and 1 units and goes to
    // 0; one and a half ties between 1 and 2 and goes to 2, that is 2^-148. Near 1 the step is
    // 2^-23, so 1 + 3 * 2^-24 ties upwards to 1 + 2^-22. Subtracting 2^64 from REAL_MIDPOINT moves
    // it down by one working-format step, just enough to round back to FLT_MAX.
    const StoreCase cases[] = {
        {"1e-40, a Real denormal", 1e-40L, 1e-40f},
        {"-1e-40", -1e-40L, -1e-40f},
        {"half the smallest Real denormal, a tie", 0x1p-150L, 0.0f},
        {"just above that half", 0x1.0000000000000002p-150L, 0x1p-149f},
        {"three halves of the smallest, a tie to even", 0x1.8p-149L, 0x1p-148f},
        {"1e-50", 1e-50L, 0.0f},
        {"-1e-50", -1e-50L, -0.0f},
        {"a working-format denormal", DENORM_MIN, 0.0f},
        {"1 + 2^-24, a tie", 1.0L + 0x1p-24L, 1.0f},
        {"1 + 3 * 2^-24, a tie to even", 1.0L + 0x3p-24L, 1.0f + 0x1p-22f},
        {"the largest Real", FLT_MAX, FLT_MAX},
        {"just below the midpoint above it", REAL_MIDPOINT - 0x1p64L, FLT_MAX},
        {"the same, negative", -(REAL_MIDPOINT - 0x1p64L), -FLT_MAX},
    };
    // The denormal rows mean something only if the build keeps 1e-40f as a denormal instead of
    // flushing it to zero.
    ASSERT_EQ(std::fpclassify(1e-40f), FP_SUBNORMAL);
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            const float stored = ms::to_real(opaque(c.value)).stored();
            // Brings out any fault the store left pending, so a row that wrongly overflows fails
            // by its status and error text.
            ms::raise_pending_faults();
            // Sends the four raw bytes, since printing the number as text could lose its low bits.
            say(std::string_view(reinterpret_cast<const char*>(&stored), sizeof stored));
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(visible(r.err), "");
        // Stops before the memcpy, which would read past the end of the output if the child had
        // ended early.
        ASSERT_EQ(r.out.size(), sizeof(float));
        float got;
        std::memcpy(&got, r.out.data(), sizeof got);
        // Comparing with == would accept 0.0f for -0.0f; the bytes also check that a negative
        // value that underflows keeps its sign.
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0) << got << " instead of " << c.expected;
    }
}

// ---------------------------------------------------------------- around the built-ins

struct CallCase {
    const char* name;
    void (*call)();
};

// Arguments that make each function's own operations inexact.
const CallCase calls[] = {
    {"anint", [] { sink = ms::anint(opaque(0.3L)); }}, {"sign", [] { sink = ms::sign(opaque(0.3L), opaque(-2.0L)); }},
    {"sin", [] { sink = ms::sin(opaque(1.0L)); }},     {"sin, partial loss", [] { sink = ms::sin(opaque(2e9L)); }},
    {"cos", [] { sink = ms::cos(opaque(1.0L)); }},     {"asin", [] { sink = ms::asin(opaque(0.3L)); }},
    {"acos", [] { sink = ms::acos(opaque(-0.3L)); }},  {"sqrt", [] { sink = ms::sqrt(opaque(2.0L)); }},
};

// Reading the control word shows that the call left it at its established value, and the division
// afterwards shows that faults still trap. Each child therefore ends with 131, which is 128 plus
// index 3, even though the built-in itself succeeded.
TEST(Environment, BuiltinsLeaveTheCallersControlWordInForce) {
    for (const CallCase& c : calls) {
        SCOPED_TRACE(c.name);
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            c.call();
            char text[16];
            std::snprintf(text, sizeof text, "%04x", control_word());
            say(text);
            sink = opaque(1.0L) / opaque(0.0L);  // still trapped
        });
        EXPECT_EQ(r.out, "1332");
        EXPECT_EQ(r.status, 131);
    }
}

}  // namespace
