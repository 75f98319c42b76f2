// The working format and the one rounding to a Real.
//
// The working format is the x87's 80-bit double-extended format: the native
// long double on x86-64, or Extended, the same format in software, on any
// processor. The model and the built-in functions are written once, against
// Work; the few operations that differ between the two (the rounding to a
// Real, the argument classes, the integral roundings, the square root) are
// the functions below.
//
// A source file is compiled for one working format: the software one where
// MAGSTATION_SOFTWARE_FORMAT is 1, the native one otherwise. Everything that
// depends on the format lives in the format's own namespace, which is inline:
// code names it as magstation::Work, magstation::sin and so on, and gets its
// own file's format. So the model can be built for more than one format into
// the same program (cmake/working_formats.cmake): the library's main format
// is the build's MAGSTATION_WORKING_FORMAT, and an x86-64 build also has the
// software format, which always tells which fault came first.
#pragma once

#include "magstation/real.hpp"

#include <cstdint>
#include <limits>

#if MAGSTATION_SOFTWARE_FORMAT
#include "numeric/extended.hpp"
#define MAGSTATION_FORMAT_NAMESPACE software_format
#else
#define MAGSTATION_FORMAT_NAMESPACE native_format
#endif

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

#if MAGSTATION_SOFTWARE_FORMAT

using Work = Extended;

// An operation on two Reals is done in the working format, as it is when
// they widen to the native long double. Arithmetic of a Real with a host
// number would go through the host's long double, which is no working
// format here: it is refused, so that every constant of an expression is a
// Real or a Work.
constexpr Work operator+(Real a, Real b) noexcept { return Work(a) + Work(b); }
constexpr Work operator-(Real a, Real b) noexcept { return Work(a) - Work(b); }
constexpr Work operator*(Real a, Real b) noexcept { return Work(a) * Work(b); }
constexpr Work operator/(Real a, Real b) noexcept { return Work(a) / Work(b); }
constexpr Work operator-(Real a) noexcept { return -Work(a); }
Work operator+(Real, long double) = delete;
Work operator-(Real, long double) = delete;
Work operator*(Real, long double) = delete;
Work operator/(Real, long double) = delete;
Work operator+(long double, Real) = delete;
Work operator-(long double, Real) = delete;
Work operator*(long double, Real) = delete;
Work operator/(long double, Real) = delete;

// Rounds a working value to a Real (to nearest, ties to even). A value beyond
// the Real range raises overflow, the fault of a store.
inline Real to_real(Work w) { return Real(to_float(w)); }

// Faults are noted as each operation raises them: nothing is pending.
inline void raise_pending_faults() {}

#else

using Work = long double;
static_assert(std::numeric_limits<Work>::digits == 64 && std::numeric_limits<Work>::max_exponent == 16384,
              "the native working format is the 80-bit extended format");

// Rounds a working value to a Real (to nearest, ties to even). A value beyond
// the Real range is an overflow fault. The value is made to stand in an x87
// register first: the compiler would otherwise fold an operation on two Reals
// that is stored at once into a single-precision instruction, which gives the
// same bits but does not raise the fault.
inline Real to_real(Work w) {
    __asm__("" : "+t"(w));
    return Real(static_cast<float>(w));
}

// A trapped fault of the working-format arithmetic (a store included) is
// raised by the next floating-point instruction after it; this raises a
// pending one now. Every routine whose results may be used calls it before it
// returns, so that nothing that follows a faulting operation runs.
inline void raise_pending_faults() { __asm__ volatile("fwait" ::: "memory"); }

#endif

// ---- the operations that differ between the formats ----

// The argument classes of the built-in functions, as the x87's examine
// instruction sorts a value: an encoding that is no number in any sense
// (an unnormal, say) counts as a NaN.
enum class ArgumentClass { Finite, ZeroOrDenormal, NaN, Infinity };

#if MAGSTATION_SOFTWARE_FORMAT

inline ArgumentClass argument_class(Work x) {
    switch (classify(x)) {
        case ExtendedClass::Normal: return ArgumentClass::Finite;
        case ExtendedClass::Zero:
        case ExtendedClass::Denormal: return ArgumentClass::ZeroOrDenormal;
        case ExtendedClass::Infinity: return ArgumentClass::Infinity;
        case ExtendedClass::NaN:
        case ExtendedClass::Unsupported: break;
    }
    return ArgumentClass::NaN;
}

// x rounded to an integral value, to nearest, ties to even.
inline Work nearest_integral(Work x) { return round_to_integral(x); }

// The integer nearest x, ties to even, for |x| below 2^63.
inline std::int64_t nearest_integer(Work x) { return to_int64(x); }

// x truncated toward zero, as an int, for |x| below 2^31.
inline int truncated_int(Work x) { return static_cast<int>(to_int64(truncate(x))); }

// The square root, correctly rounded, of a positive finite x.
inline Work square_root(Work x) { return correctly_rounded_sqrt(x); }

// |x|: the sign cleared, nothing raised.
inline Work magnitude(Work x) { return Extended::from_parts(false, x.biased_exponent(), x.significand()); }

#else

inline ArgumentClass argument_class(Work x) {
    std::uint16_t status;
    __asm__("fxam\n\tfnstsw %0" : "=a"(status) : "t"(x));
    constexpr std::uint16_t C0 = 0x0100, C2 = 0x0400, C3 = 0x4000;
    switch (status & (C3 | C2 | C0)) {
        case C2: return ArgumentClass::Finite;              // normal
        case C3: return ArgumentClass::ZeroOrDenormal;      // zero
        case C3 | C2: return ArgumentClass::ZeroOrDenormal; // denormal
        case C2 | C0: return ArgumentClass::Infinity;
        default: return ArgumentClass::NaN;                 // NaN, unsupported, empty
    }
}

inline Work nearest_integral(Work x) {
    __asm__("frndint" : "+t"(x));
    return x;
}

inline std::int64_t nearest_integer(Work x) {
    std::int64_t n;
    __asm__("fistpll %0" : "=m"(n) : "t"(x) : "st");
    return n;
}

// A conversion that truncates; the x87 switches its rounding for it.
inline int truncated_int(Work x) { return static_cast<int>(x); }

inline Work square_root(Work x) {
    __asm__("fsqrt" : "+t"(x));
    return x;
}

inline Work magnitude(Work x) { return __builtin_fabsl(x); }

#endif

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
