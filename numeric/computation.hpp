// A computation: a piece of the program's arithmetic whose faults come back
// to its caller as a value, as they would have ended the dialogue.
//
// run_computation(body) runs body() once in the program's working format
// (64-bit significand, round to nearest) and tells the fault that the
// dialogue's trapped arithmetic would have met first, or that there was
// none: the first invalid operation, division by zero or overflow (a store
// beyond the Real range included), or the first DOMAIN, OVERFLOW or TLOSS
// status of a built-in function, whichever came first.
//
// How, in the native format (computation_native.cpp): the computation sets
// the whole floating-point state it needs, the x87's (64-bit significand,
// round to nearest, every exception masked) and the SSE unit's (every
// exception masked, round to nearest, no flushing of denormals: the compiler
// compares Reals there), so a fault only sets its flag and the computation
// runs to its end; a built-in function notes its status, with the fault
// flags already set at that moment, on the calling thread. At the end the
// flags tell which came first. Only when two kinds of fault flag are set
// before any noted status does the order of the faults among them stay open:
// the run is then undecided, and the computation must be run in a format
// that tells. The library runs it again in the software format, which is
// built into it for that (see model/formats.hpp).
//
// In the bounded format (computation_bounded.cpp, numeric/bounded.hpp) a
// computation is certified or undecided, never faulted: any fault flag of
// the double arithmetic, any underflow or denormal operand, any noted
// math-function status and any decision that could not be certified leave
// it undecided, for an exact format to compute.
//
// In the software format (computation_software.cpp) every operation notes
// its own flags, and the first fault, on the calling thread: the end of the
// computation reads which came first, and a run is never undecided. The
// host's floating-point state is set to its default for the computation's
// length too.
//
// Either way the caller's floating-point state comes back exactly as it
// was: control words, rounding, flush modes and exception flags. No signal
// handler is involved and no lock is taken; calls from any number of threads
// may run at once, and in a child after fork.
//
// catch_faults(body) is run_computation with an answer even when undecided:
// it runs body() a second time with the faults trapped, as the dialogue
// runs, under a signal handler of its own (trapped_rerun.cpp). That takes
// the process's fault signal, so it is for a program that owns it: the tests
// use it to learn the x87's own first fault. The library and its programs
// never link it.
//
// What body() must be: a function of its inputs only, since it may run
// twice; it passes its inputs through take_inputs and its results through
// give_results, so that the compiler keeps every operation between the two
// (it knows nothing of the x87 flags); it holds only trivially destructible
// objects, since a trapped second run is left by a jump; and it calls
// nothing that waits or locks.
#pragma once

#include "numeric/arithmetic.hpp"

#include "magstation/fault.hpp"

#include <cfenv>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

namespace computation {

// The math-function error noted on this thread in the computation in progress.
struct NotedError {
    bool noted = false;
    FunctionStatus status = FunctionStatus::Domain;
    Builtin function = Builtin::Anint;
    // The fault flags set when it was noted; in the software format, the
    // first fault so far.
    std::uint16_t flags_before = 0;
};

// The caller's environment, and what an enclosing computation had noted.
struct Saved {
#if MAGSTATION_BOUNDED_FORMAT
#if defined(__x86_64__)
    std::uint32_t mxcsr;  // the double arithmetic's modes and flags
#else
    std::fenv_t host;
#endif
    bool doubted;  // an enclosing computation's doubt
#elif MAGSTATION_SOFTWARE_FORMAT
    ExtendedSavedStatus status;  // the software arithmetic's flags and first fault
    std::fenv_t host;            // the host's floating-point environment
#else
    std::uint16_t control;
    std::uint16_t status;  // exception flags, stack fault and error summary
    std::uint32_t mxcsr;   // the compiler does some comparisons of Reals in SSE
#endif
    NotedError enclosing;
};

enum class Ending : std::uint8_t { Clean, Faulted, Undecided };

// Saves the caller's environment and loads the masked one.
Saved begin() noexcept;

// Reads the outcome and restores the caller's environment. Faulted: `fault`
// is the first fault. Undecided: two kinds of fault flag were set, and
// `fault` is the likelier (invalid, then division, then overflow).
Ending end(const Saved& saved, Fault& fault) noexcept;

#if !MAGSTATION_SOFTWARE_FORMAT && !MAGSTATION_BOUNDED_FORMAT
// Puts `error` in place of what this thread has noted, and returns that.
NotedError exchange_noted(NotedError error) noexcept;

// Runs body(context) with the faults trapped and returns the first;
// `fallback` if it should complete after all (trapped_rerun.cpp).
Fault first_trapped_fault(void (*body)(void*), void* context, Fault fallback) noexcept;
#endif

}  // namespace computation

// Inside a body, first: makes the inputs count as read at this point, so
// that no operation on them is done before the computation has begun.
template <class T>
inline void take_input(T& input) {
    __asm__ volatile("" : "+m"(input));
}
template <class... T>
inline void take_inputs(T&... inputs) {
    (take_input(inputs), ...);
}

// Inside a body, last: makes the results stand in memory at this point, so
// that every operation that produced them is done before the flags are read.
template <class T>
inline void give_result(const T& result) {
    __asm__ volatile("" : : "m"(result) : "memory");
}
template <class... T>
inline void give_results(const T&... results) {
    (give_result(results), ...);
}

// What one run of a computation tells.
struct Caught {
    std::optional<Fault> fault;  // the first fault, or nothing
    // False when the order of two faults stayed open (the native format
    // only): `fault` is then the likelier of them, not known to be first.
    bool decided = true;
};

template <class Body>
Caught run_computation(Body&& body) {
    const computation::Saved saved = computation::begin();
    body();
    __asm__ volatile("" ::: "memory");
    Fault fault;
    switch (computation::end(saved, fault)) {
        case computation::Ending::Clean: return {};
        case computation::Ending::Faulted: return {fault, true};
        case computation::Ending::Undecided: break;
    }
    return {fault, false};
}

template <class Body>
std::optional<Fault> catch_faults(Body&& body) {
    const Caught caught = run_computation(body);
#if !MAGSTATION_SOFTWARE_FORMAT && !MAGSTATION_BOUNDED_FORMAT
    if (!caught.decided) {
        using B = std::remove_reference_t<Body>;
        return computation::first_trapped_fault([](void* b) { (*static_cast<B*>(b))(); }, &body, *caught.fault);
    }
#endif
    return caught.fault;
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
