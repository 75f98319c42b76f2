// Computations in the software working format: see computation.hpp.
//
// Extended notes the flags of every operation, and the first of the three
// faults, in the calling thread's ExtendedStatus: the order of the faults is
// known as they happen, so a computation never needs a second run.
//
// The format's integer code touches the host's floating-point unit in one
// place only, the first estimate of a square root in double arithmetic. A
// computation still runs in the host's default environment (every exception
// masked, round to nearest, no flushing of denormals) and leaves the host's
// environment (its modes, flags and any pending exception) as it was: a
// caller's unmasked exception can never trap in here, a caller's rounding or
// flush mode cannot reach the estimate, and no flag of ours is left behind.
#include "numeric/computation.hpp"

#include "numeric/builtins.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

using computation::NotedError;

// What the built-in functions note on this thread.
thread_local NotedError noted;

}  // namespace

void note_function_error(FunctionStatus status, Builtin function) noexcept {
    if (status == FunctionStatus::Underflow || status == FunctionStatus::PartialLoss) return;
    NotedError& error = noted;
    if (error.noted) return;
    error = {true, status, function, ExtendedStatus::first_fault()};
}

namespace computation {

Saved begin() noexcept {
    Saved saved;
    fegetenv(&saved.host);
    fesetenv(FE_DFL_ENV);
    saved.status = ExtendedStatus::save();
    ExtendedStatus::clear();
    saved.enclosing = noted;
    noted = NotedError{};
    return saved;
}

namespace {

FpFault fault_of(std::uint16_t first_fault) {
    switch (first_fault) {
        case ExtendedStatus::ZERO_DIVIDE: return FpFault::DivideByZero;
        case ExtendedStatus::OVERFLOW: return FpFault::Overflow;
        default: return FpFault::Invalid;
    }
}

}  // namespace

Ending end(const Saved& saved, Fault& fault) noexcept {
    const std::uint16_t first = ExtendedStatus::first_fault();
    const NotedError error = noted;
    noted = saved.enclosing;
    ExtendedStatus::restore(saved.status);
    fesetenv(&saved.host);

    // A fault before the noted status, or a fault and no status: the fault.
    const std::uint16_t before = error.noted ? error.flags_before : first;
    if (before != 0) {
        fault = Fault::floating_point(fault_of(before));
        return Ending::Faulted;
    }
    if (!error.noted) return Ending::Clean;
    fault = Fault::math_function(error.function, error.status);
    return Ending::Faulted;
}

}  // namespace computation
}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
