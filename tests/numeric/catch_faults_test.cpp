// catch_faults: a run-time error inside the body is handed back instead of
// being reported, and the program's floating-point environment is in force
// again afterwards. Faults are trapped only after establish_fp_environment, so
// these cases run in child processes.
#include "numeric/numeric.hpp"
#include "support/child.hpp"
#include "probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace ms = magstation;
using ms::testing::opaque;
using ms::testing::say;
using ms::testing::sink;
using ms::testing::stored_sink;
using ms::Fault;
using ms::Work;
using ms::testing::ChildResult;
using ms::testing::run_in_child;
using ms::testing::visible;

constexpr Work INF = std::numeric_limits<Work>::infinity();
// Full text expected on the child's error stream. The tests compare for equality, so a report
// printed for a caught fault would show up as extra text and fail them.
const char* const DIVIDE_BY_ZERO_REPORT = "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n";


void closing_handler() { say("[closed]"); }

// Used both inside a catch, where it comes back as "fp 3 -", and outside one as the last act of a
// child, where it must end the process with the report above and status 131.
void divide_by_zero() { sink = opaque(1.0L) / opaque(0.0L); }

// The x87 control word without its reserved bits (bit 6 always reads as 1).
std::uint16_t control_word() {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    // The mask drops bits 6, 7 and 13 to 15. A raw word of 0x1372, for example, becomes 0x1332,
    // the value the test expects.
    return static_cast<std::uint16_t>(cw & 0x1f3f);
}

// "none", or the fault's family, number and function.
std::string shown(const std::optional<Fault>& fault) {
    if (!fault) return "none";
    // A family that is neither of the two tested here is shown as "io", so a new family would need
    // a branch of its own.
    const char* family = fault->family == Fault::FloatingPoint  ? "fp"
                         : fault->family == Fault::MathFunction ? "math"
                                                                : "io";
    char text[64];
    // Floating-point and input/output faults carry a null function, which must not reach %s; "-"
    // takes its place.
    std::snprintf(text, sizeof text, "%s %d %s", family, fault->number,
                  fault->function != nullptr ? fault->function : "-");
    return text;
}

struct CaughtCase {
    const char* what;
    void (*body)();
    const char* out;  // "<", the body, ">" once it completes, then the fault as shown()
};

// The place of ">" shows when the fault was raised. "<math 1 sqrt" means the body was abandoned at
// the call, "<>fp 4 -" that it ran to its end first, and "<>none" that nothing was raised. The
// sine rows sit close together: 2^31 is 2147483648 and faults, while 2e9 completes.
const CaughtCase caught[] = {
    {"sqrt(-1)", [] { sink = ms::sqrt(opaque(-1.0L)); }, "<math 1 sqrt"},
    {"cos(inf)", [] { sink = ms::cos(opaque(INF)); }, "<math 5 cos"},
    {"sin(2^31)", [] { sink = ms::sin(opaque(0x1p31L)); }, "<math 5 sin"},
    {"anint(-inf)", [] { sink = ms::anint(opaque(-INF)); }, "<math 3 anint"},
    {"asin(2)", [] { sink = ms::asin(opaque(2.0L)); }, "<math 1 asin"},
    {"1 / 0", divide_by_zero, "<fp 3 -"},
    {"0 / 0", [] { sink = opaque(0.0L) / opaque(0.0L); }, "<fp 1 -"},
    {"overflow in the working format", [] { sink = opaque(std::numeric_limits<Work>::max()) * opaque(4.0L); },
     "<fp 4 -"},
    {"store of 1e40",
     [] {
         // 1e40 is beyond the float range, but the overflow can stay pending after the store.
         // Raising it on the next line keeps it inside the body, before ">" is printed; the
         // following case leaves that call out and gets "<>".
         stored_sink = ms::to_real(opaque(1e40L)).bits_value();
         ms::raise_pending_faults();
     },
     "<fp 4 -"},
    // A store's fault still pending when the body ends is raised before the
    // catch ends.
    {"store of 1e40 as the body's last operation", [] { stored_sink = ms::to_real(opaque(1e40L)).bits_value(); },
     "<>fp 4 -"},
    {"end of input", [] { ms::raise_io_error({6501, ": READ(", "CON"}); }, "<io 6501 -"},
    {"refused write", [] { ms::raise_io_error({6421, ": WRITE(", "CON"}); }, "<io 6421 -"},
    // Not errors: the body completes.
    {"partial loss", [] { sink = ms::sin(opaque(2e9L)); }, "<>none"},
    {"store of 1e-40", [] { stored_sink = ms::to_real(opaque(1e-40L)).bits_value(); }, "<>none"},
};

TEST(CatchFaults, HandsBackTheFaultWithoutAReportAndKeepsTheEnvironment) {
    for (const CaughtCase& c : caught) {
        SCOPED_TRACE(c.what);
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            // Registered before the catch, so that a caught fault which wrongly ran the exit
            // handlers would put "[closed]" too early in the output.
            ms::at_normal_exit(closing_handler);
            const std::optional<Fault> fault = ms::catch_faults([&] {
                say("<");
                c.body();
                say(">");
            });
            say(shown(fault));
            char text[16];
            // Read straight after the catch, before the final division, so the text shows the
            // control word the catch left behind.
            std::snprintf(text, sizeof text, " cw=%04x", control_word());
            say(text);
            divide_by_zero();  // still trapped and reported
        });
        // 0x1332 leaves invalid, divide by zero and overflow unmasked, with 64-bit precision and
        // rounding to nearest. "[closed]" comes last because the handler runs while the uncaught
        // division ends the child.
        EXPECT_EQ(r.out, std::string(c.out) + " cw=1332[closed]");
        // Only the report of the division after the catch.
        EXPECT_EQ(visible(r.err), visible(DIVIDE_BY_ZERO_REPORT));
        EXPECT_EQ(r.status, 131);
    }
}

TEST(CatchFaults, CatchesAgainAfterAFloatingPointFault) {
    // The fault signal must be deliverable again once a catch has abandoned
    // its handler.
    const ChildResult r = run_in_child([] {
        ms::establish_fp_environment();
        // Were the signal still blocked after the first catch, the second division would kill the
        // child instead of reaching a handler, hence the repetition.
        for (int i = 0; i < 3; ++i) say(shown(ms::catch_faults([] { divide_by_zero(); })) + ";");
        say(shown(ms::catch_faults([] {
                stored_sink = ms::to_real(opaque(-1e40L)).bits_value();
                ms::raise_pending_faults();
            })) +
            ";");
        divide_by_zero();
    });
    // When the child was killed, status holds the signal number, so this check comes before the
    // one for 131.
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.out, "fp 3 -;fp 3 -;fp 3 -;fp 4 -;");
    EXPECT_EQ(visible(r.err), visible(DIVIDE_BY_ZERO_REPORT));
    EXPECT_EQ(r.status, 131);
}

TEST(CatchFaults, NestedCatchesEachTakeTheirOwnFault) {
    const ChildResult r = run_in_child([] {
        ms::establish_fp_environment();
        // Both inner catches finish before the square root runs. The outer catch must then be the
        // active one again, or its fault would be reported or go to a catch that has already
        // ended.
        const std::optional<Fault> outer = ms::catch_faults([] {
            say("inner " + shown(ms::catch_faults([] { divide_by_zero(); })) + ";");
            say("inner " + shown(ms::catch_faults([] { sink = opaque(1.0L) + opaque(2.0L); })) + ";");
            sink = ms::sqrt(opaque(-2.0L));
            say("not reached");
        });
        say("outer " + shown(outer) + ";");
        divide_by_zero();
    });
    EXPECT_EQ(r.out, "inner fp 3 -;inner none;outer math 1 sqrt;");
    EXPECT_EQ(visible(r.err), visible(DIVIDE_BY_ZERO_REPORT));
    EXPECT_EQ(r.status, 131);
}

TEST(CatchFaults, DescribeGivesTheCodeAndTextOnOneLine) {
    struct Case {
        Fault fault;
        std::string expected;
    };
    // The number is an offset within its family: 1 from a function gives M6201, and 3 from the
    // arithmetic gives M6103. Input/output numbers are used whole with an F, so F6104 and M6104
    // are different errors.
    const Case cases[] = {
        {{Fault::MathFunction, 1, "sqrt"}, "M6201 sqrt: DOMAIN error"},
        {{Fault::MathFunction, 2, "asin"}, "M6202 asin: SING error"},
        {{Fault::MathFunction, 3, "anint"}, "M6203 anint: OVERFLOW error"},
        {{Fault::MathFunction, 5, "cos"}, "M6205 cos: TLOSS error"},
        {{Fault::FloatingPoint, 1, nullptr}, "M6101 floating-point error: invalid"},
        {{Fault::FloatingPoint, 3, nullptr}, "M6103 floating-point error: divide by 0"},
        {{Fault::FloatingPoint, 4, nullptr}, "M6104 floating-point error: overflow"},
        {{Fault::FloatingPoint, 12, nullptr}, "M6112 floating-point error: explicitly generated"},
        {{Fault::InputOutput, 6501, nullptr}, std::string("F6501 ") + ms::io_message(6501)},
        {{Fault::InputOutput, 6104, nullptr}, std::string("F6104 ") + ms::io_message(6104)},
    };
    for (const Case& c : cases) {
        // The buffer belongs to the loop body because the text returned by describe is compared
        // before the buffer goes out of scope.
        char buffer[64];
        EXPECT_EQ(ms::describe(c.fault, buffer), c.expected);
    }
}

}  // namespace
