// The transcendental kernels of the dated models, for both balls: sine and
// cosine of degrees, the arctangent of a quotient, and radians to degrees.
// Each returns a ball that encloses the exact function of the exact
// argument (of every point of its argument's ball).
//
// Sine and cosine of d degrees, |d| <= 720. d = 90 q + r with q the
// integer nearest d / 90 (by the rounded quotient, so |d/90 - q| <= 1/2 +
// 2^-48) and r = d - 90 q, which is exact: for q = 0, r = d; otherwise |d|
// >= 44 so d is a multiple of 2^-47, and so is r, with |r| <= 45 + 2^-41 <
// 2^6: at most 53 bits, a double, which the subtraction then gives
// exactly. At r = 0 the results are exact (0 and +-1). Otherwise x = r pi
// / 180, |x| < 0.8, and sine and cosine of x are turned by q quarters.
//
//   DoubleBall. x0 = fl(r D) with D the double nearest pi / 180, |D - pi /
//   180| < 2^-61: |x - x0| <= rx = |r| 2^-61 + u|x0|. With z = fl(x0^2),
//   sin x0 = x0 + x0 z* S(z*) + tail, S the Taylor series of (sin x - x) /
//   x^3 up to z^7 (x^17), z* = x0^2, |tail| <= |x0|^19/19! < 2^-62 |x0|;
//   cos x0 = 1 + z* C(z*) + tail, C up to z^8, |tail| <= 0.8^20/20! <
//   2^-67. Horner's scheme for coefficients c_k at z computes sum c_k z^k
//   (1 + t_k) with |t_k| <= gamma(2k + 1) (gamma(n) = n u / (1 - n u)):
//   each level adds one product and one sum. With the coefficients' own
//   rounding (u |c_k|) and z's (which moves S by at most u z |S'|), for z
//   < 0.6401 the computed S is within 0.361u of S(z*) (0.184u, 0.172u and
//   0.006u of those three) and C within 0.638u of C(z*) (0.583u, 0.028u,
//   0.028u; C's first coefficient, -1/2, is exact). The products by z and
//   x0 add at most 3 roundings: the sine's x0 z S is within (0.361 +
//   3.001/6) u |x0| z* < 0.87u |x0| z* of its exact value, the cosine's z C
//   within (0.638 + 2.001/2) u z* < 1.64u z*. The last sum rounds by at
//   most u of its result. So (with slack)
//     |sin x - s| <= u|s| + 1.125u |x0| z + 2^-62 |x0| + rx
//     |cos x - c| <= u|c| + 2u z + 2^-67 + rx (|x0| + rx),
//   the last terms by |sin'|, |cos'| <= 1 and |cos'(t)| <= |t|. Every
//   absolute loss to underflow (2^-1075 for each of some 40 roundings, only
//   ever multiplied by factors below 1) is covered by the balls' TINY.
//
//   BigBall. x = r * pi / 180 in balls. The sine is the series at x's mid,
//   x0 (1 - z/(2 3) (1 - z/(4 5) (1 - ...))) with z = x0^2, in balls, N
//   terms, and the first term left out, |x0|^(2N+1) / (2N+1)!, bounds the
//   rest (the terms decrease for |x0| < 1); x's radius is added (|sin'| <=
//   1). The cosine is sqrt(1 - sin^2), as cos x >= 0.69 for |x| < 0.8.
//
// The arctangent of y/x in (-pi, pi]. Exact cases: y and x exact 0, or y
// exact 0 and x certainly positive, give an exact 0; y exact 0 and x
// certainly negative give pi; x exact 0 and y certainly positive
// (negative) give pi/2 (-pi/2). Otherwise, with |x| >= |y| (by the mids),
// atan(y/x), plus pi or -pi for x < 0 by y's sign; with |y| > |x|, +-pi/2
// - atan(x/y) by y's sign. A sign these need that cannot be certified
// gives an unknown ball. The ratio t (|t| <= 1) is a ball; atan is taken at
// its mid and t's radius added (|atan'| <= 1).
//
//   DoubleBall, a = |t's mid|. c = k/16 is the nearest sixteenth (|a - c|
//   <= 1/32), and atan a = atan c + atan v with v = (a - c) / (1 + a c):
//   a - c is exact (Sterbenz: c/2 <= a <= 2c for k >= 1), 1 + a c is within
//   (1 + u/2)(1 + u) of its value (a c <= 1), so the computed v is within
//   2.51u |v*| < 3u |v| of the exact v* (k = 0: v = a, exact). |v| <= 1/32,
//   w = v^2 <= 2^-10, atan v = v + v w A(w*) + tail with A up to w^4
//   (v^11), |tail| <= |v|^13 / 13 < 2^-63 |v|; as above the computed v w A
//   is within (0.668 + 3.001/3) u |v| w < 2^-62 |v| of its value. atan c is
//   H + L (a table of double-doubles) within 2^-105, and the result is
//   fl(H + fl(L + fl(v + v w A))):
//     |atan a - r| <= u|r| + u|m| + u|s| + 2^-60 |v| + 3u|v| + 2^-105
//   with s = fl(v + ...) and m = fl(L + s). The multiple of pi (pi/2) is
//   added to the result with the double nearest it, within 0x1.2p-53
//   (0x1.2p-54) of it, and one more rounding.
//
//   BigBall. Halving h times, atan z = 2 atan(z / (1 + sqrt(1 + z^2))), in
//   balls, brings |z| below tan(pi/2^(h+2)) < 2^-h; then atan z = z sum of
//   (-z^2)^j / (2j + 1) for j < N, the first term left out, |z|^(2N+1) /
//   (2N+1), bounding the rest.
//
// Degrees of radians: x 180 / pi, with pi enclosed (DoubleBall: the double
// nearest 180 / pi, within 0x1.3p-49); an exact 0 stays an exact 0.
//
// The functions are templated on a BallPlant only so that the tests can
// build versions with a bound weakened and show that they catch it.
#pragma once

#include "dated/ball.hpp"
#include "dated/ball_big.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace magstation::dated {

template <class C>
struct SinCos {
    typename C::Ball sin, cos;
};

namespace kernel_detail {

// d = 90 q + r exactly, |r| <= 45 + 2^-41, for |d| <= 720.
struct Quadrant {
    std::int64_t q;
    double r;
};
constexpr Quadrant quadrant(double degrees) noexcept {
    const double t = degrees / 90.0;
    const auto q = static_cast<std::int64_t>(t + (t >= 0 ? 0.5 : -0.5));
    return {q, degrees - 90.0 * static_cast<double>(q)};
}

// (sin, cos) of 90 q + r from those of r.
template <class C>
SinCos<C> turned(typename C::Ball s, typename C::Ball c, std::int64_t q) {
    switch (q & 3) {
        case 0: return {std::move(s), std::move(c)};
        case 1: return {std::move(c), -s};
        case 2: return {-s, -c};
        default: return {-c, std::move(s)};
    }
}

// --- DoubleBall ---------------------------------------------------------

inline constexpr double DEGREE = 0x1.1df46a2529d39p-6;  // pi / 180, within 2^-61
inline constexpr double DEGREE_ERROR = 0x1p-61;
inline constexpr double RADIAN_DEGREES = 0x1.ca5dc1a63c1f8p+5;  // 180 / pi, within 0x1.3p-49
inline constexpr double RADIAN_DEGREES_ERROR = 0x1.3p-49;
inline constexpr double PI = 0x1.921fb54442d18p+1, PI_ERROR = 0x1.2p-53;
inline constexpr double HALF_PI = 0x1.921fb54442d18p+0, HALF_PI_ERROR = 0x1.2p-54;

// Taylor coefficients, rounded to nearest: (sin x - x) / x^3 and (cos x -
// 1) / x^2 in z = x^2, arctan's (atan v - v) / v^3 in w = v^2.
inline constexpr double SINE[8] = {-0x1.5555555555555p-3,  0x1.1111111111111p-7,   -0x1.a01a01a01a01ap-13,
                                   0x1.71de3a556c734p-19,  -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33,
                                   -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49};
inline constexpr double COSINE[9] = {-0x1p-1,
                                     0x1.5555555555555p-5,
                                     -0x1.6c16c16c16c17p-10,
                                     0x1.a01a01a01a01ap-16,
                                     -0x1.27e4fb7789f5cp-22,
                                     0x1.1eed8eff8d898p-29,
                                     -0x1.93974a8c07c9dp-37,
                                     0x1.ae7f3e733b81fp-45,
                                     -0x1.6827863b97d97p-53};
inline constexpr double ARCTANGENT[5] = {-0x1.5555555555555p-2, 0x1.999999999999ap-3, -0x1.2492492492492p-3,
                                         0x1.c71c71c71c71cp-4, -0x1.745d1745d1746p-4};
// atan(k / 16) = HI + LO within 2^-105.
struct DoubleDouble {
    double hi, lo;
};
// clang-format off
inline constexpr DoubleDouble ARCTANGENT_TABLE[17] = {
    {0.0, 0.0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};
// clang-format on
inline constexpr double ARCTANGENT_TABLE_ERROR = 0x1p-105;

template <BallPlant P>
SinCos<DoubleContext> sincos_double(double degrees) noexcept {
    using namespace ball_detail;
    if (!(magnitude(degrees) <= 720)) return {UNKNOWN, UNKNOWN};
    const Quadrant quarter = quadrant(degrees);
    if (quarter.r == 0) return turned<DoubleContext>({0.0, 0.0}, {1.0, 0.0}, quarter.q);
    constexpr bool short_series = P == BallPlant::SeriesShortNoRemainder;
    const double x = quarter.r * DEGREE;
    const double ax = magnitude(x);
    const double rx = P == BallPlant::ReductionExact ? 0.0 : magnitude(quarter.r) * DEGREE_ERROR + U * ax;
    const double z = x * x;
    double ps = SINE[short_series ? 5 : 7];
    for (int k = short_series ? 4 : 6; k >= 0; --k) ps = ps * z + SINE[k];
    const double s = x + x * (z * ps);
    double pc = COSINE[short_series ? 6 : 8];
    for (int k = short_series ? 5 : 7; k >= 0; --k) pc = pc * z + COSINE[k];
    const double c = 1.0 + z * pc;
    const double s_tail = short_series ? 0.0 : 0x1p-62 * ax;
    const double c_tail = short_series ? 0.0 : 0x1p-67;
    const double s_error = ((U * magnitude(s) + 0x1.2p-53 * ax * z) + s_tail) + rx;
    const double c_error = ((U * c + 0x1p-52 * z) + c_tail) + rx * (ax + rx);
    return turned<DoubleContext>({s, widened<P>(s_error)}, {c, widened<P>(c_error)}, quarter.q);
}

// atan a for a double 0 <= a <= 1, and a bound on its error.
struct Approximation {
    double value, error;
};
template <BallPlant P>
Approximation arctangent_unit(double a) noexcept {
    using namespace ball_detail;
    int k = static_cast<int>(a * 16);
    if (k < 16 && a >= (k + 0.5) * 0.0625) ++k;
    double v = a, v_error = 0.0;
    if (k != 0) {
        const double c = k * 0.0625;
        v = (a - c) / (1.0 + a * c);
        v_error = 0x1.8p-52 * magnitude(v);
    }
    constexpr bool short_series = P == BallPlant::SeriesShortNoRemainder;
    const double w = v * v;
    double p = ARCTANGENT[short_series ? 1 : 4];
    for (int j = short_series ? 0 : 3; j >= 0; --j) p = p * w + ARCTANGENT[j];
    const double s = v + v * (w * p);
    const double s_tail = short_series ? 0.0 : 0x1p-60 * magnitude(v);
    const DoubleDouble table = ARCTANGENT_TABLE[k];
    const double m = table.lo + s;
    const double r = table.hi + m;
    const double table_error = k == 0 ? 0.0 : ARCTANGENT_TABLE_ERROR;
    return {r, (((U * magnitude(r) + U * magnitude(m)) + U * magnitude(s)) + s_tail + v_error) + table_error};
}

template <BallPlant P>
DoubleBall atan2_double(const DoubleBall& y, const DoubleBall& x) noexcept {
    using namespace ball_detail;
    if (!known(y) || !known(x)) return UNKNOWN;
    if (is_exact_zero(y)) {
        if (is_exact_zero(x) || certainly_positive(x)) return {0.0, 0.0};
        if (certainly_negative(x)) return {PI, PI_ERROR};
        return UNKNOWN;
    }
    if (is_exact_zero(x)) {
        if (certainly_positive(y)) return {HALF_PI, HALF_PI_ERROR};
        if (certainly_negative(y)) return {-HALF_PI, HALF_PI_ERROR};
        return UNKNOWN;
    }
    // result = base + sign atan(t)
    double base = 0.0, base_error = 0.0, sign = 1.0;
    DoubleBall t;
    if (magnitude(x.mid) >= magnitude(y.mid)) {
        if (certainly_negative(x)) {
            if (certainly_positive(y)) {
                base = PI;
            } else if (certainly_negative(y)) {
                base = -PI;
            } else {
                return UNKNOWN;
            }
            base_error = PI_ERROR;
        } else if (!certainly_positive(x)) {
            return UNKNOWN;
        }
        t = quotient<P>(y, x);
    } else {
        if (certainly_positive(y)) {
            base = HALF_PI;
        } else if (certainly_negative(y)) {
            base = -HALF_PI;
        } else {
            return UNKNOWN;
        }
        base_error = HALF_PI_ERROR;
        sign = -1.0;
        t = quotient<P>(x, y);
    }
    if (!known(t)) return UNKNOWN;
    const Approximation a = arctangent_unit<P>(magnitude(t.mid));
    const double value = (t.mid < 0) != (sign < 0) ? -a.value : a.value;
    const double error = a.error + (P == BallPlant::AtanDropsArgument ? 0.0 : t.rad);
    if (base == 0) return {value, widened<P>(error)};
    const double r = base + value;
    return {r, widened<P>((error + base_error) + U * magnitude(r))};
}

// --- BigBall ------------------------------------------------------------

using big_detail::Core;

// The least N with bound^(2N) / (2N + 1)! below 2^-limit, for the sine.
inline std::int64_t sine_terms(Magnitude z, std::int64_t limit) {
    Magnitude term = big_detail::power_of_two(0);
    const Magnitude least = big_detail::power_of_two(-limit);
    for (std::int64_t n = 1;; ++n) {
        term = big_detail::divide(big_detail::multiply(term, z),
                                  big_detail::up(static_cast<std::uint64_t>((2 * n) * (2 * n + 1)), 0));
        if (big_detail::less(term, least) || n > 4 * limit) return n;
    }
}

template <BallPlant P>
SinCos<BigContext> sincos_big(const BigContext& ctx, double degrees) {
    if (!(__builtin_fabs(degrees) <= 720)) return {ctx.unknown(), ctx.unknown()};
    const Quadrant quarter = quadrant(degrees);
    if (quarter.r == 0) return turned<BigContext>(ctx.integer(0), ctx.integer(1), quarter.q);
    const BigBall x = ctx.exact(quarter.r) * ctx.pi() / ctx.integer(180);
    if (is_unknown(x)) return {ctx.unknown(), ctx.unknown()};
    const BigBall x0 = Core::mid(x);
    const BigBall z = x0 * x0;
    const Magnitude zz = big_detail::add(Core::upper(z), z.radius());  // at least x0^2
    const auto limit = static_cast<std::int64_t>(ctx.limbs() * 64 + 8);
    std::int64_t n = sine_terms(zz, limit);
    if constexpr (P == BallPlant::SeriesShortNoRemainder) n = n / 2 + 1;
    const BigBall one = ctx.integer(1);
    BigBall sum = one;
    for (std::int64_t m = n - 1; m >= 1; --m) sum = one - z * sum / ctx.integer((2 * m) * (2 * m + 1));
    BigBall s = x0 * sum;
    // The first term left out, |x0|^(2n+1) / (2n+1)!, and x's radius.
    Magnitude tail = Core::upper(x0);
    for (std::int64_t m = 1; m <= n; ++m)
        tail = big_detail::divide(big_detail::multiply(tail, zz),
                                  big_detail::up(static_cast<std::uint64_t>((2 * m) * (2 * m + 1)), 0));
    if constexpr (P == BallPlant::SeriesShortNoRemainder) tail = Magnitude{};
    const Magnitude spread = P == BallPlant::ReductionExact ? Magnitude{} : x.radius();
    s = Core::with_radius(std::move(s), big_detail::add(big_detail::add(s.radius(), tail), spread));
    BigBall c = sqrt(one - s * s);
    return turned<BigContext>(std::move(s), std::move(c), quarter.q);
}

// atan t0 for an exact t0, |t0| <= 1.
template <BallPlant P>
BigBall arctangent_big(const BigContext& ctx, const BigBall& t0) {
    if (t0.mid_is_zero()) return ctx.integer(0);
    const BigBall one = ctx.integer(1);
    // Halvings: about sqrt(bits) / 3 of them.
    std::int64_t halvings = 2;
    while (9 * (halvings + 1) * (halvings + 1) <= static_cast<std::int64_t>(64 * ctx.limbs())) ++halvings;
    BigBall z = t0;
    for (std::int64_t i = 0; i < halvings; ++i) z = z / (one + sqrt(one + z * z));
    if (is_unknown(z)) return ctx.unknown();
    const BigBall w = z * z;
    const Magnitude ww = big_detail::add(Core::upper(w), w.radius());
    const Magnitude least = big_detail::power_of_two(-static_cast<std::int64_t>(ctx.limbs() * 64 + 8));
    // The least n with w^n / (2n + 1) below 2^-(bits + 8).
    std::int64_t n = 1;
    Magnitude power = ww;
    while (
        !big_detail::less(big_detail::divide(power, big_detail::up(static_cast<std::uint64_t>(2 * n + 1), 0)), least) &&
        n < static_cast<std::int64_t>(64 * ctx.limbs())) {
        power = big_detail::multiply(power, ww);
        ++n;
    }
    if constexpr (P == BallPlant::SeriesShortNoRemainder) n = n / 2 + 1;
    BigBall sum = one / ctx.integer(2 * n - 1);
    for (std::int64_t j = n - 2; j >= 0; --j) sum = one / ctx.integer(2 * j + 1) - w * sum;
    BigBall a = z * sum;
    // The first term left out, |z| w^n / (2n + 1), at most, over z's ball.
    Magnitude tail = big_detail::add(Core::upper(z), z.radius());
    for (std::int64_t j = 0; j < n; ++j) tail = big_detail::multiply(tail, ww);
    tail = big_detail::divide(tail, big_detail::up(static_cast<std::uint64_t>(2 * n + 1), 0));
    if constexpr (P == BallPlant::SeriesShortNoRemainder) tail = Magnitude{};
    a = Core::with_radius(std::move(a), big_detail::add(a.radius(), tail));
    return Core::scaled(std::move(a), halvings);
}

template <BallPlant P>
BigBall atan2_big(const BigContext& ctx, const BigBall& y, const BigBall& x) {
    if (is_unknown(y) || is_unknown(x)) return ctx.unknown();
    if (is_exact_zero(y)) {
        if (is_exact_zero(x) || certainly_positive(x)) return ctx.integer(0);
        if (certainly_negative(x)) return ctx.pi();
        return ctx.unknown();
    }
    if (is_exact_zero(x)) {
        if (certainly_positive(y)) return Core::scaled(ctx.pi(), -1);
        if (certainly_negative(y)) return -Core::scaled(ctx.pi(), -1);
        return ctx.unknown();
    }
    // result = base + sign atan(t)
    int base = 0;  // in halves of pi
    bool flip = false;
    BigBall t;
    if (__builtin_fabs(to_double(x)) >= __builtin_fabs(to_double(y))) {
        if (certainly_negative(x)) {
            if (certainly_positive(y)) {
                base = 2;
            } else if (certainly_negative(y)) {
                base = -2;
            } else {
                return ctx.unknown();
            }
        } else if (!certainly_positive(x)) {
            return ctx.unknown();
        }
        t = big_detail::quotient<P>(y, x);
    } else {
        if (certainly_positive(y)) {
            base = 1;
        } else if (certainly_negative(y)) {
            base = -1;
        } else {
            return ctx.unknown();
        }
        flip = true;
        t = big_detail::quotient<P>(x, y);
    }
    if (is_unknown(t)) return ctx.unknown();
    BigBall a = arctangent_big<P>(ctx, Core::mid(t));
    if constexpr (P != BallPlant::AtanDropsArgument)
        a = Core::with_radius(std::move(a), big_detail::add(a.radius(), t.radius()));
    if (flip) a = -a;
    if (base == 0) return a;
    const BigBall pi = ctx.pi();
    const BigBall multiple = base == 2 || base == -2 ? pi : Core::scaled(pi, -1);
    return base > 0 ? multiple + a : a - multiple;
}

}  // namespace kernel_detail

// sin and cos of `degrees` degrees, |degrees| <= 720 (unknown beyond).
template <class C>
SinCos<C> sincos_degrees(const C& ctx, double degrees) {
    if constexpr (std::is_same_v<C, DoubleContext>) {
        (void)ctx;
        return kernel_detail::sincos_double<BallPlant::None>(degrees);
    } else {
        return kernel_detail::sincos_big<BallPlant::None>(ctx, degrees);
    }
}

// The angle of (x, y) in radians, in (-pi, pi].
template <class C>
typename C::Ball atan2(const C& ctx, const typename C::Ball& y, const typename C::Ball& x) {
    if constexpr (std::is_same_v<C, DoubleContext>) {
        (void)ctx;
        return kernel_detail::atan2_double<BallPlant::None>(y, x);
    } else {
        return kernel_detail::atan2_big<BallPlant::None>(ctx, y, x);
    }
}

// radians * 180 / pi; an exact 0 stays an exact 0.
template <class C>
typename C::Ball degrees(const C& ctx, const typename C::Ball& radians) {
    if constexpr (std::is_same_v<C, DoubleContext>) {
        (void)ctx;
        return radians * DoubleBall{kernel_detail::RADIAN_DEGREES, kernel_detail::RADIAN_DEGREES_ERROR};
    } else {
        return radians * ctx.integer(180) / ctx.pi();
    }
}

}  // namespace magstation::dated
