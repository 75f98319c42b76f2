// The run-time error reports: for every family the exact bytes on standard
// error, the exit status, and whether the exit handlers run. Each case runs in
// a child process, since every report ends the process.
#include "numeric/numeric.hpp"
#include "support/child.hpp"
#include "probe.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace ms = magstation;
using ms::testing::opaque;
using ms::testing::say;
using ms::testing::sink;
using ms::testing::stored_sink;
using ms::Work;
using ms::testing::ChildResult;
using ms::testing::run_in_child;
using ms::testing::visible;

constexpr Work INF = std::numeric_limits<Work>::infinity();


// A working-format value from its sign, 15-bit exponent and 64-bit
// significand, for encodings no literal gives (unnormals, pseudo-infinities).
Work encoded(bool negative, unsigned exponent, std::uint64_t significand) {
    // The x87 extended format takes ten bytes: the significand in bytes 0 to 7, low byte first,
    // then the sign and exponent in bytes 8 and 9. Whatever else the object holds is padding and
    // stays zero.
    unsigned char bytes[sizeof(Work)] = {};
    std::memcpy(bytes, &significand, 8);
    // The sign is the top bit of the 16-bit word above the 15-bit exponent: a negative value with
    // exponent 0x7fff gives 0xffff.
    const unsigned top = exponent | (negative ? 0x8000u : 0u);
    bytes[8] = static_cast<unsigned char>(top & 0xff);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    Work x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

// Each of these helpers passes its value through opaque before a test hands it to the function
// under test.
Work quiet_nan() { return opaque(std::numeric_limits<Work>::quiet_NaN()); }
Work signaling_nan() { return opaque(std::numeric_limits<Work>::signaling_NaN()); }
// Exponent 0x3fff stands for 2^0, and the significand has just the bit below the integer bit set.
// The x87 treats a nonzero exponent with a clear integer bit as an invalid operand, not as the
// number 0.5.
Work unnormal() { return opaque(encoded(false, 0x3fff, 0x4000000000000000ull)); }  // integer bit clear
// The exponent is all ones as in an infinity, but a real infinity has its integer bit set. The
// cases below therefore expect DOMAIN here, where sqrt and anint of a true infinity give OVERFLOW.
Work pseudo_infinity() { return opaque(encoded(false, 0x7fff, 0)); }
// Negative, with a nonzero fraction under an all-ones exponent and the integer bit clear: neither
// a proper NaN nor an infinity.
Work pseudo_nan() { return opaque(encoded(true, 0x7fff, 0x0000000000000001ull)); }

// Writes "[closed]" on standard output when it runs, as close_console does.
void closing_handler() { say("[closed]"); }

// Compares the whole outcome of one child. The checks are EXPECTs, so a wrong exit status still
// lets the differing output be shown. Leaving out the last argument is a claim too: standard
// output must then be empty. Both sides go through visible, so expected and actual bytes are
// compared in the same rendering.
void expect_report(const ChildResult& r, std::string_view err, int status, std::string_view out = {}) {
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(visible(r.err), visible(err));
    EXPECT_EQ(visible(r.out), visible(out));
}

// ---------------------------------------------------------------- math-function errors

struct FunctionErrorCase {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*call)();
    const char* function;
    // The error status named in the report, not the exit status of the process, which is 1 for
    // each of these cases.
    int status;
};

// The cases pin down which error wins where several could apply. A NaN beats an infinity:
// sign(inf, NaN) is DOMAIN, while sign(inf, 1) is OVERFLOW. An infinite argument is TLOSS for sin
// and cos, DOMAIN for asin and acos, and OVERFLOW for anint and for sqrt when positive. The bounds
// are tested at their edges: 2^31 itself is already TLOSS, and the first working value above 1 is
// already DOMAIN for asin.
const FunctionErrorCase function_errors[] = {
    {"sqrt(-1)", [] { sink = ms::sqrt(opaque(-1.0L)); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(-1e-4000)", [] { sink = ms::sqrt(opaque(-1e-4000L)); }, "sqrt", ms::STATUS_DOMAIN},
    // A negative Real denormal widens to a normal negative working value.
    {"sqrt(-1e-40f)", [] { sink = ms::sqrt(opaque(static_cast<Work>(-1e-40f))); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(-inf)", [] { sink = ms::sqrt(opaque(-INF)); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(+inf)", [] { sink = ms::sqrt(opaque(INF)); }, "sqrt", ms::STATUS_OVERFLOW},
    {"sqrt(NaN)", [] { sink = ms::sqrt(quiet_nan()); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(-NaN)", [] { sink = ms::sqrt(-quiet_nan()); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(signaling NaN)", [] { sink = ms::sqrt(signaling_nan()); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(unnormal)", [] { sink = ms::sqrt(unnormal()); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(pseudo-infinity)", [] { sink = ms::sqrt(pseudo_infinity()); }, "sqrt", ms::STATUS_DOMAIN},
    {"sqrt(pseudo-NaN)", [] { sink = ms::sqrt(pseudo_nan()); }, "sqrt", ms::STATUS_DOMAIN},

    {"sin(2^31)", [] { sink = ms::sin(opaque(0x1p31L)); }, "sin", ms::STATUS_TLOSS},
    {"sin(-2^31)", [] { sink = ms::sin(opaque(-0x1p31L)); }, "sin", ms::STATUS_TLOSS},
    {"sin(1e300)", [] { sink = ms::sin(opaque(1e300L)); }, "sin", ms::STATUS_TLOSS},
    {"sin(inf)", [] { sink = ms::sin(opaque(INF)); }, "sin", ms::STATUS_TLOSS},
    {"sin(-inf)", [] { sink = ms::sin(opaque(-INF)); }, "sin", ms::STATUS_TLOSS},
    {"sin(NaN)", [] { sink = ms::sin(quiet_nan()); }, "sin", ms::STATUS_DOMAIN},
    {"sin(unnormal)", [] { sink = ms::sin(unnormal()); }, "sin", ms::STATUS_DOMAIN},
    {"cos(2^31)", [] { sink = ms::cos(opaque(0x1p31L)); }, "cos", ms::STATUS_TLOSS},
    {"cos(-inf)", [] { sink = ms::cos(opaque(-INF)); }, "cos", ms::STATUS_TLOSS},
    {"cos(NaN)", [] { sink = ms::cos(quiet_nan()); }, "cos", ms::STATUS_DOMAIN},
    {"cos(-NaN)", [] { sink = ms::cos(-quiet_nan()); }, "cos", ms::STATUS_DOMAIN},

    {"asin(just above 1)", [] { sink = ms::asin(opaque(0x1.0000000000000002p0L)); }, "asin", ms::STATUS_DOMAIN},
    {"asin(just below -1)", [] { sink = ms::asin(opaque(-0x1.0000000000000002p0L)); }, "asin", ms::STATUS_DOMAIN},
    {"asin(2)", [] { sink = ms::asin(opaque(2.0L)); }, "asin", ms::STATUS_DOMAIN},
    {"asin(inf)", [] { sink = ms::asin(opaque(INF)); }, "asin", ms::STATUS_DOMAIN},
    {"asin(-inf)", [] { sink = ms::asin(opaque(-INF)); }, "asin", ms::STATUS_DOMAIN},
    {"asin(NaN)", [] { sink = ms::asin(quiet_nan()); }, "asin", ms::STATUS_DOMAIN},
    {"acos(just above 1)", [] { sink = ms::acos(opaque(0x1.0000000000000002p0L)); }, "acos", ms::STATUS_DOMAIN},
    // (1 - |x|)(1 + |x|) lies beyond the working range here: still DOMAIN.
    {"asin(1e2500)", [] { sink = ms::asin(opaque(1e2500L)); }, "asin", ms::STATUS_DOMAIN},
    {"acos(-1e4000)", [] { sink = ms::acos(opaque(-1e4000L)); }, "acos", ms::STATUS_DOMAIN},
    {"acos(inf)", [] { sink = ms::acos(opaque(INF)); }, "acos", ms::STATUS_DOMAIN},
    {"acos(-inf)", [] { sink = ms::acos(opaque(-INF)); }, "acos", ms::STATUS_DOMAIN},
    {"acos(NaN)", [] { sink = ms::acos(quiet_nan()); }, "acos", ms::STATUS_DOMAIN},

    {"anint(NaN)", [] { sink = ms::anint(quiet_nan()); }, "anint", ms::STATUS_DOMAIN},
    {"anint(pseudo-infinity)", [] { sink = ms::anint(pseudo_infinity()); }, "anint", ms::STATUS_DOMAIN},
    {"anint(inf)", [] { sink = ms::anint(opaque(INF)); }, "anint", ms::STATUS_OVERFLOW},
    {"anint(-inf)", [] { sink = ms::anint(opaque(-INF)); }, "anint", ms::STATUS_OVERFLOW},

    {"sign(NaN, 1)", [] { sink = ms::sign(quiet_nan(), opaque(1.0L)); }, "sign", ms::STATUS_DOMAIN},
    {"sign(1, NaN)", [] { sink = ms::sign(opaque(1.0L), quiet_nan()); }, "sign", ms::STATUS_DOMAIN},
    {"sign(inf, NaN)", [] { sink = ms::sign(opaque(INF), quiet_nan()); }, "sign", ms::STATUS_DOMAIN},
    {"sign(NaN, -inf)", [] { sink = ms::sign(quiet_nan(), opaque(-INF)); }, "sign", ms::STATUS_DOMAIN},
    {"sign(inf, 1)", [] { sink = ms::sign(opaque(INF), opaque(1.0L)); }, "sign", ms::STATUS_OVERFLOW},
    {"sign(1, -inf)", [] { sink = ms::sign(opaque(1.0L), opaque(-INF)); }, "sign", ms::STATUS_OVERFLOW},
    {"sign(-inf, -inf)", [] { sink = ms::sign(opaque(-INF), opaque(-INF)); }, "sign", ms::STATUS_OVERFLOW},
};

// Builds the expected report from the status: STATUS_DOMAIN with "sqrt" gives code M6201 and the
// line "- sqrt: DOMAIN error". Any status other than the three named ones is worded as TLOSS, so
// callers should pass just the four statuses that end the program.
std::string function_report(const char* function, int status) {
    const char* text = status == ms::STATUS_DOMAIN     ? ": DOMAIN error"
                       : status == ms::STATUS_SING     ? ": SING error"
                       : status == ms::STATUS_OVERFLOW ? ": OVERFLOW error"
                                                       : ": TLOSS error";
    // Adding the status to '0' yields one character, so this holds only for statuses 0 to 9.
    return std::string("\r\nrun-time error M620") + static_cast<char>('0' + status) + ": MATH\r\n- " + function + text +
           "\r\n";
}

// The call has to end the child by itself. If it came back, "returned" would appear on standard
// output and the comparison with "[closed]" would fail. The "[closed]" in turn shows that this
// error leaves through the path that runs the exit handlers.
TEST(MathFunctionReport, EachErrorEndsTheProgramWithItsReportAndStatus1) {
    for (const FunctionErrorCase& c : function_errors) {
        SCOPED_TRACE(c.what);
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            ms::at_normal_exit(closing_handler);
            c.call();
            say("returned");
        });
        expect_report(r, function_report(c.function, c.status), 1, "[closed]");
    }
}

// The reports are spelled out here instead of being built by function_report, so a mistake in that
// helper cannot hide the same mistake in the program. No exit handler is registered, hence the
// empty standard output.
TEST(MathFunctionReport, ExactBytesOfTheDomainAndTlossReports) {
    struct Case {
        void (*call)();
        const char* err;
    };
    const Case cases[] = {
        {[] { sink = ms::sqrt(opaque(-1.0L)); }, "\r\nrun-time error M6201: MATH\r\n- sqrt: DOMAIN error\r\n"},
        {[] { sink = ms::sin(opaque(2147483648.0L)); }, "\r\nrun-time error M6205: MATH\r\n- sin: TLOSS error\r\n"},
        {[] { sink = ms::cos(opaque(-2147483648.0L)); }, "\r\nrun-time error M6205: MATH\r\n- cos: TLOSS error\r\n"},
        {[] { sink = ms::anint(opaque(INF)); }, "\r\nrun-time error M6203: MATH\r\n- anint: OVERFLOW error\r\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            c.call();
        });
        expect_report(r, c.err, 1);
    }
}

// Calls the reporter without going through a math function. This is how SING gets covered, since
// no case in function_errors leads to it.
TEST(MathFunctionReport, ReportedDirectlyWithEveryEndingStatus) {
    for (int status : {ms::STATUS_DOMAIN, ms::STATUS_SING, ms::STATUS_OVERFLOW, ms::STATUS_TLOSS}) {
        const ChildResult r = run_in_child([&] {
            ms::at_normal_exit(closing_handler);
            ms::report_function_error(status, "acos");
            say("returned");
        });
        SCOPED_TRACE(status);
        expect_report(r, function_report("acos", status), 1, "[closed]");
    }
}

// These two statuses must come back to the caller: nothing on standard error, "went on" printed,
// and exit status 0 once the child's body has finished.
TEST(MathFunctionReport, UnderflowAndPartialLossAreSilentAndReturn) {
    for (int status : {ms::STATUS_UNDERFLOW, ms::STATUS_PLOSS}) {
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            ms::report_function_error(status, "sin");
            say("went on");
        });
        SCOPED_TRACE(status);
        expect_report(r, "", 0, "went on");
    }
}

// The partial-loss range from 2^27 up to just below 2^31 computes silently,
// in the program's environment; the value is returned in the working format.
TEST(MathFunctionReport, PartialLossOfPrecisionReturnsTheValue) {
    struct Case {
        Work (*function)(Work);
        // The C library's function for the same operation, used as the reference value.
        long double (*library)(long double);
        Work x;
    };
    // The arguments reach both ends of the range. Working values just below 2^31 are 2^-33 apart
    // (2^30 divided by 2^63), so 0x1p31L - 0x1p-33L is the last one before TLOSS sets in. The
    // other end, 2^27, is 134217728, and 150000000 lies a little above it.
    const Case cases[] = {
        {ms::sin, sinl, 2000000000.0L}, {ms::cos, cosl, 150000000.0L},       {ms::sin, sinl, 0x1p27L},
        {ms::cos, cosl, -0x1p27L},      {ms::sin, sinl, 0x1p31L - 0x1p-33L}, {ms::cos, cosl, -(0x1p31L - 0x1p-33L)},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            const Work result = c.function(opaque(c.x));
            // Sends the raw ten bytes of the value to the parent, so no digit is lost in a
            // conversion to text. The rest of the object is padding with no defined content and is
            // left out.
            say(std::string_view(reinterpret_cast<const char*>(&result), 10));
        });
        SCOPED_TRACE(static_cast<double>(c.x));
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(visible(r.err), "");
        // An ASSERT, because the memcpy below reads ten bytes from the string; with a shorter
        // output the test stops here.
        ASSERT_EQ(r.out.size(), 10u);
        Work got = 0;
        std::memcpy(&got, r.out.data(), 10);
        const Work want = c.library(c.x);
        // Accepts the reference value and its nearest neighbour on either side, so the two
        // implementations may differ by one step in the last place.
        EXPECT_TRUE(std::nextafter(want, -INF) <= got && got <= std::nextafter(want, INF))
            << static_cast<double>(got) << " against " << static_cast<double>(want);
    }
}

// ---------------------------------------------------------------- floating-point errors

struct FpTextCase {
    // Gives the last two digits of the code and also the exit status, which is 128 plus this
    // index.
    int index;
    const char* text;
};

TEST(FloatingPointReport, EveryFaultIndexHasItsCodeTextAndStatus) {
    const FpTextCase cases[] = {
        {1, "invalid"},          {2, "denormal"},        {3, "divide by 0"},         {4, "overflow"},
        {5, "underflow"},        {6, "inexact"},         {7, "unemulated"},          {8, "square root"},
        {9, ""},  // no text: the frame ends with the line end alone
        {10, "stack overflow"},  {11, "stack underflow"}, {12, "explicitly generated"},
    };
    // Index 4, for example, must give code M6104, the text "overflow" and exit status 132. No
    // marker is printed after the call, since a child that returned would end with status 0 and
    // fail the status check.
    for (const FpTextCase& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::at_normal_exit(closing_handler);
            ms::report_fp_fault(c.index);
        });
        char code[8];
        std::snprintf(code, sizeof code, "M61%02d", c.index);
        SCOPED_TRACE(code);
        const std::string err =
            std::string("\r\nrun-time error ") + code + ": MATH\r\n- floating-point error: " + c.text + "\r\n";
        expect_report(r, err, 128 + c.index, "[closed]");
    }
}

// Writes out the bytes for the fault without a text: the space after the colon stays, and the line
// end follows it directly. The status is 128 + 9 = 137.
TEST(FloatingPointReport, IndexNineEndsWithTheLineEndAlone) {
    const ChildResult r = run_in_child([] { ms::report_fp_fault(9); });
    expect_report(r, "\r\nrun-time error M6109: MATH\r\n- floating-point error: \r\n", 137);
}

// ---------------------------------------------------------------- fatal errors

TEST(FatalReport, CodesTextsAndWhichExitPathRuns) {
    struct Case {
        int message;
        const char* err;
        // Whether the message leaves through the normal exit, which runs the registered handlers,
        // or through one that skips them. The exit status is 255 either way, so only the handler's
        // output tells the two apart.
        bool handlers_run;
    };
    // Of these messages, just the integer divide by 0 runs the handlers. For number 5 the report
    // breaks off after the banner and its space, with neither a code nor a line end.
    const Case cases[] = {
        {0, "\r\nrun-time error R6000\r\n- stack overflow\r\n", false},
        {2, "\r\nrun-time error R6002\r\n- floating point not loaded\r\n", false},
        {3, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n", true},
        {9, "\r\nrun-time error R6009\r\n- not enough space for environment\r\n", false},
        {5, "\r\nrun-time error ", false},  // not in the catalogue: the banner alone
    };
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::at_normal_exit(closing_handler);
            ms::fatal_error(c.message);
        });
        SCOPED_TRACE(c.message);
        expect_report(r, c.err, 255, c.handlers_run ? "[closed]" : "");
    }
}

// The processor's integer divide fault; the sanitizer must not catch it first.
[[gnu::no_sanitize("integer-divide-by-zero", "signed-integer-overflow")]] void divide(int numerator, int divisor) {
    // The volatile operands keep the compiler from working out the quotient or dropping the
    // division, so the divide instruction really runs and the processor raises its fault.
    volatile int n = numerator, d = divisor;
    volatile int quotient = n / d;
    (void)quotient;
}

// Here the report comes from a real fault and not from a call to fatal_error, yet the text, the
// status and the handler run must match those of message 3 in the test above.
TEST(FatalReport, IntegerDivideFaultTakesTheNormalExitPath) {
    struct Case {
        const char* what;
        int numerator, divisor;
    };
    // INT_MIN / -1 would be 2147483648, one more than an int can hold. The x86 divide instruction
    // raises the same fault for that as for a zero divisor, so both cases expect the same report.
    const Case cases[] = {{"7 / 0", 7, 0}, {"INT_MIN / -1", INT_MIN, -1}};
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::establish_fp_environment();
            ms::at_normal_exit(closing_handler);
            say("before");
            divide(c.numerator, c.divisor);
            say("after");
        });
        SCOPED_TRACE(c.what);
        // "before" must survive the fault and come ahead of the handler's output, and "after" must
        // be missing because the faulting division is never resumed.
        expect_report(r, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n", 255, "before[closed]");
    }
}

// ---------------------------------------------------------------- I/O errors

TEST(IoReport, EveryRaisableNumberHasAMessage) {
    const int raisable[] = {6500, 6501, 6407, 6502, 6503, 6100, 6101, 6302,
                            6303, 6504, 6102, 6103, 6104, 6205, 6422, 6421};
    // Checks only that some text exists for each number; the wording is not compared.
    for (int number : raisable) EXPECT_STRNE(ms::io_message(number), "") << number;
}

TEST(IoReport, FrameWithAndWithoutAMessage) {
    // The last case below relies on 6000 having no message. Should it ever get one, the test stops
    // here instead of failing on a confusing byte difference.
    ASSERT_STREQ(ms::io_message(6000), "");
    struct Case {
        ms::RunTimeError error;
        std::string err;
    };
    // The heading is put together from the three fields and a closing parenthesis: 6501, ": READ("
    // and "CON" give "F6501: READ(CON)". The message texts are taken from io_message, so this test
    // covers the frame around them and not their wording.
    const Case cases[] = {
        {{6501, ": READ(", "CON"},
         std::string("\r\nrun-time error F6501: READ(CON)\r\n- ") + ms::io_message(6501) + "\r\n"},
        {{6422, ": WRITE(", "CON"},
         std::string("\r\nrun-time error F6422: WRITE(CON)\r\n- ") + ms::io_message(6422) + "\r\n"},
        {{6000, ": WRITE(", "CON"}, "\r\nrun-time error F6000: WRITE(CON)\r\n\r\n"},  // no message, no "- "
    };
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::at_normal_exit(closing_handler);
            ms::raise_io_error(c.error);
            say("returned");
        });
        SCOPED_TRACE(c.error.number);
        expect_report(r, c.err, 1, "[closed]");
    }
}

// ---------------------------------------------------------------- exit paths

void handler_1() { say("1"); }
void handler_2() { say("2"); }
void handler_3() { say("3"); }

// Each handler prints its own digit, so the output records the order: registered as 1, 2, 3, they
// must print "321".
TEST(ExitPaths, NormalExitRunsTheHandlersNewestFirst) {
    const ChildResult r = run_in_child([] {
        ms::at_normal_exit(handler_1);
        ms::at_normal_exit(handler_2);
        ms::at_normal_exit(handler_3);
        ms::normal_exit(0);
    });
    expect_report(r, "", 0, "321");
}

// The registered handler would print "1"; the empty output shows that it was skipped, and the
// status 7 is passed through unchanged.
TEST(ExitPaths, ShortExitRunsNoHandler) {
    const ChildResult r = run_in_child([] {
        ms::at_normal_exit(handler_1);
        ms::short_exit(7);
    });
    expect_report(r, "", 7, "");
}

TEST(ExitPaths, AHandlerThatEndsTheProgramAgainIsNotRunTwice) {
    // As close_console does when its line end cannot be written: the handler
    // raises an I/O error; the exit goes on with the remaining handlers and
    // neither it nor any other handler runs a second time.
    const ChildResult r = run_in_child([] {
        ms::at_normal_exit(handler_1);
        // Registered last, so it runs first. It prints "2" and then starts a second exit from
        // inside the first one.
        ms::at_normal_exit([] {
            say("2");
            ms::raise_io_error({6422, ": WRITE(", "CON"});
        });
        ms::normal_exit(0);
    });
    // The status of the I/O error replaces the 0 given to normal_exit.
    EXPECT_EQ(r.status, 1);
    // "21" means that the failing handler ran once and the older one still had its turn. A restart
    // of the whole list would repeat the "2", and giving up at the error would lose the "1".
    EXPECT_EQ(r.out, "21");
}

}  // namespace
