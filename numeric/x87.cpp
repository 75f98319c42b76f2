// Setting the exception flags, and the fault that a trap reports.
#include "numeric/x87.hpp"

#include <cstdint>
#include <ucontext.h>

namespace magstation::x87 {

namespace {

// The x87 environment as fnstenv stores it in 32-bit form: control word,
// status word, tag word, then the instruction and operand pointers.
struct Environment {
    std::uint32_t control, status, tag, pointers[4];
};
static_assert(sizeof(Environment) == 28);

constexpr std::uint16_t BUSY = 0x8000;

}  // namespace

void restore(std::uint16_t control, std::uint16_t sticky, std::uint16_t current) {
    sticky &= STICKY;
    if ((current & STICKY) != sticky && sticky != 0) {
        // Flags to set: only a whole environment can. fnstenv masks every
        // exception, so the status word is loaded before any can be unmasked.
        Environment env;
        __asm__ volatile("fnstenv %0" : "=m"(env));
        env.control = (env.control & 0xFFFF0000u) | control;
        env.status = (env.status & ~std::uint32_t{STICKY | BUSY}) | sticky;
        __asm__ volatile("fldenv %0" : : "m"(env));
        return;
    }
    // Cleared first: a flag left set under an unmasking control word would
    // trap at the next instruction.
    if ((current & STICKY) != sticky) clear_exceptions();
    load_control_word(control);
}

FpFault fault_of(std::uint16_t status, std::uint16_t control) {
    const unsigned pending = status & ~control & EXCEPTIONS;
    if (pending & INVALID) {
        if (status & STACK_FAULT) return (status & C1) ? FpFault::StackOverflow : FpFault::StackUnderflow;
        return FpFault::Invalid;
    }
    if (pending & ZERO_DIVIDE) return FpFault::DivideByZero;
    if (pending & OVERFLOW) return FpFault::Overflow;
    if (pending & DENORMAL) return FpFault::Denormal;
    if (pending & UNDERFLOW) return FpFault::Underflow;
    if (pending & INEXACT) return FpFault::Inexact;
    return FpFault::Invalid;
}

FpFault fault_of_trap(const siginfo_t* info, const void* context) {
    const auto* saved = static_cast<const ucontext_t*>(context);
    if (saved != nullptr && saved->uc_mcontext.fpregs != nullptr)
        return fault_of(saved->uc_mcontext.fpregs->swd, saved->uc_mcontext.fpregs->cwd);
    switch (info->si_code) {
        case FPE_FLTDIV: return FpFault::DivideByZero;
        case FPE_FLTOVF: return FpFault::Overflow;
        case FPE_FLTUND: return FpFault::Underflow;
        case FPE_FLTRES: return FpFault::Inexact;
        default: return FpFault::Invalid;
    }
}

}  // namespace magstation::x87
