// The run-time error reports: see reports.hpp.
#include "console/reports.hpp"

#include "console/exit.hpp"

#include "magstation/text.hpp"

#include <csetjmp>
#include <unistd.h>

namespace magstation {
namespace {

// ---- writing to standard error: one request per piece, results untested ----

void put(std::string_view text) {
    // An empty text makes no request, so a number without a message adds nothing to the report.
    if (text.empty()) return;
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

void put_message(Message message) { put(message_text(message)); }

void put_banner() {
    put_message(Message::LineEnd);
    put_message(Message::Banner);
}

// ---- catching I/O errors instead of reporting them ----

struct CatchFrame {
    jmp_buf resume;
    RunTimeError error;
};
// The frame of the innermost running run_catching_io_errors, which lives on that call's stack;
// null means an I/O error is reported and ends the program. It must be put back before that call
// returns, or a later error would jump into a dead frame.
CatchFrame* active_catch = nullptr;

}  // namespace

const char* io_message(int number) {
    switch (number) {
        case 6100: return "repeat factor too large";
        case 6101: return "invalid character in repeat factor";
        // The number reader's own texts, which end in a NUL as literals do.
        case 6102: return read_error_text(ReadError::SecondPoint).data();
        case 6103: return read_error_text(ReadError::NotANumber).data();
        case 6104: return read_error_text(ReadError::OutOfRange).data();
        case 6205: return "text variable without a text field";
        case 6302: return "second '#' in repeat factor";
        case 6303: return "repeat factor base outside 2 to 36";
        case 6407: return "console line longer than 132 characters";
        case 6421: return "write to standard output refused";
        case 6422: return "no space left on standard output";
        case 6500: return "read from standard input failed";
        case 6501: return "end of input";
        case 6502: return "repeat factor zero or missing";
        case 6503: return "repeat factor while a repeat is pending";
        case 6504: return "quoted or parenthesized value for a real variable";
        default: return "";
    }
}

void report_fault(const Fault& fault) {
    if (fault.family() == Fault::Family::FloatingPoint) report_fp_fault(fault.fp_fault());
    report_function_error(fault.status(), builtin_name(fault.function()));
    normal_exit(1);  // a status that is never reported: not a fault a computation hands back
}

void report_fp_fault(FpFault fault) {
    put_banner();
    put(Fault::floating_point(fault).code());
    put_message(Message::FloatingPointFrame);
    put(message_text(fault));
    normal_exit(128 + static_cast<int>(fault));
}

void report_function_error(FunctionStatus status, std::string_view function) {
    if (status == FunctionStatus::Underflow || status == FunctionStatus::PartialLoss) return;
    put_banner();
    // Anint only fills the parameter: the name shown is the caller's `function`, written after the
    // frame text.
    put(Fault::math_function(Builtin::Anint, status).code());
    put_message(Message::FunctionFrame);
    put(function);
    put(message_text(status));
    normal_exit(1);
}

void fatal_error(Message message) {
    put_banner();
    put_message(message);
    if (message == Message::IntegerDivide) normal_exit(255);
    short_exit(255);
}

void raise_io_error(const RunTimeError& error) {
    if (active_catch != nullptr) {
        // Copies the number and two pointers, not the characters, so the statement and channel
        // texts must outlive the abandoned body. The jump makes setjmp return 1, which selects the
        // failure path there.
        active_catch->error = error;
        longjmp(active_catch->resume, 1);
    }
    put_banner();
    // The digits are filled from the right: 6422 puts '2', '2', '4', '6' at indexes 4 down to 1,
    // giving F6422. All five bytes are used and no NUL follows, so the view needs its explicit
    // length.
    char code[5] = {'F'};
    for (int i = 4, n = error.number; i >= 1; --i, n /= 10) code[i] = static_cast<char>('0' + n % 10);
    put(std::string_view(code, sizeof code));
    put(error.statement);
    put(error.channel);
    const std::string_view text = io_message(error.number);
    // Without a message the dash is left out, and the closing line end below then shows as a blank
    // line.
    put(text.empty() ? ")\r\n" : ")\r\n- ");
    put(text);
    put("\r\n");
    normal_exit(1);
}

bool run_catching_io_errors(void (*body)(void*), void* context, RunTimeError& error) {
    CatchFrame frame{};
    // Set before setjmp and not changed after it, so its value is still defined when longjmp comes
    // back. Calls can nest: an error goes to the innermost frame, and both ways out put the outer
    // one in force again.
    CatchFrame* const outer = active_catch;
    if (setjmp(frame.resume) == 0) {
        active_catch = &frame;
        body(context);
        active_catch = outer;
        return true;
    }
    active_catch = outer;
    error = frame.error;
    return false;
}

}  // namespace magstation
