// Run-time error reports, the exit paths and the floating-point environment.
#include "numeric/numeric.hpp"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

namespace magstation {
namespace {

// ---- writing to standard error: one request per piece, results untested ----

void put(const char* text, std::size_t length) {
    if (length == 0) return;
    // A failed or partial write is not retried, so the rest of that piece is lost and the pieces
    // after it still go out.
    ssize_t ignored = ::write(STDERR_FILENO, text, length);
    (void)ignored;
}

void put(const char* text) { put(text, std::strlen(text)); }

// ---- message catalogue: (number, text) pairs ended by 65535 ----

struct Message {
    std::uint16_t number;
    const char* text;
};

// message_text has no other bound than this number, so it has to stay the last entry of the
// catalogue.
constexpr std::uint16_t END_OF_CATALOGUE = 65535;

// Callers compute the number: 100 + fault index, 200 + function status, or a fatal error's own
// number. The entries 252 to 255 are the shared framing around those texts. The search is linear,
// so only the end marker's place matters.
constexpr Message catalogue[] = {
    {252, "\r\n"},
    {255, "run-time error "},
    {253, ": MATH\r\n- floating-point error: "},
    {101, "invalid\r\n"},
    {102, "denormal\r\n"},
    {103, "divide by 0\r\n"},
    {104, "overflow\r\n"},
    {105, "underflow\r\n"},
    {106, "inexact\r\n"},
    {107, "unemulated\r\n"},
    {108, "square root\r\n"},
    {109, "\r\n"},
    {110, "stack overflow\r\n"},
    {111, "stack underflow\r\n"},
    {112, "explicitly generated\r\n"},
    {254, ": MATH\r\n- "},
    {201, ": DOMAIN error\r\n"},
    {202, ": SING error\r\n"},
    {203, ": OVERFLOW error\r\n"},
    {204, ""},
    {205, ": TLOSS error\r\n"},
    {206, ""},
    {0, "R6000\r\n- stack overflow\r\n"},
    {2, "R6002\r\n- floating point not loaded\r\n"},
    {3, "R6003\r\n- integer divide by 0\r\n"},
    {9, "R6009\r\n- not enough space for environment\r\n"},
    {END_OF_CATALOGUE, nullptr},
};

// Catalogue message `number`; a number not in the catalogue has no text.
const char* message_text(int number) {
    // The end marker is tested before the number, so its null text is never returned and callers
    // can pass the result straight to strlen.
    for (const Message* m = catalogue; m->number != END_OF_CATALOGUE; ++m) {
        if (m->number == number) return m->text;
    }
    return "";
}

void put_message(int number) { put(message_text(number)); }

void put_banner() {
    put_message(252);
    put_message(255);
}

// "M61" + two digits, "M620" + one digit, "F" + four digits.
void put_code(const char* prefix, int value, int digits) {
    // The code has no terminator, since put gets its length. Prefix and digits together must fit
    // in 8 characters; the three forms above take 5 each.
    char code[8];
    std::size_t n = std::strlen(prefix);
    std::memcpy(code, prefix, n);
    // Digits are filled in from the right, so short values get leading zeros and higher digits are
    // dropped: with two digits, 3 gives "03" and 131 gives "31".
    for (int i = digits - 1; i >= 0; --i) {
        code[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    put(code, n + static_cast<std::size_t>(digits));
}

// ---- exit handlers ----

constexpr int MAX_EXIT_HANDLERS = 8;
// Used as a stack: the last handler registered runs first.
void (*exit_handlers[MAX_EXIT_HANDLERS])();
int exit_handler_count = 0;

// ---- catching faults instead of reporting them ----

struct CatchFrame {
    sigjmp_buf resume;
    Fault fault;
};
// The innermost running run_catching_faults, or null when faults are to be reported and end the
// program. It is volatile because the signal handler reads it and it changes between sigsetjmp and
// the jump back.
CatchFrame* volatile active_catch = nullptr;

// Callers test active_catch first, as it is dereferenced here. The fault is stored before the
// jump, because the jump itself carries only the value 1.
[[noreturn]] void hand_to_catcher(Fault fault) {
    CatchFrame* frame = active_catch;
    frame->fault = fault;
    siglongjmp(frame->resume, 1);
}

void load_control_word() {
    std::uint16_t cw = FP_CONTROL_WORD;
    // fninit empties the register stack and clears the flags, but also resets the control word, so
    // fldcw has to come second.
    __asm__ volatile("fninit\n\tfldcw %0" : : "m"(cw));
}

// ---- the floating-point fault signal ----

constexpr unsigned X87_INVALID = 0x01, X87_DENORMAL = 0x02, X87_ZERO_DIVIDE = 0x04, X87_OVERFLOW = 0x08,
                   X87_UNDERFLOW = 0x10, X87_INEXACT = 0x20, X87_STACK_FAULT = 0x40, X87_C1 = 0x200;

int fault_index_from(const siginfo_t* info, const ucontext_t* context) {
    if (context != nullptr && context->uc_mcontext.fpregs != nullptr) {
        unsigned status = context->uc_mcontext.fpregs->swd;
        // A set mask bit means the exception does not trap, so only flags with a clear mask bit
        // count. Status 0x24 with control word 0x1332 leaves 0x24 & 0x0D = 0x04, a division by
        // zero; the inexact flag is masked and ignored.
        unsigned pending = status & ~static_cast<unsigned>(context->uc_mcontext.fpregs->cwd) & 0x3fu;
        if (pending & X87_INVALID) {
            // A register stack fault also sets the invalid flag, so it is told apart here; C1 is
            // set for overflow and clear for underflow.
            if (status & X87_STACK_FAULT) return (status & X87_C1) ? FAULT_STACK_OVERFLOW : FAULT_STACK_UNDERFLOW;
            return FAULT_INVALID;
        }
        if (pending & X87_ZERO_DIVIDE) return FAULT_DIVIDE_BY_ZERO;
        if (pending & X87_OVERFLOW) return FAULT_OVERFLOW;
        if (pending & X87_DENORMAL) return FAULT_DENORMAL;
        if (pending & X87_UNDERFLOW) return FAULT_UNDERFLOW;
        if (pending & X87_INEXACT) return FAULT_INEXACT;
    }
    // Reached without a saved x87 state, or when it shows no unmasked flag, as for a trap from an
    // SSE instruction.
    switch (info->si_code) {
        case FPE_FLTDIV: return FAULT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return FAULT_OVERFLOW;
        case FPE_FLTUND: return FAULT_UNDERFLOW;
        case FPE_FLTRES: return FAULT_INEXACT;
        default: return FAULT_INVALID;
    }
}

void on_floating_point_signal(int, siginfo_t* info, void* context) {
    // Tested before active_catch, so an integer fault ends the program even inside
    // run_catching_faults.
    if (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) {
        // The processor's integer divide fault: ends through the normal exit path.
        put_banner();
        put_message(FATAL_INTEGER_DIVIDE);
        normal_exit(255);
    }
    int index = fault_index_from(info, static_cast<const ucontext_t*>(context));
    if (active_catch != nullptr) hand_to_catcher(Fault{Fault::FloatingPoint, index, nullptr});
    report_fp_fault(index);
}

}  // namespace

void establish_fp_environment() {
    load_control_word();
    struct sigaction action {};
    action.sa_sigaction = on_floating_point_signal;
    // Without SA_SIGINFO the handler would not receive the info and context that fault_index_from
    // reads.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

// Index 3 prints "M6103: MATH", then "- floating-point error: divide by 0", and exits with status
// 131.
void report_fp_fault(int index) {
    put_banner();
    put_code("M61", index, 2);
    put_message(253);
    put_message(100 + index);
    normal_exit(128 + index);
}

void report_function_error(int status, const char* function) {
    // These two return to the caller with nothing printed, and do so even when a catcher is
    // active.
    if (status == STATUS_UNDERFLOW || status == STATUS_PLOSS) return;
    if (active_catch != nullptr) hand_to_catcher(Fault{Fault::MathFunction, status, function});
    put_banner();
    put_code("M620", status, 1);
    put_message(254);
    put(function);
    put_message(200 + status);
    normal_exit(1);
}

// Does not consult active_catch. Only the integer divide message runs the exit handlers; the
// others go straight to short_exit.
void fatal_error(int message) {
    put_banner();
    put_message(message);
    if (message == FATAL_INTEGER_DIVIDE) normal_exit(255);
    short_exit(255);
}

const char* io_message(int number) {
    switch (number) {
        case 6100: return "repeat factor too large";
        case 6101: return "invalid character in repeat factor";
        case 6102: return "second decimal point before any digit";
        case 6103: return "invalid number";
        case 6104: return "value out of single-precision range";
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

void raise_io_error(const RunTimeError& error) {
    if (active_catch != nullptr) hand_to_catcher(Fault{Fault::InputOutput, error.number, nullptr});
    put_message(252);
    put_message(255);
    put_code("F", error.number, 4);
    put(error.statement);
    put(error.channel);
    const char* text = io_message(error.number);
    put(*text != '\0' ? ")\r\n- " : ")\r\n");
    put(text);
    put("\r\n");
    normal_exit(1);
}

void at_normal_exit(void (*handler)()) {
    // Once 8 handlers are held, a further one is dropped without notice to the caller.
    if (exit_handler_count < MAX_EXIT_HANDLERS) exit_handlers[exit_handler_count++] = handler;
}

// The count drops before each handler is called, so a handler that itself calls normal_exit is not
// run again; the nested call continues with those left.
void normal_exit(int status) {
    while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
    short_exit(status);
}

void short_exit(int status) {
    raise_pending_faults();  // a fault still pending is reported, not lost
    signal(SIGFPE, SIG_DFL);
    __asm__ volatile("fninit");
    // _exit skips the C library's atexit functions and stdio flushing; only handlers given to
    // at_normal_exit run, and only through normal_exit.
    _exit(status);
}

// Text beyond 63 characters is cut off, leaving room for the terminator. The result points into
// the caller's buffer.
const char* describe(const Fault& fault, char (&buffer)[64]) {
    char* p = buffer;
    auto append = [&](const char* s) {
        while (*s != '\0' && p < buffer + sizeof buffer - 1) *p++ = *s++;
    };
    // A catalogue text without its line end.
    auto append_line = [&](const char* s) {
        while (*s != '\0' && *s != '\r' && p < buffer + sizeof buffer - 1) *p++ = *s++;
    };
    // The zeros are overwritten by family: floating-point fault 3 becomes "M6103", function status
    // 2 becomes "M6202", and input/output error 6501 becomes "F6501".
    char code[6] = {'M', '6', '0', '0', '0', '\0'};
    if (fault.family == Fault::InputOutput) {
        code[0] = 'F';
        for (int i = 4, n = fault.number; i >= 1; --i, n /= 10) code[i] = static_cast<char>('0' + n % 10);
        append(code);
        if (*io_message(fault.number) != '\0') {
            append(" ");
            append(io_message(fault.number));
        }
    } else if (fault.family == Fault::FloatingPoint) {
        code[2] = '1';
        code[3] = static_cast<char>('0' + fault.number / 10 % 10);
        code[4] = static_cast<char>('0' + fault.number % 10);
        append(code);
        append(" floating-point error: ");
        append_line(message_text(100 + fault.number));
    } else {
        code[2] = '2';
        code[4] = static_cast<char>('0' + fault.number % 10);
        append(code);
        append(" ");
        append(fault.function != nullptr ? fault.function : "?");
        // The catalogue text brings its own ": ", so status 1 in "sqrt" reads "M6201 sqrt: DOMAIN
        // error".
        append_line(message_text(200 + fault.number));
    }
    *p = '\0';
    return buffer;
}

// Returns true when body finishes, leaving `fault` untouched, and false with `fault` set when one
// was caught. The jump abandons body's frames without running destructors, so body must not depend
// on them.
bool run_catching_faults(void (*body)(void*), void* context, Fault& fault) {
    CatchFrame frame{};
    CatchFrame* outer = active_catch;
    // The nonzero second argument saves the signal mask. SIGFPE is blocked while its handler runs,
    // and the jump out restores the mask so that later faults can be caught too.
    if (sigsetjmp(frame.resume, 1) == 0) {
        active_catch = &frame;
        body(context);
        // The x87 unit raises an exception only at a later waiting instruction, so this comes
        // while the frame is still active, to catch a fault from body's last operation.
        raise_pending_faults();
        active_catch = outer;
        return true;
    }
    active_catch = outer;
    // The abandoned body may have left values on the register stack and flags set; the caller
    // resumes with both cleared.
    load_control_word();
    fault = frame.fault;
    return false;
}

}  // namespace magstation
