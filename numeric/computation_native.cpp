// Computations: see computation.hpp.
#include "numeric/computation.hpp"

#include "numeric/builtins.hpp"
#include "numeric/x87.hpp"

#include <bit>
#include <cstdint>

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

using computation::NotedError;

// What the built-in functions note on this thread.
thread_local NotedError noted;

// The flags that tell a fault, the stack fault among them: a stack fault's
// kind (overflow or underflow) is read by the trap alone.
constexpr std::uint16_t TELLING = x87::FAULTS | x87::STACK_FAULT;

}  // namespace

void note_function_error(FunctionStatus status, Builtin function) noexcept {
    if (status == FunctionStatus::Underflow || status == FunctionStatus::PartialLoss) return;
    NotedError& error = noted;
    if (error.noted) return;
    error = {true, status, function, static_cast<std::uint16_t>(x87::status_word() & TELLING)};
}

namespace computation {

Saved begin() noexcept {
    Saved saved;
    saved.control = x87::control_word();
    saved.status = static_cast<std::uint16_t>(x87::status_word() & x87::STICKY);
    saved.mxcsr = x87::mxcsr();
    // The SSE unit's modes, whatever the caller's: a caller that unmasked an
    // exception there would be killed by a comparison with a NaN, and one
    // that flushes denormals (as fast-math start-up code makes a program do)
    // would change the sign of a tiny difference. Its flags may stay.
    if ((saved.mxcsr & ~x87::SSE_FLAGS) != x87::SSE_DEFAULT_MODES)
        x87::load_mxcsr(x87::SSE_DEFAULT_MODES | (saved.mxcsr & x87::SSE_FLAGS));
    // The computation's own faults must show: a caller's fault flag, or a
    // pending exception of its own, is set aside and put back at the end.
    if ((saved.status & (TELLING | x87::ERROR_SUMMARY)) != 0) x87::clear_exceptions();
    // Changing the control word costs as much as a twentieth of a station;
    // a caller's that already has the arithmetic's settings (the process's
    // default among them) is kept.
    if (!x87::is_masked_arithmetic(saved.control)) x87::load_control_word(x87::MASKED_CONTROL_WORD);
    saved.enclosing = noted;
    noted = NotedError{};
    return saved;
}

Ending end(const Saved& saved, Fault& fault) noexcept {
    const std::uint16_t status = x87::status_word();
    const NotedError error = noted;
    noted = saved.enclosing;
    x87::restore(saved.control, saved.status, status);
    // The caller's modes, and its flags: a comparison with a NaN sets the
    // SSE invalid flag, which is no fault of the x87 arithmetic.
    if (x87::mxcsr() != saved.mxcsr) x87::load_mxcsr(saved.mxcsr);

    const std::uint16_t before = error.noted ? error.flags_before : static_cast<std::uint16_t>(status & TELLING);
    if (before == 0) {
        if (!error.noted) return Ending::Clean;
        fault = Fault::math_function(error.function, error.status);
        return Ending::Faulted;
    }
    // The first fault: the kind whose flag came up. With one kind alone it
    // can only be that one.
    const FpFault likeliest = (before & x87::INVALID) != 0       ? FpFault::Invalid
                              : (before & x87::ZERO_DIVIDE) != 0 ? FpFault::DivideByZero
                                                                 : FpFault::Overflow;
    fault = Fault::floating_point(likeliest);
    const bool one_kind = (before & x87::STACK_FAULT) == 0 && std::popcount(static_cast<unsigned>(before)) == 1;
    return one_kind ? Ending::Faulted : Ending::Undecided;
}

NotedError exchange_noted(NotedError error) noexcept {
    const NotedError previous = noted;
    noted = error;
    return previous;
}

}  // namespace computation
}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
