// The bounded working format: IEEE double arithmetic that knows how far it
// may be from the 80-bit extended format.
//
// A Bounded is a double v and a bound e: the value W that the working
// format (the x87's 80-bit format, native or in software) would hold at the
// same point of the same computation lies within e of v, |W - v| <= e.
// Every operation computes its double and a new bound that covers
//   - its operands' bounds, carried through the operation,
//   - the double's rounding (at most u = 2^-53 of the result) and
//   - the working format's rounding (at most w = 2^-64 of its result),
// so the invariant holds after it whenever it held before. Inputs (Reals)
// and small integers are exact (e = 0); a constant carries the distance
// from its double to its working-format value.
//
// Why the bounds hold. With rounding to nearest and no underflow, the double
// result r of an operation on exact reals is within u|r| of the exact
// result x, and the working format's result W within w|W| of its own exact
// result X. For a sum, X - x is at most the operands' bounds, and
//   |W - r| <= |W - X| + |X - x| + |x - r| <= w|W| + (ea + eb) + u|r|,
// with |W| <= |r| + |W - r|, which gives (ea + eb + (u + w)|r|) / (1 - w).
// For a product x = av bv, X = A B differs from it by at most
// |av| eb + |bv| ea + ea eb; for a quotient by at most
// (ea + |av/bv| eb) / (|bv| - eb), the divisor's interval not holding 0;
// for a square root by at most ea / sqrt(av). The constant C = 2^-53 +
// 2^-63 exceeds (u + w) / (1 - w). The bound itself is computed in double
// arithmetic, rounded to nearest, so each of its few operations may fall
// short by a factor 1 - u: the sum of its terms is multiplied by
// K = 1 + 2^-45, which exceeds the (1 - u)^-10 of ten such roundings.
// A sum of two exact operands is done error-free (Knuth's two-sum): the
// double's error is then known exactly, and an exact sum stays exact. A
// product of two Reals is exact in both formats (48 bits).
//
// Underflow, overflow, invalid operations and division by zero of the
// double arithmetic are not looked at here: they raise the processor's
// flags, and the computation that runs the bounded format (computation_
// bounded.cpp) reads them at its end and gives the station up. The bounds
// are only valid without them.
//
// Without flags. WebAssembly's double arithmetic has no flags, so there the
// format makes underflow harmless instead: every product, quotient and
// square root lifts a bound that is not 0 to at least 2^-450 (a larger bound
// holds wherever a smaller one does). Why that is enough:
//   - A bound is 0 only on an exact value, and an exact value is 0 or of a
//     size of at least 2^-298: the Reals are at least 2^-149, a product of
//     two at least 2^-298, and an exact sum or two-sum of such values is a
//     multiple of 2^-298. A product or quotient of two exact values is then
//     at least 2^-596 or 0 (an exact value is below 2^257): it never
//     underflows, and its bound, its own rounding, is 0 only when it is 0.
//   - Every other bound is at least 2^-450: a product's, quotient's or
//     root's is lifted; a sum's is at least its operands'; a two-sum's at
//     least its error, a multiple of 2^-298; a constant's far more. Where an
//     operand is exact and not 0, the other's bound times it stays above
//     0; where it is an exact 0, so is the product, in both formats.
//   - So where a double underflows (its error up to 2^-1075 beside its
//     relative rounding term) or a term of a bound does (losing up to
//     2^-1075), the result's bound is at least 2^-450, and K's slack over the
//     roundings it covers, 2^-46 of the bound, covers those losses too.
//   - An overflow gives an infinity whose bound is infinite; an infinity
//     gives infinite or NaN bounds to whatever it reaches, and every decision
//     and rounding doubts a value whose bound is not finite (a NaN or an
//     infinity never counts as within a margin).
// A tiny station (a latitude of 1e-45, whose powers fall below 2^-450) is
// then doubted where a decision meets such a bound, and computed by an exact
// format, as any other doubted one.
//
// Decisions: every comparison, integral rounding, conversion to an integer,
// argument class and rounding to a Real is certified, that is, shown to come
// out as the working format would decide it for every value within the
// bound; where it cannot be, the calling thread's doubt is raised (doubt())
// and the computation's outcome is undecided, so that an exact format
// computes the station instead. A doubted computation goes on to its end
// with values that keep every index in range, and its results are unused.
//
// BoundedT is a template on a BoundPlant only so that the tests can build
// versions with a fault planted in the bound and show that they catch it;
// the library's bounded format is BoundedT<BoundPlant::None>.
#pragma once

#include "magstation/real.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace magstation {

namespace bounded {

// Raises the calling thread's doubt: a decision of the computation in
// progress could not be certified.
[[gnu::cold]] void doubt() noexcept;
// The calling thread's doubt, and a way to set it.
bool doubted() noexcept;
void set_doubt(bool value) noexcept;

inline constexpr double U_PLUS_W = 0x1p-53 + 0x1p-63;  // C above
inline constexpr double W_ONLY = 0x1p-64 + 0x1p-74;    // the working format's rounding alone
inline constexpr double K = 1.0 + 0x1p-45;             // for the bound's own roundings

constexpr double magnitude(double x) { return __builtin_fabs(x); }

// Whether the processor has no floating-point flags to read, so that the
// format makes underflow harmless itself (see "Without flags" above).
#if defined(__wasm__)
inline constexpr bool WITHOUT_FLAGS = true;
#else
inline constexpr bool WITHOUT_FLAGS = false;
#endif

// The least bound, other than 0, of a product, quotient or root.
inline constexpr double BOUND_LEAST = 0x1p-450;

}  // namespace bounded

// Faults planted in the bound, for the tests that must catch them.
enum class BoundPlant {
    None,
    Zero,                   // no bound at all
    HalvedRounding,         // half the rounding term
    SumDropsOperandBound,   // a sum ignores its second operand's bound
    ProductDropsCrossTerm,  // a product ignores |av| eb
    QuotientDropsDivisor,   // a quotient ignores its divisor's bound
    RootDropsOperand,       // a square root ignores its operand's bound
    // Not a fault: the lifted bounds of a processor without flags, on one
    // with them, for the tests that show what the lifting catches.
    LiftedBounds,
};

// Whether BoundedT<P> lifts its results' bounds.
template <BoundPlant P>
inline constexpr bool lifts_bounds = bounded::WITHOUT_FLAGS || P == BoundPlant::LiftedBounds;

template <BoundPlant P>
class BoundedT {
public:
    double v = 0.0;  // the double
    double e = 0.0;  // the bound on its distance from the working format's value

    static constexpr BoundPlant plant = P;

    constexpr BoundedT() noexcept = default;
    constexpr BoundedT(Real r) noexcept : v(static_cast<double>(r.stored())) {}
    constexpr BoundedT(int n) noexcept : v(n) {}
    constexpr explicit BoundedT(std::int64_t n) noexcept : v(static_cast<double>(n)) {
        if (bounded::magnitude(v) >= 0x1p53) e = bounded::magnitude(v) * bounded::U_PLUS_W * bounded::K;
    }
    // A constant of the working format: a long double whose value the
    // working format holds exactly (at most 64 significant bits).
    constexpr explicit BoundedT(long double constant) noexcept : v(static_cast<double>(constant)) {
        const long double gap = constant - static_cast<long double>(v);  // exact
        e = static_cast<double>(gap < 0 ? -gap : gap) * bounded::K;
    }
    [[gnu::always_inline]] static constexpr BoundedT of(double value, double bound) noexcept {
        BoundedT b;
        b.v = value;
        b.e = P == BoundPlant::Zero ? 0.0 : bound;
        return b;
    }

    // r, its bound lifted to BOUND_LEAST where the processor has no flags
    // and it is below but not 0 ("Without flags" above).
    [[gnu::always_inline]] static constexpr BoundedT lifted(BoundedT r) noexcept {
        if constexpr (lifts_bounds<P>) {
            if (r.e > 0 && r.e < bounded::BOUND_LEAST) r.e = bounded::BOUND_LEAST;
        }
        return r;
    }

    static constexpr double rounding() noexcept {
        return P == BoundPlant::HalvedRounding ? bounded::U_PLUS_W / 2 : bounded::U_PLUS_W;
    }

    [[gnu::always_inline]] friend constexpr BoundedT operator+(BoundedT a, BoundedT b) noexcept {
        return sum(a, b.v, b.e);
    }
    [[gnu::always_inline]] friend constexpr BoundedT operator-(BoundedT a, BoundedT b) noexcept {
        return sum(a, -b.v, b.e);
    }
    [[gnu::always_inline]] friend constexpr BoundedT operator-(BoundedT a) noexcept { return of(-a.v, a.e); }
    [[gnu::always_inline]] friend constexpr BoundedT operator+(BoundedT a) noexcept { return a; }

    [[gnu::always_inline]] friend constexpr BoundedT operator*(BoundedT a, BoundedT b) noexcept {
        using bounded::magnitude;
        const double p = a.v * b.v;
        const double cross = P == BoundPlant::ProductDropsCrossTerm ? 0.0 : magnitude(a.v) * b.e;
        return lifted(of(p, (((cross + magnitude(b.v) * a.e) + a.e * b.e) + rounding() * magnitude(p)) * bounded::K));
    }

    [[gnu::always_inline]] friend constexpr BoundedT operator/(BoundedT a, BoundedT b) noexcept {
        using bounded::magnitude;
        const double q = a.v / b.v;
        const double room = magnitude(b.v) - b.e;  // |divisor| is at least this
        if (!(room > 0)) {
            if (!std::is_constant_evaluated()) bounded::doubt();
            return of(q, magnitude(q));
        }
        const double carried = P == BoundPlant::QuotientDropsDivisor ? a.e : a.e + magnitude(q) * b.e;
        return lifted(of(q, (carried / room + rounding() * magnitude(q)) * bounded::K));
    }

    constexpr BoundedT& operator+=(BoundedT b) noexcept { return *this = *this + b; }
    constexpr BoundedT& operator-=(BoundedT b) noexcept { return *this = *this - b; }
    constexpr BoundedT& operator*=(BoundedT b) noexcept { return *this = *this * b; }
    constexpr BoundedT& operator/=(BoundedT b) noexcept { return *this = *this / b; }

    // The square root of a value certified positive.
    [[gnu::always_inline]] static BoundedT root(BoundedT a) noexcept {
        const double r = __builtin_sqrt(a.v);
        if (!(a.v > a.e * bounded::K)) {
            bounded::doubt();
            return of(r, r);
        }
        const double carried = P == BoundPlant::RootDropsOperand ? 0.0 : a.e / r;
        return lifted(of(r, (carried + rounding() * r) * bounded::K));
    }

    // The sign of b - a, certified: +1, 0 or -1 as the working format would
    // find it, or the doubt raised.
    [[gnu::always_inline]] static int order(BoundedT a, BoundedT b) noexcept {
        const double difference = b.v - a.v;
        const double spread = a.e + b.e;
        if (spread == 0) return (difference > 0) - (difference < 0);
        const double margin = spread * bounded::K;
        if (difference > margin) return 1;
        if (difference < -margin) return -1;
        bounded::doubt();
        return (difference > 0) - (difference < 0);
    }
    [[gnu::always_inline]] friend bool operator<(BoundedT a, BoundedT b) noexcept { return order(a, b) > 0; }
    [[gnu::always_inline]] friend bool operator>(BoundedT a, BoundedT b) noexcept { return order(a, b) < 0; }
    [[gnu::always_inline]] friend bool operator<=(BoundedT a, BoundedT b) noexcept { return order(a, b) >= 0; }
    [[gnu::always_inline]] friend bool operator>=(BoundedT a, BoundedT b) noexcept { return order(a, b) <= 0; }
    [[gnu::always_inline]] friend bool operator==(BoundedT a, BoundedT b) noexcept { return order(a, b) == 0; }
    [[gnu::always_inline]] friend bool operator!=(BoundedT a, BoundedT b) noexcept { return order(a, b) != 0; }

    // The sum of two exact values, by two-sum: s + error is the exact sum,
    // so the double's error is known; an exact sum stays exact.
    [[gnu::always_inline]] static constexpr BoundedT exact_sum(double av, double bv) noexcept {
        using bounded::magnitude;
        const double s = av + bv;
        const double bb = s - av;
        const double error = (av - (s - bb)) + (bv - bb);
        // Exact in double, so in the working format, when error is 0; chosen
        // without a branch, which the data would mispredict.
        const double inexact = error != 0 ? 1.0 : 0.0;
        return of(s, (magnitude(error) + bounded::W_ONLY * magnitude(s) * inexact) * bounded::K);
    }

    // The product with an exact value r: the product's bounds without the
    // terms of r's.
    [[gnu::always_inline]] static constexpr BoundedT times_exact(BoundedT a, double r) noexcept {
        using bounded::magnitude;
        const double p = a.v * r;
        return lifted(of(p, (magnitude(r) * a.e + rounding() * magnitude(p)) * bounded::K));
    }

private:
    [[gnu::always_inline]] static constexpr BoundedT sum(BoundedT a, double bv, double be) noexcept {
        using bounded::magnitude;
        if (a.e == 0 && be == 0) return exact_sum(a.v, bv);
        const double s = a.v + bv;
        const double carried = P == BoundPlant::SumDropsOperandBound ? a.e : a.e + be;
        return of(s, (carried + rounding() * magnitude(s)) * bounded::K);
    }
};

}  // namespace magstation
