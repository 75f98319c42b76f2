// The x87 unit's control and status words, as the arithmetic's environment
// and fault detection use them.
#pragma once

#include "magstation/fault.hpp"

#include <csignal>
#include <cstdint>

namespace magstation::x87 {

// The program's arithmetic: 64-bit significand, round to nearest, affine
// infinities; invalid operation, division by zero and overflow trapped, the
// other exceptions masked.
inline constexpr std::uint16_t TRAPPING_CONTROL_WORD = 0x1332;
// The same arithmetic with every exception masked: faults only set their flags.
inline constexpr std::uint16_t MASKED_CONTROL_WORD = 0x133F;

// Whether a control word gives the arithmetic of MASKED_CONTROL_WORD: 64-bit
// significand, round to nearest, every exception masked (the infinity bit
// and the reserved bits do not count).
constexpr bool is_masked_arithmetic(std::uint16_t control) { return (control & 0x0F3F) == 0x033F; }

// Exception flags of the status word (and mask bits of the control word).
inline constexpr std::uint16_t INVALID = 0x01, DENORMAL = 0x02, ZERO_DIVIDE = 0x04, OVERFLOW = 0x08, UNDERFLOW = 0x10,
                               INEXACT = 0x20, EXCEPTIONS = 0x3F;
inline constexpr std::uint16_t STACK_FAULT = 0x40, ERROR_SUMMARY = 0x80, C1 = 0x200;
// The sticky part of the status word that an environment saves and restores.
inline constexpr std::uint16_t STICKY = EXCEPTIONS | STACK_FAULT | ERROR_SUMMARY;
// The flags of the three trapped faults.
inline constexpr std::uint16_t FAULTS = INVALID | ZERO_DIVIDE | OVERFLOW;

inline std::uint16_t control_word() {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

inline std::uint16_t status_word() {
    std::uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=am"(sw));
    return sw;
}

inline void load_control_word(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// The SSE control and status register, which the compiler uses for some
// comparisons of Reals (a comparison is exact in either format).
inline std::uint32_t mxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
inline void load_mxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }

// MXCSR's exception flags, and the modes a computation runs with: every
// exception masked, round to nearest, denormals neither flushed to zero as
// results (FTZ) nor read as zero (DAZ).
inline constexpr std::uint32_t SSE_FLAGS = 0x003F;
inline constexpr std::uint32_t SSE_DEFAULT_MODES = 0x1F80;

// Empties the register stack and sets the default environment.
inline void initialize() { __asm__ volatile("fninit"); }

// Clears every exception flag.
inline void clear_exceptions() { __asm__ volatile("fnclex"); }

// Puts back a saved environment: the control word, and the sticky bits of
// the status word exactly as `sticky` has them, where they now stand at
// `current`. Never raises a pending exception itself.
void restore(std::uint16_t control, std::uint16_t sticky, std::uint16_t current);

// The fault that a trap with this status word and control word reports: the
// first unmasked exception among invalid (a stack fault when the status says
// so), division by zero, overflow, denormal, underflow and inexact.
FpFault fault_of(std::uint16_t status, std::uint16_t control);

// The fault of a trap, from the signal's information and the x87 state saved
// in its context (a ucontext_t).
FpFault fault_of_trap(const siginfo_t* info, const void* context);

}  // namespace magstation::x87
