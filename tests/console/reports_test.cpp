// The run-time error reports: for every family the exact bytes on standard
// error, the exit status, and whether the exit handlers run; and the exit
// paths. Each case runs in a child process, since every report ends it.
#include "console/exit.hpp"
#include "console/reports.hpp"
#include "console/traps.hpp"
#include "support/child.hpp"
#include "support/probe.hpp"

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
using ms::Builtin;
using ms::Fault;
using ms::FpFault;
using ms::FunctionStatus;
using ms::Message;
using ms::testing::ChildResult;
using ms::testing::run_in_child;
using ms::testing::say;
using ms::testing::visible;

// Writes "[closed]" on standard output when it runs, as close_console does.
void closing_handler() { say("[closed]"); }

// Leaving out `out` asserts that the child wrote nothing to standard output. When `exited` is
// false, `status` holds a signal number instead of an exit status, hence the message. All four
// checks are EXPECT, so one mismatch doesn't hide the others.
void expect_report(const ChildResult& r, std::string_view err, int status, std::string_view out = {}) {
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(visible(r.err), visible(err));
    EXPECT_EQ(visible(r.out), visible(out));
}

// ---------------------------------------------------------------- math-function errors

std::string function_report(const char* function, FunctionStatus status) {
    // The last arm takes whatever the first three did not match, so only TotalLoss may reach it.
    // Underflow or PartialLoss would also get the TLOSS text, but those statuses are expected to
    // print nothing and are tested without this helper.
    const char* text = status == FunctionStatus::Domain     ? ": DOMAIN error"
                       : status == FunctionStatus::Sing     ? ": SING error"
                       : status == FunctionStatus::Overflow ? ": OVERFLOW error"
                                                            : ": TLOSS error";
    std::string report = "\r\nrun-time error M620";
    // The enumerator's value becomes the last digit of the code: TotalLoss is 5, so '0' + 5 gives
    // M6205. This works only while the values stay within one digit, and renumbering
    // FunctionStatus changes the expected codes.
    report += static_cast<char>('0' + static_cast<int>(status));
    report.append(": MATH\r\n- ").append(function).append(text).append("\r\n");
    return report;
}

// The report of a fault that a computation handed back, as the dialogue's
// main makes it.
TEST(FaultReport, ExactBytesAndStatusOfEachFamily) {
    struct Case {
        Fault fault;
        const char* err;
        int status;
    };
    // The bytes are spelled out here instead of being built by function_report, so they also check
    // the numbering that helper relies on. Function errors exit with 1; floating-point faults exit
    // with 128 plus the last two digits of the code, so M6103 gives 131.
    const Case cases[] = {
        {Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain),
         "\r\nrun-time error M6201: MATH\r\n- sqrt: DOMAIN error\r\n", 1},
        {Fault::math_function(Builtin::Sin, FunctionStatus::TotalLoss),
         "\r\nrun-time error M6205: MATH\r\n- sin: TLOSS error\r\n", 1},
        {Fault::math_function(Builtin::Cos, FunctionStatus::TotalLoss),
         "\r\nrun-time error M6205: MATH\r\n- cos: TLOSS error\r\n", 1},
        {Fault::math_function(Builtin::Anint, FunctionStatus::Overflow),
         "\r\nrun-time error M6203: MATH\r\n- anint: OVERFLOW error\r\n", 1},
        {Fault::floating_point(FpFault::DivideByZero),
         "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n", 131},
        {Fault::floating_point(FpFault::Invalid),
         "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n", 129},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            // Registered inside the child, so the handler list of the test process stays as it was
            // and no case inherits the handler of the one before.
            ms::at_normal_exit(closing_handler);
            ms::report_fault(c.fault);
        });
        // Names the row by its code in any failure below; without it a mismatch in the loop would
        // not say which fault caused it.
        SCOPED_TRACE(std::string(c.fault.code()));
        expect_report(r, c.err, c.status, "[closed]");
    }
}

TEST(MathFunctionReport, ReportedDirectlyWithEveryEndingStatus) {
    for (FunctionStatus status :
         {FunctionStatus::Domain, FunctionStatus::Sing, FunctionStatus::Overflow, FunctionStatus::TotalLoss}) {
        const ChildResult r = run_in_child([&] {
            ms::at_normal_exit(closing_handler);
            ms::report_function_error(status, "acos");
            // Reached only if the report comes back to its caller. The marker would then follow in
            // the output and break the match with "[closed]".
            say("returned");
        });
        SCOPED_TRACE(static_cast<int>(status));
        expect_report(r, function_report("acos", status), 1, "[closed]");
    }
}

TEST(MathFunctionReport, UnderflowAndPartialLossAreSilentAndReturn) {
    for (FunctionStatus status : {FunctionStatus::Underflow, FunctionStatus::PartialLoss}) {
        const ChildResult r = run_in_child([&] {
            // Here the call has to return: "went on" must appear, standard error must stay empty,
            // and the child must end with status 0.
            ms::report_function_error(status, "sin");
            say("went on");
        });
        SCOPED_TRACE(static_cast<int>(status));
        expect_report(r, "", 0, "went on");
    }
}

// ---------------------------------------------------------------- floating-point errors

struct FpTextCase {
    // Gives both the two-digit end of the code and the distance of the exit status from 128: index
    // 10 means M6110 and status 138.
    int index;
    const char* text;
};

TEST(FloatingPointReport, EveryFaultIndexHasItsCodeTextAndStatus) {
    const FpTextCase cases[] = {
        {1, "invalid"},         {2, "denormal"},         {3, "divide by 0"},
        {4, "overflow"},        {5, "underflow"},        {6, "inexact"},
        {7, "unemulated"},      {8, "square root"},      {9, ""},  // no text: the frame ends with the line end alone
        {10, "stack overflow"}, {11, "stack underflow"}, {12, "explicitly generated"},
    };
    for (const FpTextCase& c : cases) {
        const ChildResult r = run_in_child([&] {
            ms::at_normal_exit(closing_handler);
            ms::report_fp_fault(static_cast<FpFault>(c.index));
        });
        char code[8];
        // The zero padding matters below ten: index 3 must give M6103, not M613. The result is
        // five characters and a terminator, which fits the eight bytes.
        std::snprintf(code, sizeof code, "M61%02d", c.index);
        SCOPED_TRACE(code);
        const std::string err =
            std::string("\r\nrun-time error ") + code + ": MATH\r\n- floating-point error: " + c.text + "\r\n";
        expect_report(r, err, 128 + c.index, "[closed]");
    }
}

// Repeats row nine of the table through the named enumerator, which ties FpFault::Unnamed to index
// 9. No handler is registered, so standard output must stay empty. The space after the colon is
// part of the frame even without a text.
TEST(FloatingPointReport, IndexNineEndsWithTheLineEndAlone) {
    const ChildResult r = run_in_child([] { ms::report_fp_fault(FpFault::Unnamed); });
    expect_report(r, "\r\nrun-time error M6109: MATH\r\n- floating-point error: \r\n", 137);
}

// ---------------------------------------------------------------- fatal errors

TEST(FatalReport, CodesTextsAndWhichExitPathRuns) {
    struct Case {
        // Kept as an int and cast at the call, so that a number without an enumerator can be
        // passed too.
        int message;
        const char* err;
        bool handlers_run;
    };
    // Only the integer divide takes the path through the exit handlers. The row for 5 expects the
    // banner to stop after "error ", with no number, text or line end.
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
            ms::fatal_error(static_cast<Message>(c.message));
        });
        SCOPED_TRACE(c.message);
        // Every row ends with 255, so the status can't tell the two exit paths apart; only the
        // handler's "[closed]" on standard output does.
        expect_report(r, c.err, 255, c.handlers_run ? "[closed]" : "");
    }
}

#if defined(__x86_64__)  // aarch64's integer division does not fault: 7 / 0 gives 0
// The processor's integer divide fault; the sanitizer must not catch it first.
__attribute__((no_sanitize("integer-divide-by-zero", "signed-integer-overflow"))) void divide(int numerator,
                                                                                              int divisor) {
    // The volatile operands force a real division at run time. With plain constants the compiler
    // could fold or drop it, and no fault would occur.
    volatile int n = numerator, d = divisor;
    volatile int quotient = n / d;
    (void)quotient;
}

TEST(FatalReport, IntegerDivideFaultTakesTheNormalExitPath) {
    struct Case {
        const char* what;
        int numerator, divisor;
    };
    // Both rows raise the same processor fault. INT_MIN / -1 has no zero divisor, but its
    // quotient, 2147483648, is one more than an int can hold, so it gets the "divide by 0" report
    // as well.
    const Case cases[] = {{"7 / 0", 7, 0}, {"INT_MIN / -1", INT_MIN, -1}};
    for (const Case& c : cases) {
        const ChildResult r = run_in_child([&] {
            // Must come before the division: nothing in this child calls a report function, so the
            // report has to come from the fault itself.
            ms::establish_fp_environment();
            ms::at_normal_exit(closing_handler);
            // Shows that the child got as far as the division. The expected "before[closed]" then
            // proves that the division did not return, since "after" is absent.
            say("before");
            divide(c.numerator, c.divisor);
            say("after");
        });
        SCOPED_TRACE(c.what);
        expect_report(r, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n", 255, "before[closed]");
    }
}
#endif  // __x86_64__

// ---------------------------------------------------------------- I/O errors

TEST(IoReport, EveryRaisableNumberHasAMessage) {
    const int raisable[] = {6500, 6501, 6407, 6502, 6503, 6100, 6101, 6302,
                            6303, 6504, 6102, 6103, 6104, 6205, 6422, 6421};
    for (int number : raisable) EXPECT_STRNE(ms::io_message(number), "") << number;
}

TEST(IoReport, FrameWithAndWithoutAMessage) {
    // The last row below depends on 6000 having no message, so the test stops here if it ever
    // gains one.
    ASSERT_STREQ(ms::io_message(6000), "");
    struct Case {
        // The parts are the number, the text up to the parenthesis and the name inside it: 6501,
        // ": READ(" and "CON" print as "F6501: READ(CON)".
        ms::RunTimeError error;
        std::string err;
    };
    // The message text is taken from io_message, so these rows check the frame around it and not
    // its wording.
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
// Each handler writes its own digit, so the output records the order in which they ran.
void handler_2() { say("2"); }
void handler_3() { say("3"); }

TEST(ExitPaths, NormalExitRunsTheHandlersNewestFirst) {
    const ChildResult r = run_in_child([] {
        ms::at_normal_exit(handler_1);
        ms::at_normal_exit(handler_2);
        ms::at_normal_exit(handler_3);
        ms::normal_exit(0);
    });
    expect_report(r, "", 0, "321");
}

TEST(ExitPaths, ShortExitRunsNoHandler) {
    const ChildResult r = run_in_child([] {
        ms::at_normal_exit(handler_1);
        // A status of 7 is neither the 0 of a plain return nor the 1 of an error report, so it can
        // only be the argument passed through.
        ms::short_exit(7);
    });
    expect_report(r, "", 7, "");
}

TEST(ExitPaths, AHandlerThatEndsTheProgramAgainIsNotRunTwice) {
    // As close_console does when its line end cannot be written: the handler
    // raises an I/O error; the exit goes on with the remaining handlers and
    // neither it nor any other handler runs a second time.
    const ChildResult r = run_in_child([] {
        // Registered first and therefore run last: this is the handler still waiting when the
        // newer one raises its error.
        ms::at_normal_exit(handler_1);
        ms::at_normal_exit([] {
            say("2");
            ms::raise_io_error({6422, ": WRITE(", "CON"});
        });
        ms::normal_exit(0);
    });
    // The status is the 1 of the I/O error, not the 0 given to normal_exit. In the output, "2"
    // comes from the failing handler and "1" from the one left over; running the failing one again
    // would give a second "2".
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "21");
}

}  // namespace
