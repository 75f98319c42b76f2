// The working format and the one rounding to a Real.
//
// The working format is the x87's 80-bit double-extended format: the native
// long double on x86-64, or Extended, the same format in software, on any
// processor. The model and the built-in functions are written once, against
// Work; the few operations that differ between the formats (the rounding to
// a Real, the argument classes, the integral roundings, the square root, the
// split of a value into halves) are the functions below.
//
// A third format stands in front of the two: the bounded format
// (bounded.hpp), IEEE double arithmetic that carries a bound on its distance
// from the working format and certifies each of these operations, or
// raises its doubt, so that an exact format computes the station instead.
//
// A source file is compiled for one format: the bounded one where
// MAGSTATION_BOUNDED_FORMAT is 1, the software one where
// MAGSTATION_SOFTWARE_FORMAT is 1, the native one otherwise. Everything that
// depends on the format lives in the format's own namespace, which is inline:
// code names it as magstation::Work, magstation::sin and so on, and gets its
// own file's format. So the model can be built for more than one format into
// the same program (cmake/working_formats.cmake): the library's main format
// is the build's MAGSTATION_WORKING_FORMAT, every build has the bounded
// format, and an x86-64 build also has the software format, which always
// tells which fault came first.
#pragma once

#include "magstation/real.hpp"

#include <cstdint>
#include <limits>

#if MAGSTATION_BOUNDED_FORMAT
#include "numeric/bounded.hpp"
#if MAGSTATION_BOUND_PLANT
#define MAGSTATION_FORMAT_NAMESPACE bounded_planted_format
#else
#define MAGSTATION_FORMAT_NAMESPACE bounded_format
#endif
#elif MAGSTATION_SOFTWARE_FORMAT
#include "numeric/extended.hpp"
#define MAGSTATION_FORMAT_NAMESPACE software_format
#else
#define MAGSTATION_FORMAT_NAMESPACE native_format
#endif

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

#if MAGSTATION_BOUNDED_FORMAT

#ifndef MAGSTATION_BOUND_PLANT
#define MAGSTATION_BOUND_PLANT 0
#endif
using Work = BoundedT<static_cast<BoundPlant>(MAGSTATION_BOUND_PLANT)>;

// As in the software format: an operation on Reals is one of the format,
// and a host long double takes no part. Comparisons of Reals are exact in
// double, so that no x87 instruction touches the caller's x87 state.
constexpr double exact(Real r) noexcept { return static_cast<double>(r.stored()); }
[[gnu::always_inline]] constexpr Work operator+(Real a, Real b) noexcept { return Work::exact_sum(exact(a), exact(b)); }
[[gnu::always_inline]] constexpr Work operator-(Real a, Real b) noexcept {
    return Work::exact_sum(exact(a), -exact(b));
}
[[gnu::always_inline]] constexpr Work operator*(Work a, Real b) noexcept { return Work::times_exact(a, exact(b)); }
[[gnu::always_inline]] constexpr Work operator*(Real a, Work b) noexcept { return Work::times_exact(b, exact(a)); }
// Exact in both formats: 24-bit significands give at most 48 bits.
[[gnu::always_inline]] constexpr Work operator*(Real a, Real b) noexcept {
    return Work::of(static_cast<double>(a.stored()) * static_cast<double>(b.stored()), 0.0);
}
constexpr Work operator/(Real a, Real b) noexcept { return Work(a) / Work(b); }
constexpr Work operator-(Real a) noexcept { return -Work(a); }
constexpr bool operator<(Real a, Real b) noexcept { return exact(a) < exact(b); }
constexpr bool operator>(Real a, Real b) noexcept { return exact(a) > exact(b); }
constexpr bool operator<(Real a, int b) noexcept { return exact(a) < b; }
constexpr bool operator>(Real a, int b) noexcept { return exact(a) > b; }

namespace certified {

using magstation::bounded::doubt;
using magstation::bounded::K;
using magstation::bounded::magnitude;

constexpr std::uint64_t bits_of(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }

// The binade's bottom of a finite non-zero |x|: 2^floor(log2 |x|).
constexpr double binade(double x) noexcept { return std::bit_cast<double>(bits_of(x) & 0x7FF0000000000000u); }

// x rounded to an integral value, to nearest, ties to even, for |x| < 2^52.
constexpr double nearest(double x) noexcept {
    constexpr double SHIFT = 0x1p52;
    return x < 0 ? -((SHIFT - x) - SHIFT) : (SHIFT + x) - SHIFT;
}

// The integral value nearest every value within the bound of x, when there
// is one and |x| < 2^52; otherwise the doubt is raised and 0 returned.
inline double certain_nearest(Work x) noexcept {
    constexpr double SAFE_HALF = 0.5 * (1.0 - 0x1p-50);
    if (!(magnitude(x.v) < 0x1p52)) {
        doubt();
        return 0.0;
    }
    const double n = nearest(x.v);
    if (x.e != 0 && !(magnitude(x.v - n) + x.e * K < SAFE_HALF)) doubt();
    return n;
}

}  // namespace certified

// The working format's value rounded to a Real, certified: the whole
// interval v +- e lies strictly inside the rounding cell of one Real (or v
// is exact). The Real's neighbours come from its bits: no library call.
[[gnu::always_inline]] inline Real to_real(Work w) {
    const float f = static_cast<float>(w.v);
    if (w.e == 0) return Real(f);  // the same rounding of the same value
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f) & 0x7FFFFFFFu;
    if (bits == 0 || bits >= 0x7F7FFFFFu || !(bounded::magnitude(w.v) > w.e * bounded::K)) {
        bounded::doubt();  // a zero's sign, the edge of the range, or no sign at all
        return Real(f);
    }
    const double at = static_cast<double>(std::bit_cast<float>(bits));
    const double up = static_cast<double>(std::bit_cast<float>(bits + 1)) - at;    // exact
    const double down = at - static_cast<double>(std::bit_cast<float>(bits - 1));  // exact
    const double offset = bounded::magnitude(w.v) - at;                            // exact
    const double reach = w.e * bounded::K;
    if (!(offset + reach < 0.5 * up && reach - offset < 0.5 * down)) bounded::doubt();
    return Real(f);
}

// Nothing is pending: the flags are read at the computation's end.
inline void raise_pending_faults() {}

// The doubt of the computation in progress (exact formats have none).
inline bool doubted() { return bounded::doubted(); }
inline void raise_doubt() { bounded::doubt(); }
inline void clear_doubt() { bounded::set_doubt(false); }

#elif MAGSTATION_SOFTWARE_FORMAT

using Work = Extended;

// An operation on two Reals is done in the working format, as it is when
// they widen to the native long double. Arithmetic of a Real with a host
// number would go through the host's long double, which is no working
// format here: it is refused (see below), so that every constant of an expression is a
// Real or a Work.
constexpr Work operator+(Real a, Real b) noexcept { return Work(a) + Work(b); }
constexpr Work operator-(Real a, Real b) noexcept { return Work(a) - Work(b); }
constexpr Work operator*(Real a, Real b) noexcept { return Work(a) * Work(b); }
constexpr Work operator/(Real a, Real b) noexcept { return Work(a) / Work(b); }
constexpr Work operator-(Real a) noexcept { return -Work(a); }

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

#if MAGSTATION_BOUNDED_FORMAT || MAGSTATION_SOFTWARE_FORMAT
// In either of these formats arithmetic of a Real with a host number would
// go through the host's long double, which is no working format: it is
// refused, so that every constant of an expression is a Real or a Work.
Work operator+(Real, long double) = delete;
Work operator-(Real, long double) = delete;
Work operator*(Real, long double) = delete;
Work operator/(Real, long double) = delete;
Work operator+(long double, Real) = delete;
Work operator-(long double, Real) = delete;
Work operator*(long double, Real) = delete;
Work operator/(long double, Real) = delete;
#endif

#if !MAGSTATION_BOUNDED_FORMAT
// An exact format decides everything: it has no doubt.
inline bool doubted() { return false; }
inline void raise_doubt() {}
inline void clear_doubt() {}
#endif

// ---- the operations that differ between the formats ----

// The argument classes of the built-in functions, as the x87's examine
// instruction sorts a value: an encoding that is no number in any sense
// (an unnormal, say) counts as a NaN.
enum class ArgumentClass { Finite, ZeroOrDenormal, NaN, Infinity };

#if MAGSTATION_BOUNDED_FORMAT

// Finite and non-zero, or exactly zero; a value whose interval holds 0 is
// doubted. A double that is not finite has raised a flag already. A non-zero
// value is far above the working format's denormals: the doubles' range
// ends at 2^-1074.
inline ArgumentClass argument_class(Work x) {
    if (x.v == 0 && x.e == 0) return ArgumentClass::ZeroOrDenormal;
    if (!(bounded::magnitude(x.v) > x.e * bounded::K) || !(bounded::magnitude(x.v) <= 0x1p1023)) bounded::doubt();
    return ArgumentClass::Finite;
}

inline Work nearest_integral(Work x) {
    if (x.e == 0 && !(bounded::magnitude(x.v) < 0x1p52)) return x;  // integral already
    return Work::of(certified::certain_nearest(x), 0.0);
}

inline std::int64_t nearest_integer(Work x) { return static_cast<std::int64_t>(certified::certain_nearest(x)); }

// Truncation toward zero: certified when no integer lies within the bound
// of v other than below it in the same cell.
inline int truncated_int(Work x) {
    if (!(bounded::magnitude(x.v) < 0x1p31)) {
        bounded::doubt();
        return 0;
    }
    const int t = static_cast<int>(x.v);
    if (x.e != 0) {
        const double part = bounded::magnitude(x.v - t);  // exact
        const double reach = x.e * bounded::K;
        if (!(part > reach && (1.0 - part) > reach * bounded::K)) bounded::doubt();
    }
    return t;
}

inline Work square_root(Work x) { return Work::root(x); }

inline Work magnitude(Work x) { return Work::of(bounded::magnitude(x.v), x.e); }

// Splits x into a high part of 32 significant bits and the rest, as the
// working format's split gives them: its high part is x rounded to nearest
// on 32 bits, and so is the double's (Veltkamp's split with 2^21 + 1), when
// the interval of x holds no point halfway between two 32-bit values (where
// the two may round apart) and stays in one binade. The high part is then
// exact, the rest carries x's bound.
struct Split {
    Work high, low;
};
inline Split split(Work x) {
    constexpr double SPLITTER = 0x1p21 + 1.0;
    const double t = SPLITTER * x.v;
    const double high = t - (t - x.v);
    const double rest = x.v - high;  // exact
    // Even an exact x is checked: the two splits may break a tie apart.
    const double bottom = certified::binade(x.v);
    const double reach = x.e * bounded::K;
    const double half_cell = bottom * 0x1p-32;
    const bool in_binade = reach == 0 || bounded::magnitude(x.v) - bottom > reach;
    if (!(bounded::magnitude(rest) + reach < half_cell && in_binade) && x.v != 0) bounded::doubt();
    return {Work::of(high, 0.0), Work::of(rest, x.e)};
}

#elif MAGSTATION_SOFTWARE_FORMAT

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
        case C2: return ArgumentClass::Finite;               // normal
        case C3: return ArgumentClass::ZeroOrDenormal;       // zero
        case C3 | C2: return ArgumentClass::ZeroOrDenormal;  // denormal
        case C2 | C0: return ArgumentClass::Infinity;
        default: return ArgumentClass::NaN;  // NaN, unsupported, empty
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

#if !MAGSTATION_BOUNDED_FORMAT
// Splits x into a high part of 32 significant bits and the exact rest
// (Veltkamp's split).
struct Split {
    Work high, low;
};
[[gnu::always_inline]] inline Split split(Work x) {
    constexpr Work SPLITTER = Work(0x1p32L + 1.0L);
    Work t = SPLITTER * x;
    Work high = t - (t - x);
    return {high, x - high};
}
#endif

// The value of `taken()` where `condition` holds, `otherwise` where it does
// not: a branch of the model on a value, written so that several stations
// in lanes (bounded_lanes.hpp) can take it too.
template <class Taken>
[[gnu::always_inline]] inline Real when(bool condition, Taken taken, Real otherwise) {
    return condition ? taken() : otherwise;
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
