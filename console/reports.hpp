// The run-time error reports that end the dialogue, on standard error.
//
// Four families, each with its frame and exit status: I/O errors of the
// console statements (F6xxx, status 1), floating-point faults (M61kk, status
// 128 + k), math-function errors (M620n, status 1) and fatal errors (R60xx,
// status 255). Every piece of a report is one write request to standard
// error, untested. Each report ends the program; only the dialogue's main
// and the console statements call them.
#pragma once

#include "numeric/messages.hpp"

#include "magstation/fault.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace magstation {

// The I/O errors that the console statements raise, by their numbers.
// Numbers 6102, 6103 and 6104 are the number reader's (ReadError).
enum class IoError : std::uint16_t {
    RepeatTooLarge = 6100,        // a repeat factor that does not fit in 31 bits
    RepeatCharacter = 6101,       // a character outside the integer form in a repeat factor
    TextWithoutTextField = 6205,  // a text variable met by a field that is not a text field
    SecondBaseMark = 6302,        // a second '#' in a repeat factor
    BaseOutOfRange = 6303,        // a repeat factor's base outside 2 to 36
    LineTooLong = 6407,           // a typed line filling the buffer without its line feed
    WriteRefused = 6421,          // standard output refused the write
    DeviceFull = 6422,            // standard output took none of the bytes
    ReadFailed = 6500,            // the read request failed
    EndOfInput = 6501,            // no data, or Ctrl-Z before the line end
    RepeatZero = 6502,            // a repeat factor of 0, or empty
    RepeatPending = 6503,         // a second repeat factor while a repeat is pending
    NotPlain = 6504,              // a quoted or parenthesized value for a real variable
};

// An I/O error of a console statement.
struct RunTimeError {
    std::uint16_t number;   // 6000 ... 6999, shown as F and four digits
    const char* statement;  // ": READ(" or ": WRITE("
    const char* channel;    // "CON"
};

// The short message shown for an I/O error number ("" when there is none).
const char* io_message(int number);

// The report of a fault that a computation handed back, and its ending:
// status 128 + k for a floating-point fault, 1 for a math-function error.
[[noreturn]] void report_fault(const Fault& fault);

[[noreturn]] void report_fp_fault(FpFault fault);
// Returns for UNDERFLOW and partial loss, which are never reported.
void report_function_error(FunctionStatus status, std::string_view function);
// R6003 ends through the normal exit path, the others through the short one.
[[noreturn]] void fatal_error(Message message);
[[noreturn]] void raise_io_error(const RunTimeError& error);

// Runs body(context) and returns true when it completes. When a console
// statement inside raises an I/O error, the statement is abandoned at once
// (no destructors run in between: the body must hold only trivially
// destructible objects) and false is returned with the error instead of the
// report. For tests and fuzzing of the console statements.
bool run_catching_io_errors(void (*body)(void*), void* context, RunTimeError& error);

template <class F>
std::optional<RunTimeError> catch_io_errors(F&& body) {
    using Body = std::remove_reference_t<F>;
    RunTimeError error{};
    if (run_catching_io_errors([](void* p) { (*static_cast<Body*>(p))(); }, &body, error)) return std::nullopt;
    return error;
}

}  // namespace magstation
