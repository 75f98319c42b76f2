// Numeric run-time: the two number formats, the floating-point environment,
// the built-in functions, the run-time error reports and the exit paths.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace magstation {

// The working format: every expression is evaluated in it.
using Work = long double;
static_assert(std::numeric_limits<Work>::digits == 64 && std::numeric_limits<Work>::max_exponent == 16384,
              "the working format is the 80-bit extended format");

// A Real is a stored single-precision value. It widens to the working format
// exactly and implicitly, so every operation on Reals is done in the working
// format; it is made from a working value only by `to_real`, the one rounding.
class Real {
public:
    constexpr Real() = default;
    // A constant of the program's data, written as a single-precision literal.
    constexpr explicit Real(float stored) : value_(stored) {}
    constexpr operator Work() const { return value_; }
    constexpr float bits_value() const { return value_; }

private:
    float value_ = 0.0f;
};

// Rounds a working value to a Real (to nearest, ties to even). A value beyond
// the Real range is an overflow fault. The value is made to stand in an x87
// register first: the compiler would otherwise fold an operation on two Reals
// that is stored at once into a single-precision instruction, which gives the
// same bits but does not trap.
inline Real to_real(Work w) {
    __asm__("" : "+t"(w));
    return Real(static_cast<float>(w));
}

// A trapped fault of the working-format arithmetic (a store included) is
// raised by the next floating-point instruction after it; this raises a
// pending one now. Every routine whose results may reach output calls it
// before it returns, so that no output follows a faulting operation.
inline void raise_pending_faults() { __asm__ volatile("fwait" ::: "memory"); }

// x87 control word of the program's arithmetic: 64-bit significand, round to
// nearest, affine infinities; invalid operation, division by zero and overflow
// trapped, the other exceptions masked.
inline constexpr std::uint16_t FP_CONTROL_WORD = 0x1332;

// Start-up: loads the control word and takes the floating-point fault signal,
// so that a trapped fault ends the program with its report.
void establish_fp_environment();

// Built-in functions. Arguments and results are working-format values; a
// DOMAIN, OVERFLOW or TLOSS status ends the program with its report.
Work anint(Work x);
Work sign(Work a, Work b);
Work sin(Work x);
Work cos(Work x);
Work asin(Work x);
Work acos(Work x);
Work sqrt(Work x);

// Math-function statuses.
enum FunctionStatus : int {
    STATUS_DOMAIN = 1,
    STATUS_SING = 2,
    STATUS_OVERFLOW = 3,
    STATUS_UNDERFLOW = 4,
    STATUS_TLOSS = 5,
    STATUS_PLOSS = 6,
};

// Floating-point fault indexes (report code M61xx, exit status 128 + index).
enum FaultIndex : int {
    FAULT_INVALID = 1,
    FAULT_DENORMAL = 2,
    FAULT_DIVIDE_BY_ZERO = 3,
    FAULT_OVERFLOW = 4,
    FAULT_UNDERFLOW = 5,
    FAULT_INEXACT = 6,
    FAULT_STACK_OVERFLOW = 10,
    FAULT_STACK_UNDERFLOW = 11,
};

// Fatal messages (report code R60xx, exit status 255).
enum FatalMessage : int {
    FATAL_STACK_OVERFLOW = 0,
    FATAL_NO_FLOATING_POINT = 2,
    FATAL_INTEGER_DIVIDE = 3,
    FATAL_NO_ENVIRONMENT_SPACE = 9,
};

// An I/O error of a console statement.
struct RunTimeError {
    std::uint16_t number;   // 6000 ... 6999, shown as F and four digits
    const char* statement;  // ": READ(" or ": WRITE("
    const char* channel;    // "CON"
};

// Reports. All pieces go to standard error, one write each, untested.
[[noreturn]] void report_fp_fault(int index);
void report_function_error(int status, const char* function);  // returns for 4 and 6
[[noreturn]] void fatal_error(int message);
[[noreturn]] void raise_io_error(const RunTimeError& error);

// The short message shown for an I/O error number ("" when there is none).
const char* io_message(int number);

// Exit paths. The normal path runs the registered handlers (newest first),
// then takes the short path, which releases the start-up hooks and ends the
// process with the status.
void at_normal_exit(void (*handler)());
[[noreturn]] void normal_exit(int status);
[[noreturn]] void short_exit(int status);

// A run-time error met inside `catch_faults`: instead of the report, the
// computation is abandoned and the error is handed back to the caller.
struct Fault {
    enum Family { FloatingPoint, MathFunction, InputOutput } family;
    int number;            // fault index, function status, or I/O error number
    const char* function;  // the built-in's name, for MathFunction
};

// The report's code and text on one line, e.g. "M6201 sqrt: DOMAIN error".
const char* describe(const Fault& fault, char (&buffer)[64]);

// Runs body(context); returns true when it completes. When a floating-point
// fault, a reported math-function error or an I/O error occurs inside, the computation is
// abandoned at once (no destructors run in between: the body must hold only
// trivially destructible objects), the floating-point environment is set up
// again, and false is returned with the fault.
bool run_catching_faults(void (*body)(void*), void* context, Fault& fault);

template <class F>
std::optional<Fault> catch_faults(F&& body) {
    using Body = std::remove_reference_t<F>;
    Fault fault{};
    if (run_catching_faults([](void* p) { (*static_cast<Body*>(p))(); }, &body, fault)) return std::nullopt;
    return fault;
}

}  // namespace magstation
