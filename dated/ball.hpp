// Balls: a number and a radius that enclose a real, for the dated models'
// correctly rounded values. Each value is first computed in DoubleBall
// (IEEE double mids and radii, inline and fast), and only where that ball
// cannot decide its binary32 rounding in BigBall (ball_big.hpp, mids of any
// number of bits), at more bits each time, until it can.
//
// A ball (mid, rad) encloses a real x: |x - mid| <= rad. Every operation
// returns a ball that encloses the exact result of every pair of points of
// its operands' balls, so a ball computed through a formula encloses the
// formula's exact value at the exact inputs. rad == 0 means exact: the
// ball is the one point mid. A radius that is +inf or NaN means unknown: an
// operation that cannot enclose its result (a divisor's ball holding 0, a
// square root's reaching below 0, an overflow) gives an unknown ball, every
// operation on an unknown ball gives one, and every decision on one says
// "not certain".
//
// The DoubleBall bounds. u = 2^-53. With rounding to nearest, an operation
// on doubles whose exact result is x returns r with |r - x| <= u|r| when r
// is normal, and |r - x| <= 2^-1075 when it is subnormal (the spacing there
// is 2^-1074); a sum or difference of doubles that is subnormal is exact.
// So |r - x| <= u|r| + 2^-1075 in all cases without overflow. The exact
// result over the operands' balls (a = am +- ar, b = bm +- br) differs from
// the one at the mids by at most
//   sum, difference:  ar + br
//   product:          |am| br + |bm| ar + ar br
//   quotient:         ar / room + |am/bm| br / room, room = |bm| - br, as
//                     a/b - am/bm = ((a - am) bm - am (b - bm)) / (b bm),
//                     |b| >= room > 0 (else the ball is unknown), and
//                     |am/bm| <= |q| (1 + u) + 2^-1075 <= (|q| + 2^-1060)(1 + u)
//                     for the computed q; room is computed rounded, at most
//                     (1 + u) times its value (a subnormal difference is exact)
//   square root:      ar / sqrt(am), as |sqrt(x) - sqrt(am)| =
//                     |x - am| / (sqrt(x) + sqrt(am)), and sqrt(am) >=
//                     r / (1 + u) for r = fl(sqrt(am)), whose rounding is
//                     at most u r (never subnormal: the root of a positive
//                     double is at least 2^-537).
// The radius is this plus u|r|, the result's rounding.
//
// The radius's own rounding. The radius is computed in doubles, rounded to
// nearest, from nonnegative terms by + and * (and / by a lower bound of the
// divisor), so each of its roundings can lose at most a factor (1 - u) or,
// where it underflows, 2^-1075 absolutely. A radius R computed in at most
// m <= 31 such roundings (every formula here has fewer than 15) is at least
// T (1 - u)^m - m 2^-1075 for the exact value T of its formula: an
// underflowing term is only added to others afterwards, never multiplied or
// divided, with one exception, the quotient's (|q| + 2^-1060) (br / room),
// whose br / room may underflow; its loss, 2^-1075 (|q| + 2^-1060), is
// below 2^-1000 of the same radius's term u|q| and of its 2^-1060, so that
// K's slack below covers it. (A formula that multiplied an underflowing
// term by a large one, such as |q| br / room, would lose that term: the
// tests' tiny operands catch it.) The radius stored is
//   widened(R) = fl(fl(R K) + TINY),  K = 1 + 2^-48,  TINY = 2^-1060:
// K (1 - u)^33 > 1 covers the relative losses of R's roundings and of
// widened's own two, and TINY (1 - u) > 2^-1064 covers, with room to spare,
// the absolute losses of at most 33 underflowing roundings (33 2^-1075 <
// 2^-1069) and the result's own 2^-1075. So every inexact result's radius
// is at least TINY, never 0: an inexact ball is never taken for an exact
// one.
//
// Exactness is tracked: an operation on exact operands gives an exact ball
// when its double is the exact result, which error-free transformations
// tell. A sum's error is given exactly by Knuth's two-sum (error-free for
// every pair of finite doubles, subnormals included: their sums and
// differences are exact) and is then the radius itself. A product's error
// is given by Dekker's product with Veltkamp's splitting (no fma): exact
// when no partial product underflows or overflows, which holds when the
// factors are normal and at most 2^995 and the product is between 2^-900
// and 2^900 (the partial products' lowest bits are then at least 2^-1006);
// outside that range the product is taken as inexact, which is only less
// tight. A quotient q of exact a and b is exact when q b == a exactly, and
// a root r of exact a when r r == a, by the same product. An exact 0 times
// (or divided by) anything known is an exact 0, and x - x of an exact x is
// an exact 0 (+0).
//
// Unknowns and overflow. The unknown ball is (NaN, +inf). A mid that
// overflows to an infinity gets an infinite or NaN radius (u|r| is
// infinite; a two-sum's or Dekker's error is NaN), a radius that overflows
// is infinite, and every radius formula gives inf or NaN from an inf or NaN
// term, so a ball whose mid is not finite is always unknown, and so is
// everything computed from it. Decisions compare with radii so that NaN
// answers "not certain".
//
// binary32_bits decides exactly: with the binary32 nearest the mid and the
// halfway points about it (doubles, exactly), every point of the ball is
// strictly between them (or on one, for an even binary32, which takes the
// tie) when mid - rad and mid + rad are, which two-sum tells exactly.
//
// The operations in ball_detail are templates on a BallPlant only so that
// the tests can build versions with a bound weakened and show that their
// enclosure tests catch each; the operators use BallPlant::None.
#pragma once

#include "dated/model_data.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

namespace magstation::dated {

// Faults planted in the bounds, for the tests that must catch them.
enum class BallPlant {
    None,
    SumDropsRadius,         // a sum ignores its second operand's radius
    ProductDropsCrossTerm,  // a product ignores |am| br
    HalvedRounding,         // half the result's rounding term
    QuotientDropsDivisor,   // a quotient ignores its divisor's radius
    RootDropsOperand,       // a square root ignores its operand's radius
    NoUnderflowTerm,        // no absolute term for underflow
    ProductExactAnyRange,   // Dekker's product trusted where it underflows
    // The kernels' faults (kernels.hpp).
    SeriesShortNoRemainder,  // the series stop early and leave out their remainder
    ReductionExact,          // the argument's reduction taken as exact
    AtanDropsArgument,       // atan2 ignores the radius of its ratio
};

struct DoubleBall {
    double mid = 0.0;
    double rad = 0.0;
};

namespace ball_detail {

inline constexpr double U = 0x1p-53;
inline constexpr double K = 1.0 + 0x1p-48;
inline constexpr double TINY = 0x1p-1060;
inline constexpr double INF = std::numeric_limits<double>::infinity();
inline constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
inline constexpr DoubleBall UNKNOWN{NOT_A_NUMBER, INF};

constexpr double magnitude(double x) noexcept { return __builtin_fabs(x); }

// Whether a ball is known: its radius finite.
constexpr bool known(const DoubleBall& a) noexcept { return a.rad <= std::numeric_limits<double>::max(); }

template <BallPlant P>
constexpr double rounding() noexcept {
    return P == BallPlant::HalvedRounding ? U / 2 : U;
}

// The stored radius for a computed one (see "The radius's own rounding").
template <BallPlant P>
[[gnu::always_inline]] constexpr double widened(double r) noexcept {
    if constexpr (P == BallPlant::NoUnderflowTerm) return r * K;
    return r * K + TINY;
}

// Whether a b == p exactly, p = fl(a b), by Dekker's product, where it is
// error-free (normal factors at most 2^995, 2^-900 <= |p| <= 2^900).
template <BallPlant P>
[[gnu::always_inline]] constexpr bool exact_product(double a, double b, double p) noexcept {
    if constexpr (P != BallPlant::ProductExactAnyRange) {
        const double ma = magnitude(a), mb = magnitude(b), mp = magnitude(p);
        if (!(mp >= 0x1p-900 && mp <= 0x1p900 && ma >= 0x1p-1022 && ma <= 0x1p995 && mb >= 0x1p-1022 && mb <= 0x1p995))
            return false;
    }
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    const double ca = SPLIT * a, cb = SPLIT * b;
    const double ah = ca - (ca - a), bh = cb - (cb - b);
    const double al = a - ah, bl = b - bh;
    const double error = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return error == 0;
}

template <BallPlant P>
[[gnu::always_inline]] constexpr DoubleBall sum(DoubleBall a, double bmid, double brad) noexcept {
    const double s = a.mid + bmid;
    if (a.rad == 0 && brad == 0) {
        // Two-sum: s + error is the exact sum.
        const double bb = s - a.mid;
        const double error = (a.mid - (s - bb)) + (bmid - bb);
        return {s, magnitude(error)};  // exact when 0; NaN when s overflowed
    }
    const double carried = P == BallPlant::SumDropsRadius ? a.rad : a.rad + brad;
    return {s, widened<P>(carried + rounding<P>() * magnitude(s))};
}

template <BallPlant P>
[[gnu::always_inline]] constexpr DoubleBall product(DoubleBall a, DoubleBall b) noexcept {
    const double p = a.mid * b.mid;
    if (a.rad == 0 && b.rad == 0) {
        if (a.mid == 0 || b.mid == 0) return {0.0, 0.0};
        if (exact_product<P>(a.mid, b.mid, p)) return {p, 0.0};
        return {p, widened<P>(rounding<P>() * magnitude(p))};
    }
    if ((a.rad == 0 && a.mid == 0 && known(b)) || (b.rad == 0 && b.mid == 0 && known(a))) return {0.0, 0.0};
    const double cross = P == BallPlant::ProductDropsCrossTerm ? 0.0 : magnitude(a.mid) * b.rad;
    return {p, widened<P>(((cross + magnitude(b.mid) * a.rad) + a.rad * b.rad) + rounding<P>() * magnitude(p))};
}

template <BallPlant P>
[[gnu::always_inline]] constexpr DoubleBall quotient(DoubleBall a, DoubleBall b) noexcept {
    const double bm = magnitude(b.mid);
    if (!(bm > b.rad)) return UNKNOWN;  // the divisor's ball holds 0, or is unknown
    const double q = a.mid / b.mid;
    if (a.rad == 0) {
        if (a.mid == 0) return {0.0, 0.0};
        if (b.rad == 0) {
            const double back = q * b.mid;
            if (back == a.mid && exact_product<P>(q, b.mid, back)) return {q, 0.0};
            return {q, widened<P>(rounding<P>() * magnitude(q))};
        }
    }
    const double room = bm - b.rad;  // > 0, at most (1 + u)(|bm| - br)
    const double divisor = P == BallPlant::QuotientDropsDivisor ? 0.0 : (magnitude(q) + TINY) * (b.rad / room);
    return {q, widened<P>((a.rad / room + divisor) + rounding<P>() * magnitude(q))};
}

template <BallPlant P>
[[gnu::always_inline]] inline DoubleBall root(DoubleBall a) noexcept {
    if (!known(a)) return UNKNOWN;
    if (a.rad == 0) {
        if (a.mid == 0) return {0.0, 0.0};
        if (!(a.mid > 0)) return UNKNOWN;
        const double r = __builtin_sqrt(a.mid);
        const double back = r * r;
        if (back == a.mid && exact_product<P>(r, r, back)) return {r, 0.0};
        return {r, widened<P>(rounding<P>() * r)};
    }
    if (a.mid < a.rad) return UNKNOWN;  // reaches below 0
    if (a.mid == a.rad) {
        // [0, 2 mid]: its roots are [0, sqrt(2 mid)], enclosed by (top/2,
        // top/2) with top >= sqrt(2 mid) normal, so that halving it is exact.
        double top = widened<P>(__builtin_sqrt(a.mid + a.mid));
        if (!(top >= 0x1p-1020)) top = 0x1p-1020;
        const double half = top * 0.5;
        return {half, half};
    }
    const double r = __builtin_sqrt(a.mid);
    const double carried = P == BallPlant::RootDropsOperand ? 0.0 : a.rad / r;
    return {r, widened<P>(carried + rounding<P>() * r)};
}

// The double of a binary32's bits (finite), exactly, without float.
constexpr double binary32_value(std::uint32_t bits) noexcept {
    const std::uint32_t biased = bits >> 23 & 0xFF, fraction = bits & 0x7FFFFF;
    if (biased == 0) return static_cast<double>(fraction) * 0x1p-149;
    const std::uint64_t d = static_cast<std::uint64_t>(biased - 127 + 1023) << 52 | static_cast<std::uint64_t>(fraction)
                                                                                        << 29;
    return std::bit_cast<double>(d);
}

// The bits of the binary32 at or below x, 2^-149 <= x < 2^128, by
// truncation of x's bits.
constexpr std::uint32_t binary32_below(double x) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int e = static_cast<int>(bits >> 52) - 1023;
    return e >= -126 ? static_cast<std::uint32_t>(e + 127) << 23 | static_cast<std::uint32_t>(bits >> 29 & 0x7FFFFF)
                     : static_cast<std::uint32_t>(x * 0x1p149);
}

// The halfway points below and above the binary32 of bits c (finite, not
// 0): the reals strictly between them round to it, and so do they when c
// is even. Doubles, exactly.
struct Halfways {
    double low, high;
};
constexpr Halfways halfways(std::uint32_t c) noexcept {
    const int biased = static_cast<int>(c >> 23);
    const double value = binary32_value(c);
    const double above =
        std::bit_cast<double>(static_cast<std::uint64_t>((biased == 0 ? 1 : biased) - 150 + 1023) << 52);
    // Below a power of two (other than the least normal) the spacing halves.
    const double below = (c & 0x7FFFFF) == 0 && biased > 1 ? above * 0.5 : above;
    return {value - below * 0.5, value + above * 0.5};
}

// Whether x - m > r (or >= r when `closed`), exactly, for doubles x > m.
constexpr bool beyond(double x, double m, double r, bool closed) noexcept {
    const double d = x - m;
    const double dd = d - x;
    const double error = (x - (d - dd)) + (-m - dd);  // d + error == x - m
    if (d != r) return d > r;
    return closed ? error >= 0 : error > 0;
}

}  // namespace ball_detail

// The precision of DoubleBall: constants and conversions.
struct DoubleContext {
    using Ball = DoubleBall;

    // v, exactly (unknown when v is not finite).
    constexpr Ball exact(double v) const noexcept {
        if (!(ball_detail::magnitude(v) <= std::numeric_limits<double>::max())) return ball_detail::UNKNOWN;
        return {v + 0.0, 0.0};  // -0 becomes +0
    }
    // n: exact when |n| <= 2^53.
    constexpr Ball integer(std::int64_t n) const noexcept {
        const double v = static_cast<double>(n);
        constexpr std::int64_t LIMIT = std::int64_t{1} << 53;
        if (n >= -LIMIT && n <= LIMIT) return {v, 0.0};
        return {v, ball_detail::widened<BallPlant::None>(ball_detail::U * ball_detail::magnitude(v))};
    }
    // d.mantissa * 10^d.exponent, enclosed.
    Ball decimal(magstation::detail::Decimal d) const noexcept;
    // pi: its double, 1.2246e-16 below pi.
    constexpr Ball pi() const noexcept { return {0x1.921fb54442d18p+1, 0x1.2p-53}; }
    constexpr Ball unknown() const noexcept { return ball_detail::UNKNOWN; }
};

[[gnu::always_inline]] constexpr DoubleBall operator+(const DoubleBall& a, const DoubleBall& b) noexcept {
    return ball_detail::sum<BallPlant::None>(a, b.mid, b.rad);
}
[[gnu::always_inline]] constexpr DoubleBall operator-(const DoubleBall& a, const DoubleBall& b) noexcept {
    return ball_detail::sum<BallPlant::None>(a, -b.mid, b.rad);
}
// Exact; an exact 0 stays +0.
[[gnu::always_inline]] constexpr DoubleBall operator-(const DoubleBall& a) noexcept { return {0.0 - a.mid, a.rad}; }
[[gnu::always_inline]] constexpr DoubleBall operator*(const DoubleBall& a, const DoubleBall& b) noexcept {
    return ball_detail::product<BallPlant::None>(a, b);
}
// Unknown when the divisor's ball holds 0.
[[gnu::always_inline]] constexpr DoubleBall operator/(const DoubleBall& a, const DoubleBall& b) noexcept {
    return ball_detail::quotient<BallPlant::None>(a, b);
}
// Unknown when the ball reaches below 0.
[[gnu::always_inline]] inline DoubleBall sqrt(const DoubleBall& a) noexcept {
    return ball_detail::root<BallPlant::None>(a);
}

constexpr bool is_unknown(const DoubleBall& a) noexcept { return !ball_detail::known(a); }
constexpr bool is_exact(const DoubleBall& a) noexcept { return a.rad == 0; }
constexpr bool is_exact_zero(const DoubleBall& a) noexcept { return a.rad == 0 && a.mid == 0; }
// Every point > 0 (< 0): false for an unknown ball (NaN compares false).
constexpr bool certainly_positive(const DoubleBall& a) noexcept { return a.mid > a.rad; }
constexpr bool certainly_negative(const DoubleBall& a) noexcept { return -a.mid > a.rad; }
constexpr double to_double(const DoubleBall& a) noexcept { return a.mid; }

// The bits of the binary32 nearest (ties to even) to every point of the
// ball, when they all have the same one; an exact 0 gives +0. Balls that
// reach beyond the binary32 range or below its smallest subnormal are not
// decided.
constexpr std::optional<std::uint32_t> binary32_bits(const DoubleBall& a) noexcept {
    using namespace ball_detail;
    if (!known(a)) return std::nullopt;
    if (a.rad == 0 && a.mid == 0) return 0u;
    const double x = magnitude(a.mid);
    if (!(x >= 0x1p-149 && x < 0x1p128)) return std::nullopt;
    // The binary32 at or below x, or the next one, whichever is nearer.
    std::uint32_t c = binary32_below(x);
    const double halfway = halfways(c).high;
    if (x > halfway || (x == halfway && (c & 1) != 0)) ++c;
    if (c >= 0x7F800000u) return std::nullopt;  // rounds to infinity
    const auto [low, high] = halfways(c);
    const bool even = (c & 1) == 0;
    // Every point strictly inside (low, high), or on an end when c is even.
    if (!beyond(x, low, a.rad, even) || !beyond(high, x, a.rad, even)) return std::nullopt;
    return c | (a.mid < 0 ? 0x80000000u : 0u);
}

inline DoubleBall DoubleContext::decimal(magstation::detail::Decimal d) const noexcept {
    constexpr double POWERS[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d.mantissa == 0) return {0.0, 0.0};
    DoubleBall r = integer(d.mantissa);
    int e = d.exponent;
    if (e >= 0) {
        if (e > 330) return ball_detail::UNKNOWN;  // beyond every double
        for (; e > 22; e -= 22) r = r * exact(1e22);
        return r * exact(POWERS[e]);
    }
    // |mantissa| < 2^63, so below 2^63 10^-400 < 2^-1000.
    if (e < -400) return {0.0, 0x1p-1000};
    for (e = -e; e > 22; e -= 22) r = r / exact(1e22);
    return r / exact(POWERS[e]);
}

}  // namespace magstation::dated
