// Computations in the bounded format: see computation.hpp and bounded.hpp.
//
// The double arithmetic runs in its default modes (every exception masked,
// round to nearest, no flushing of denormals), which its bounds assume,
// with its flags cleared; at the end any flag that can spoil a bound or
// stands for a fault (invalid, denormal operand, division by zero,
// overflow, underflow) or a raised doubt leaves the computation undecided.
// Where there are no flags (WebAssembly), the doubt alone does.
// The caller's modes and flags come back exactly as they were. The x87 is
// not used.
#include "numeric/computation.hpp"

#include "numeric/builtins.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

// Any status of a built-in function is a fault for an exact format to name.
void note_function_error(FunctionStatus, Builtin) noexcept { bounded::doubt(); }

namespace computation {

#if defined(__x86_64__)
namespace {

constexpr std::uint32_t DEFAULT_MXCSR = 0x1F80;  // every exception masked, round to nearest
constexpr std::uint32_t SPOILING_FLAGS = 0x1F;   // invalid, denormal, zero divide, overflow, underflow

std::uint32_t read_mxcsr() noexcept {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value)::"memory");
    return value;
}
void load_mxcsr(std::uint32_t value) noexcept { __asm__ volatile("ldmxcsr %0" ::"m"(value) : "memory"); }

}  // namespace

Saved begin() noexcept {
    Saved saved;
    saved.mxcsr = read_mxcsr();
    load_mxcsr(DEFAULT_MXCSR);
    saved.doubted = bounded::doubted();
    bounded::set_doubt(false);
    return saved;
}

Ending end(const Saved& saved, Fault& fault) noexcept {
    const bool spoiled = (read_mxcsr() & SPOILING_FLAGS) != 0 || bounded::doubted();
    load_mxcsr(saved.mxcsr);
    bounded::set_doubt(saved.doubted);
    fault = Fault::floating_point(FpFault::Invalid);  // of no meaning: an exact format tells
    return spoiled ? Ending::Undecided : Ending::Clean;
}

#elif defined(__wasm__)

// WebAssembly's double arithmetic has no flags and no modes (always round to
// nearest, never a trap): the format lifts its bounds so that underflow
// cannot spoil them (bounded.hpp, "Without flags"), so the doubt alone
// decides.
Saved begin() noexcept {
    Saved saved;
    saved.doubted = bounded::doubted();
    bounded::set_doubt(false);
    return saved;
}

Ending end(const Saved& saved, Fault& fault) noexcept {
    const bool spoiled = bounded::doubted();
    bounded::set_doubt(saved.doubted);
    fault = Fault::floating_point(FpFault::Invalid);
    return spoiled ? Ending::Undecided : Ending::Clean;
}

#else

Saved begin() noexcept {
    Saved saved;
    fegetenv(&saved.host);
    fesetenv(FE_DFL_ENV);
    saved.doubted = bounded::doubted();
    bounded::set_doubt(false);
    return saved;
}

Ending end(const Saved& saved, Fault& fault) noexcept {
    const bool spoiled =
        fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0 || bounded::doubted();
    fesetenv(&saved.host);
    bounded::set_doubt(saved.doubted);
    fault = Fault::floating_point(FpFault::Invalid);
    return spoiled ? Ending::Undecided : Ending::Clean;
}

#endif

}  // namespace computation
}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
