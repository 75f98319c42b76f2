// The bounded format in lanes: several stations' values side by side, one
// station in each lane of a vector, so that one instruction computes an
// operation of several stations (model/stations_lanes.cpp).
//
// A RealLanesT holds a Real in each lane, exactly, as a double; a
// BoundedLanesT holds a double and its bound in each lane. Their operations
// are the bounded format's (bounded.hpp), lane by lane, with the same
// bounds, so the same argument makes them rigorous. Where the scalar format
// looks at its operands' bounds to choose an operation, the types choose
// here: a sum or difference of two Reals is done error-free (two-sum), a
// product of two Reals is exact, and any other sum takes the general bound,
// which holds for exact operands too.
//
// Doubt. A decision that cannot be certified in a lane marks that lane in
// the thread's doubted lanes (doubted_lanes()); the caller clears them
// before a group of stations and reads them after it. A lane that is
// doubted goes on with a harmless value in place of the one it could not
// vouch for (1, or a divisor of 1), so that it raises no flag of the
// double arithmetic: the flags are the thread's, one set for all the lanes,
// and a flag leaves the whole group undecided. A branch of the model on a
// lane's value is taken in every lane, and its result kept where the
// condition holds (when()); doubt raised in the lanes that do not take it is
// forgotten.
//
// The vectors are GCC's generic vector types: the compiler gives them the
// widest instructions of the target each function is compiled for (AVX2
// on x86-64 where the processor has it, SSE2 otherwise, NEON on aarch64,
// 128-bit SIMD in WebAssembly), from the one source. Every function here is
// inlined into its caller.
#pragma once

#include "magstation/real.hpp"
#include "numeric/bounded.hpp"

#include <bit>
#include <cstdint>
#include <type_traits>

// No vector crosses a call (see above), so the warning that 32-byte vectors
// are passed differently with and without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace magstation {
namespace lanes {

inline constexpr int LANES = 4;

using Doubles = double __attribute__((vector_size(LANES * sizeof(double))));
using Mask = std::int64_t __attribute__((vector_size(LANES * sizeof(std::int64_t))));  // all ones: true
using Integers = Mask;
using Floats = float __attribute__((vector_size(LANES * sizeof(float))));
using FloatBits = std::uint32_t __attribute__((vector_size(LANES * sizeof(std::uint32_t))));
using FloatMask = std::int32_t __attribute__((vector_size(LANES * sizeof(std::int32_t))));

#define MAGSTATION_LANES_INLINE [[gnu::always_inline]] inline
// The larger pieces of a station (a built-in function, the recursion) stay
// out of line in WebAssembly, where an engine compiles a function the size
// of a whole station with the register allocator of its lower tier; their
// vectors go through memory there, and no further than the caller's frame.
#if defined(__wasm__)
#define MAGSTATION_LANES_OUT_OF_LINE [[gnu::noinline]] inline
#else
#define MAGSTATION_LANES_OUT_OF_LINE MAGSTATION_LANES_INLINE
#endif

// x in every lane (a sum with zeros would lose the sign of -0).
MAGSTATION_LANES_INLINE Doubles splat(double x) noexcept {
#if defined(__wasm__)
    static_assert(LANES == 4);
    return Doubles{x, x, x, x};
#else
    Doubles d;
    for (int i = 0; i < LANES; ++i) d[i] = x;
    return d;
#endif
}

// |x| in each lane: the sign bit cleared.
MAGSTATION_LANES_INLINE Doubles magnitude(Doubles x) noexcept {
    return reinterpret_cast<Doubles>(reinterpret_cast<Mask>(x) & 0x7FFFFFFFFFFFFFFF);
}

// a where mask is true, b elsewhere.
MAGSTATION_LANES_INLINE Doubles select(Mask mask, Doubles a, Doubles b) noexcept {
    return reinterpret_cast<Doubles>((mask & reinterpret_cast<Mask>(a)) | (~mask & reinterpret_cast<Mask>(b)));
}

// Floats widened to doubles, and 32-bit masks to 64-bit ones, lane by lane.
// Written as loops, which GCC turns into one instruction of the target (GCC
// 12 splits __builtin_convertvector's widenings into halves); clang for
// WebAssembly leaves such a loop a loop, through memory, and does the
// conversion well.
MAGSTATION_LANES_INLINE Doubles widen(Floats f) noexcept {
#if defined(__wasm__)
    return __builtin_convertvector(f, Doubles);
#else
    Doubles d;
    for (int i = 0; i < LANES; ++i) d[i] = static_cast<double>(f[i]);
    return d;
#endif
}
MAGSTATION_LANES_INLINE Mask widen(FloatMask m) noexcept {
#if defined(__wasm__)
    return __builtin_convertvector(m, Mask);
#else
    Mask d;
    for (int i = 0; i < LANES; ++i) d[i] = m[i];
    return d;
#endif
}

// Whether a and b have the same bits, lane by lane. The comparison's type is
// the signed integer vector of the lanes' width that the compiler picks:
// GCC's and x86-64's is FloatMask, but clang for 32-bit WebAssembly picks
// long (as wide as int there), which widen() would not know; the cast makes
// it FloatMask everywhere.
MAGSTATION_LANES_INLINE FloatMask same_bits(Floats a, Floats b) noexcept {
    return reinterpret_cast<FloatMask>(reinterpret_cast<FloatBits>(a) == reinterpret_cast<FloatBits>(b));
}

// The doubted lanes of the stations in progress on this thread.
inline constinit thread_local Mask doubted{};

MAGSTATION_LANES_INLINE void doubt(Mask lanes) noexcept { doubted |= lanes; }
MAGSTATION_LANES_INLINE Mask doubted_lanes() noexcept { return doubted; }
MAGSTATION_LANES_INLINE void clear_doubt() noexcept { doubted = Mask{}; }

// The value of `compute()`, with the doubt it raises kept only where `mask`
// holds.
template <class Compute>
MAGSTATION_LANES_INLINE auto doubted_only_where(Mask mask, Compute compute) noexcept {
    const Mask before = doubted;
    const auto value = compute();
    doubted = before | (doubted & mask);
    return value;
}

// x rounded to an integral value, to nearest, ties to even, for |x| < 2^52.
MAGSTATION_LANES_INLINE Doubles nearest(Doubles x) noexcept {
    const Doubles shift = splat(0x1p52);
    const Doubles size = magnitude(x);
    const Doubles n = (shift + size) - shift;
    return select(x < 0, -n, n);
}

}  // namespace lanes

template <BoundPlant P>
struct BoundedLanesT;

// Reals of several stations, a lane each; each lane's double holds its Real
// exactly.
template <BoundPlant P>
struct RealLanesT {
    lanes::Doubles v;

    RealLanesT() noexcept = default;
    MAGSTATION_LANES_INLINE explicit RealLanesT(Real r) noexcept : v(lanes::splat(static_cast<double>(r.stored()))) {}
    MAGSTATION_LANES_INLINE explicit RealLanesT(lanes::Doubles values) noexcept : v(values) {}

    // The Reals r[0 ... LANES - 1]. A lane that is not a finite number, or
    // is a denormal (whose widening raises a flag), is doubted and holds 1.
    MAGSTATION_LANES_INLINE static RealLanesT load(const Real* r) noexcept {
        lanes::FloatBits bits;
#if defined(__wasm__)
        static_assert(sizeof(Real) == sizeof(std::uint32_t));
        __builtin_memcpy(&bits, r, sizeof bits);
#else
        for (int i = 0; i < lanes::LANES; ++i) bits[i] = std::bit_cast<std::uint32_t>(r[i].stored());
#endif
        const lanes::FloatBits exponent = bits & 0x7F800000u;
        const lanes::FloatBits fraction = bits & 0x007FFFFFu;
        const lanes::FloatMask usable = (exponent != 0x7F800000u) & ((exponent != 0) | (fraction == 0));
        const lanes::Mask ok = lanes::widen(usable);
        lanes::doubt(~ok);
        const lanes::Floats f = reinterpret_cast<lanes::Floats>(
            (bits & reinterpret_cast<lanes::FloatBits>(usable)) |
            (std::bit_cast<std::uint32_t>(1.0f) & ~reinterpret_cast<lanes::FloatBits>(usable)));
        return RealLanesT(lanes::widen(f));
    }

    // Lane i's Real: its double converted back, exactly.
    MAGSTATION_LANES_INLINE Real lane(int i) const noexcept { return Real(static_cast<float>(v[i])); }

    MAGSTATION_LANES_INLINE friend RealLanesT operator-(RealLanesT a) noexcept { return RealLanesT(-a.v); }
};

// Working values of several stations: in each lane, a double and its bound.
template <BoundPlant P>
struct BoundedLanesT {
    lanes::Doubles v;
    lanes::Doubles e;

    using Scalar = BoundedT<P>;
    using Stored = RealLanesT<P>;

    BoundedLanesT() noexcept = default;
    MAGSTATION_LANES_INLINE BoundedLanesT(lanes::Doubles value, lanes::Doubles bound) noexcept : v(value), e(bound) {}
    MAGSTATION_LANES_INLINE BoundedLanesT(Stored r) noexcept : v(r.v), e(lanes::Doubles{}) {}
    MAGSTATION_LANES_INLINE BoundedLanesT(Scalar s) noexcept : v(lanes::splat(s.v)), e(lanes::splat(s.e)) {}
    MAGSTATION_LANES_INLINE explicit BoundedLanesT(Real r) noexcept : BoundedLanesT(Stored(r)) {}

    MAGSTATION_LANES_INLINE static BoundedLanesT of(lanes::Doubles value, lanes::Doubles bound) noexcept {
        if constexpr (P == BoundPlant::Zero) return {value, lanes::Doubles{}};
        return {value, bound};
    }

    // r, its bound lifted where the processor has no flags (BoundedT's
    // lifted).
    MAGSTATION_LANES_INLINE static BoundedLanesT lifted(BoundedLanesT r) noexcept {
        if constexpr (lifts_bounds<P>) {
            const lanes::Mask tiny = (r.e > 0) & (r.e < bounded::BOUND_LEAST);
            r.e = lanes::select(tiny, lanes::splat(bounded::BOUND_LEAST), r.e);
        }
        return r;
    }

    // A sum: its operands' bounds and both roundings (BoundedT's sum).
    MAGSTATION_LANES_INLINE static BoundedLanesT sum(BoundedLanesT a, lanes::Doubles bv, lanes::Doubles be) noexcept {
        const lanes::Doubles s = a.v + bv;
        const lanes::Doubles carried = P == BoundPlant::SumDropsOperandBound ? a.e : a.e + be;
        return of(s, (carried + Scalar::rounding() * lanes::magnitude(s)) * bounded::K);
    }

    // The sum of two exact values, by two-sum (BoundedT's exact_sum).
    MAGSTATION_LANES_INLINE static BoundedLanesT exact_sum(lanes::Doubles av, lanes::Doubles bv) noexcept {
        const lanes::Doubles s = av + bv;
        const lanes::Doubles bb = s - av;
        const lanes::Doubles error = (av - (s - bb)) + (bv - bb);
        const lanes::Doubles inexact = lanes::select(error != 0, lanes::splat(1.0), lanes::Doubles{});
        return of(s, (lanes::magnitude(error) + bounded::W_ONLY * lanes::magnitude(s) * inexact) * bounded::K);
    }

    // The product with exact values r (BoundedT's times_exact).
    MAGSTATION_LANES_INLINE static BoundedLanesT times_exact(BoundedLanesT a, lanes::Doubles r) noexcept {
        const lanes::Doubles p = a.v * r;
        return lifted(of(p, (lanes::magnitude(r) * a.e + Scalar::rounding() * lanes::magnitude(p)) * bounded::K));
    }

    MAGSTATION_LANES_INLINE friend BoundedLanesT operator+(BoundedLanesT a, BoundedLanesT b) noexcept {
        return sum(a, b.v, b.e);
    }
    MAGSTATION_LANES_INLINE friend BoundedLanesT operator-(BoundedLanesT a, BoundedLanesT b) noexcept {
        return sum(a, -b.v, b.e);
    }
    MAGSTATION_LANES_INLINE friend BoundedLanesT operator-(BoundedLanesT a) noexcept { return {-a.v, a.e}; }

    MAGSTATION_LANES_INLINE friend BoundedLanesT operator*(BoundedLanesT a, BoundedLanesT b) noexcept {
        using lanes::magnitude;
        const lanes::Doubles p = a.v * b.v;
        const lanes::Doubles cross = P == BoundPlant::ProductDropsCrossTerm ? lanes::Doubles{} : magnitude(a.v) * b.e;
        return lifted(
            of(p, (((cross + magnitude(b.v) * a.e) + a.e * b.e) + Scalar::rounding() * magnitude(p)) * bounded::K));
    }

    // A quotient: a lane whose divisor's interval holds 0 is doubted, and
    // divides by 1.
    MAGSTATION_LANES_INLINE friend BoundedLanesT operator/(BoundedLanesT a, BoundedLanesT b) noexcept {
        using lanes::magnitude;
        const lanes::Doubles room = magnitude(b.v) - b.e;  // |divisor| is at least this
        const lanes::Mask ok = room > 0;
        lanes::doubt(~ok);
        const lanes::Doubles one = lanes::splat(1.0);
        const lanes::Doubles q = a.v / lanes::select(ok, b.v, one);
        const lanes::Doubles carried =
            P == BoundPlant::QuotientDropsDivisor ? a.e : a.e + magnitude(q) * lanes::select(ok, b.e, lanes::Doubles{});
        return lifted(of(q, (carried / lanes::select(ok, room, one) + Scalar::rounding() * magnitude(q)) * bounded::K));
    }

    // The square root of a value certified positive; another lane is
    // doubted, and takes the root of 1.
    MAGSTATION_LANES_INLINE static BoundedLanesT root(BoundedLanesT a) noexcept {
        const lanes::Mask ok = a.v > a.e * bounded::K;
        lanes::doubt(~ok);
        lanes::Doubles r;
        const lanes::Doubles x = lanes::select(ok, a.v, lanes::splat(1.0));
#if defined(__wasm__)
        r = lanes::Doubles{__builtin_sqrt(x[0]), __builtin_sqrt(x[1]), __builtin_sqrt(x[2]), __builtin_sqrt(x[3])};
#else
        for (int i = 0; i < lanes::LANES; ++i) r[i] = __builtin_sqrt(x[i]);
#endif
        const lanes::Doubles carried = P == BoundPlant::RootDropsOperand ? lanes::Doubles{} : a.e / r;
        return lifted(of(r, (carried + Scalar::rounding() * r) * bounded::K));
    }

    // The sign of b - a, certified, as masks: b above a, b below a; a lane
    // with neither and no equality is doubted (BoundedT's order).
    struct Order {
        lanes::Mask above, below;
    };
    MAGSTATION_LANES_INLINE static Order order(BoundedLanesT a, BoundedLanesT b) noexcept {
        const lanes::Doubles difference = b.v - a.v;
        const lanes::Doubles spread = a.e + b.e;
        const lanes::Doubles margin = spread * bounded::K;
        const Order o{difference > margin, difference < -margin};
        const lanes::Mask equal = (spread == 0) & (difference == 0);
        lanes::doubt(~(o.above | o.below | equal));
        return o;
    }
    MAGSTATION_LANES_INLINE friend lanes::Mask operator<(BoundedLanesT a, BoundedLanesT b) noexcept {
        return order(a, b).above;
    }
    MAGSTATION_LANES_INLINE friend lanes::Mask operator>(BoundedLanesT a, BoundedLanesT b) noexcept {
        return order(a, b).below;
    }
    MAGSTATION_LANES_INLINE friend lanes::Mask operator<=(BoundedLanesT a, BoundedLanesT b) noexcept {
        return ~order(a, b).below;
    }
    MAGSTATION_LANES_INLINE friend lanes::Mask operator>=(BoundedLanesT a, BoundedLanesT b) noexcept {
        return ~order(a, b).above;
    }
};

// Mixed operations: two Reals, or a Real with a scalar Real, are exact as
// in the scalar format; everything else goes through BoundedLanesT.
#define MAGSTATION_LANES_TEMPLATE \
    template <BoundPlant P>       \
    MAGSTATION_LANES_INLINE
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator+(RealLanesT<P> a, RealLanesT<P> b) noexcept {
    return BoundedLanesT<P>::exact_sum(a.v, b.v);
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator-(RealLanesT<P> a, RealLanesT<P> b) noexcept {
    return BoundedLanesT<P>::exact_sum(a.v, -b.v);
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator+(RealLanesT<P> a, Real b) noexcept { return a + RealLanesT<P>(b); }
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator+(Real a, RealLanesT<P> b) noexcept { return RealLanesT<P>(a) + b; }
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator-(RealLanesT<P> a, Real b) noexcept { return a - RealLanesT<P>(b); }
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator-(Real a, RealLanesT<P> b) noexcept { return RealLanesT<P>(a) - b; }
// Exact in both formats: 24-bit significands give at most 48 bits.
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(RealLanesT<P> a, RealLanesT<P> b) noexcept {
    return {a.v * b.v, lanes::Doubles{}};
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(RealLanesT<P> a, Real b) noexcept { return a * RealLanesT<P>(b); }
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(Real a, RealLanesT<P> b) noexcept { return RealLanesT<P>(a) * b; }
// A product with exact values carries one bound.
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(BoundedLanesT<P> a, RealLanesT<P> r) noexcept {
    return BoundedLanesT<P>::times_exact(a, r.v);
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(RealLanesT<P> r, BoundedLanesT<P> a) noexcept {
    return BoundedLanesT<P>::times_exact(a, r.v);
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(BoundedLanesT<P> a, Real r) noexcept {
    return a * RealLanesT<P>(r);
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(Real r, BoundedLanesT<P> a) noexcept {
    return a * RealLanesT<P>(r);
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(BoundedT<P> a, RealLanesT<P> r) noexcept {
    return BoundedLanesT<P>(a) * r;
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator*(RealLanesT<P> r, BoundedT<P> a) noexcept {
    return BoundedLanesT<P>(a) * r;
}
// A sum with an exact value adds no bound of its own.
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator+(BoundedLanesT<P> a, Real b) noexcept {
    return BoundedLanesT<P>::sum(a, lanes::splat(static_cast<double>(b.stored())), lanes::Doubles{});
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator+(Real b, BoundedLanesT<P> a) noexcept { return a + b; }
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator-(BoundedLanesT<P> a, Real b) noexcept {
    return BoundedLanesT<P>::sum(a, -lanes::splat(static_cast<double>(b.stored())), lanes::Doubles{});
}
MAGSTATION_LANES_TEMPLATE BoundedLanesT<P> operator-(Real b, BoundedLanesT<P> a) noexcept { return -a + b; }
// The rest: as working values.
#define MAGSTATION_LANES_MIXED(op, A, B) \
    MAGSTATION_LANES_TEMPLATE auto operator op(A a, B b) noexcept { return BoundedLanesT<P>(a) op BoundedLanesT<P>(b); }
MAGSTATION_LANES_MIXED(+, BoundedLanesT<P>, RealLanesT<P>)
MAGSTATION_LANES_MIXED(+, RealLanesT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(-, BoundedLanesT<P>, RealLanesT<P>)
MAGSTATION_LANES_MIXED(-, RealLanesT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(+, BoundedLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(+, BoundedT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(-, BoundedLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(-, BoundedT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(*, BoundedLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(*, BoundedT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(/, BoundedLanesT<P>, RealLanesT<P>)
MAGSTATION_LANES_MIXED(/, RealLanesT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(/, RealLanesT<P>, RealLanesT<P>)
MAGSTATION_LANES_MIXED(/, Real, RealLanesT<P>)
MAGSTATION_LANES_MIXED(/, RealLanesT<P>, Real)
MAGSTATION_LANES_MIXED(/, BoundedLanesT<P>, Real)
MAGSTATION_LANES_MIXED(/, Real, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(/, BoundedLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(/, BoundedT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(<, BoundedLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(>, BoundedLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(<, BoundedT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(>, BoundedT<P>, BoundedLanesT<P>)
MAGSTATION_LANES_MIXED(<, RealLanesT<P>, BoundedT<P>)
MAGSTATION_LANES_MIXED(>, RealLanesT<P>, BoundedT<P>)
#undef MAGSTATION_LANES_MIXED

// Comparisons of Reals are exact.
MAGSTATION_LANES_TEMPLATE lanes::Mask operator<(RealLanesT<P> a, Real b) noexcept {
    return a.v < static_cast<double>(b.stored());
}
MAGSTATION_LANES_TEMPLATE lanes::Mask operator>(RealLanesT<P> a, Real b) noexcept {
    return a.v > static_cast<double>(b.stored());
}
MAGSTATION_LANES_TEMPLATE lanes::Mask operator<(RealLanesT<P> a, int b) noexcept { return a.v < b; }
MAGSTATION_LANES_TEMPLATE lanes::Mask operator<(BoundedLanesT<P> a, int b) noexcept {
    return a < BoundedLanesT<P>(BoundedT<P>(b));
}

// The working value rounded to Reals, certified: in each lane, the two ends
// of a span that holds the whole interval v +- e round to the same Real, so
// every value between them does (rounding is monotonic), the working
// format's among them; or e = 0 and v is the working format's value. The
// span's ends are v -+ (e K + 2^-52 |v|): the added term outweighs the
// rounding of the ends' own subtraction and addition, so the rounded ends
// still enclose the interval. A lane whose span reaches beyond the normal
// Reals (a zero's sign, a denormal, an overflow) is doubted and holds 1.
template <BoundPlant P>
MAGSTATION_LANES_INLINE RealLanesT<P> to_real(BoundedLanesT<P> w) noexcept {
    using namespace lanes;
    const Doubles size = magnitude(w.v);
    const Doubles reach = w.e * bounded::K + 0x1p-52 * size;
    const Mask exact = w.e == 0;
    const Mask fits = (size - reach >= 0x1p-125) & (size + reach < 0x1p127);
    const Mask usable = exact | fits;
    const Doubles v = select(usable, w.v, splat(1.0));
    const Doubles r = select(fits & ~exact, reach, Doubles{});
    const Floats low = __builtin_convertvector(v - r, Floats);
    const Floats high = __builtin_convertvector(v + r, Floats);
    const Mask same = widen(same_bits(low, high));
    doubt(~(usable & (same | exact)));  // v + 0 would lose the sign of -0
    return RealLanesT<P>(widen(low));
}

// The result of `taken()` in the lanes where `condition` holds, `otherwise`
// elsewhere; doubt that `taken()` raises counts only where it holds.
template <BoundPlant P, class Taken>
MAGSTATION_LANES_INLINE RealLanesT<P> when(lanes::Mask condition, Taken taken, RealLanesT<P> otherwise) noexcept {
    const RealLanesT<P> value = lanes::doubted_only_where(condition, taken);
    return RealLanesT<P>(lanes::select(condition, value.v, otherwise.v));
}

// The recursion's arithmetic (model/recursion.hpp): a bound per formula.
//
// Every formula of the recursion combines Reals (exact) with sums,
// differences and products, and is rounded to a Real at once. For such a
// formula there is a cheaper bound than the running one: each of the two
// formats computes the same expression tree on the same exact leaves, and
// with rounding to nearest and no underflow the computed value differs
// from the exact one by at most gamma_k(r) |M|, where r is the format's
// unit roundoff, k the largest number of roundings on a path from a leaf to
// the root, gamma_k(r) = k r / (1 - k r), and M the expression evaluated
// with every leaf and every operation made non-negative (a difference
// becomes a sum of magnitudes). So the double and the working format's
// value differ by at most (gamma_k(2^-53) + gamma_k(2^-64)) M.
//
// FormulaT carries the double v, M (m, computed in double) and the depth k
// (the same in every lane, and known when the code is compiled). The one
// leaf that is not exact, a step factor of the recursion (a scalar working
// value with a bound b), is rounded at once after its product with the
// exact r, which is off by b |r| before any rounding: FactorProductT
// carries that term a, and its bound adds it as it is.
// A product of two Reals is exact in both formats: depth 0. The rounding
// to Reals multiplies m by K for the roundings of m's own computation (each
// may fall short by 1 - 2^-53, and no path has ten of them), and adds
// 2^-51 m, which exceeds 2^-52 |v| (|v| <= (1 + gamma_k) M), for the
// rounding of the span's ends, as to_real above does. V is a double for one
// station, or lanes::Doubles for several.

// |x|, and x in every lane, for a double or lanes of them.
MAGSTATION_LANES_INLINE double absolute(double x) noexcept { return bounded::magnitude(x); }
MAGSTATION_LANES_INLINE lanes::Doubles absolute(lanes::Doubles x) noexcept { return lanes::magnitude(x); }
template <class V>
MAGSTATION_LANES_INLINE V broadcast(double x) noexcept {
    if constexpr (std::is_same_v<V, double>)
        return x;
    else
        return lanes::splat(x);
}

template <BoundPlant P, class V = lanes::Doubles>
struct FormulaRealT;

template <BoundPlant P, class V = lanes::Doubles>
struct FormulaT {
    V v, m;
    int depth;

    MAGSTATION_LANES_INLINE friend FormulaT operator+(FormulaT x, FormulaT y) noexcept {
        return {x.v + y.v, P == BoundPlant::SumDropsOperandBound ? x.m : x.m + y.m,
                (x.depth > y.depth ? x.depth : y.depth) + 1};
    }
    MAGSTATION_LANES_INLINE friend FormulaT operator-(FormulaT x, FormulaT y) noexcept {
        return {x.v - y.v, P == BoundPlant::SumDropsOperandBound ? x.m : x.m + y.m,
                (x.depth > y.depth ? x.depth : y.depth) + 1};
    }
    MAGSTATION_LANES_INLINE friend FormulaT operator+(FormulaT x, Real r) noexcept {
        const double c = static_cast<double>(r.stored());
        return {x.v + c, x.m + bounded::magnitude(c), x.depth + 1};
    }
    MAGSTATION_LANES_INLINE friend FormulaT operator*(FormulaT x, Real r) noexcept {
        const double c = static_cast<double>(r.stored());
        return {x.v * c, x.m * bounded::magnitude(c), x.depth + 1};
    }
};

// A step factor's product: a scalar working value with its bound b, times
// exact values r. One rounding in each format (depth 1), and the factor's
// own distance b |r| before it, which adds to the bound as it is.
template <BoundPlant P, class V = lanes::Doubles>
struct FactorProductT {
    V v, m, a;
};

// Reals for the recursion: each lane's double, and its magnitude, which
// every formula's M needs.
template <BoundPlant P, class V>
struct FormulaRealT {
    using Formula = FormulaT<P, V>;
    V v, size;

    FormulaRealT() noexcept = default;
    MAGSTATION_LANES_INLINE explicit FormulaRealT(Real r) noexcept
        : v(broadcast<V>(static_cast<double>(r.stored()))), size(absolute(v)) {}
    MAGSTATION_LANES_INLINE explicit FormulaRealT(RealLanesT<P> r) noexcept : v(r.v), size(absolute(r.v)) {}
    // The Reals again: each double converted back, exactly.
    MAGSTATION_LANES_INLINE RealLanesT<P> reals() const noexcept { return RealLanesT<P>(v); }
    MAGSTATION_LANES_INLINE Real real() const noexcept { return Real(static_cast<float>(v)); }

    MAGSTATION_LANES_INLINE friend Formula operator+(FormulaRealT x, FormulaRealT y) noexcept {
        return {x.v + y.v, x.size + y.size, 1};
    }
    MAGSTATION_LANES_INLINE friend Formula operator-(FormulaRealT x, FormulaRealT y) noexcept {
        return {x.v - y.v, x.size + y.size, 1};
    }
    // Exact in both formats.
    MAGSTATION_LANES_INLINE friend Formula operator*(FormulaRealT x, FormulaRealT y) noexcept {
        return {x.v * y.v, x.size * y.size, 0};
    }
    MAGSTATION_LANES_INLINE friend Formula operator*(FormulaRealT x, Real r) noexcept {
        const double c = static_cast<double>(r.stored());
        return {x.v * c, x.size * bounded::magnitude(c), 0};
    }
    MAGSTATION_LANES_INLINE friend Formula operator*(Formula x, FormulaRealT y) noexcept {
        return {x.v * y.v, x.m * y.size, x.depth + 1};
    }
    MAGSTATION_LANES_INLINE friend FactorProductT<P, V> operator*(BoundedT<P> b, FormulaRealT y) noexcept {
        return {b.v * y.v, bounded::magnitude(b.v) * y.size, b.e * y.size};
    }
};

// The bound on the distance of w's double from the working format's value:
// gamma_k(2^-53) + gamma_k(2^-64) times M (for k below 2^10), and a step
// factor's own distance.
template <BoundPlant P>
constexpr double gamma(int depth) {
    constexpr double HALVING = P == BoundPlant::HalvedRounding ? 0.5 : 1.0;
    return depth * (0x1p-53 + 0x1p-64) * (1.0 + 0x1p-40) * HALVING * bounded::K;
}
template <BoundPlant P, class V>
MAGSTATION_LANES_INLINE V bound(FormulaT<P, V> w) noexcept {
    if constexpr (P == BoundPlant::Zero) return V{};
    return gamma<P>(w.depth) * w.m;
}
template <BoundPlant P, class V>
MAGSTATION_LANES_INLINE V bound(FactorProductT<P, V> w) noexcept {
    if constexpr (P == BoundPlant::Zero) return V{};
    return gamma<P>(1) * w.m + w.a * bounded::K;
}

// The value rounded to Reals, certified when both ends of the span v -+
// reach round to the same Real (reach 0: v is exact).
template <BoundPlant P>
MAGSTATION_LANES_INLINE FormulaRealT<P> round_span(lanes::Doubles v, lanes::Doubles reach) noexcept {
    using namespace lanes;
    const Floats low = __builtin_convertvector(v - reach, Floats);
    const Floats high = __builtin_convertvector(v + reach, Floats);
    const Mask same = widen(same_bits(low, high));
    doubt(~(same | (reach == 0)));  // v + 0 would lose the sign of -0
    FormulaRealT<P> real;
    real.v = widen(low);
    real.size = magnitude(real.v);
    return real;
}
// One station's: the calling thread's doubt (bounded.hpp) is raised.
template <BoundPlant P>
MAGSTATION_LANES_INLINE FormulaRealT<P, double> round_span(double v, double reach) noexcept {
    const float low = static_cast<float>(v - reach), high = static_cast<float>(v + reach);
    if (std::bit_cast<std::uint32_t>(low) != std::bit_cast<std::uint32_t>(high) && reach != 0) bounded::doubt();
    FormulaRealT<P, double> real;
    real.v = static_cast<double>(low);
    real.size = bounded::magnitude(real.v);
    return real;
}

template <BoundPlant P, class V>
MAGSTATION_LANES_INLINE FormulaRealT<P, V> to_real(FormulaT<P, V> w) noexcept {
    if constexpr (P == BoundPlant::Zero) return round_span<P>(w.v, V{});
    return round_span<P>(w.v, bound(w) + 0x1p-51 * w.m);
}
template <BoundPlant P, class V>
MAGSTATION_LANES_INLINE FormulaRealT<P, V> to_real(FactorProductT<P, V> w) noexcept {
    if constexpr (P == BoundPlant::Zero) return round_span<P>(w.v, V{});
    return round_span<P>(w.v, bound(w) + 0x1p-51 * w.m);
}

#undef MAGSTATION_LANES_TEMPLATE
}  // namespace magstation

#pragma GCC diagnostic pop
