// The fast evaluation's geocentric position, in double-double arithmetic:
// cos theta, sin theta and rho come out within a relative 2^-53 and a hair
// of their exact values, so that the field's sums, whose bound grows with
// the degree times these leaves' errors (fast_impl.hpp), lose little to
// them.
//
// Each value is a double-double x = hi + lo (|lo| <= half an ulp of hi)
// with a bound `rel` on its relative distance from the exact value it
// stands for: |x - exact| <= rel |exact|. The operations are the classic
// error-free transformations (two-sum, Dekker's two-product with Veltkamp's
// splitting, no fused multiply-add) and the double-double algorithms built
// on them, whose own relative errors are below 16 u^2 (u = 2^-53; Joldes,
// Muller and Popescu, "Tight and rigorous error bounds for basic building
// blocks of double-word arithmetic", 2017: at most 3 u^2 for the sum, 7 u^2
// for the product, 15 u^2 + 56 u^3 for the quotient; the square root below
// errs by at most 4 u^2), counted here as OP = 32 u^2 each. How the
// operands' bounds carry through:
//   - a product or quotient: (1 + ra)(1 + rb) or (1 + ra)/(1 - rb), within
//     ra + rb + 2 ra rb + OP for bounds below 2^-40;
//   - a square root: within ra / 2 + ra^2 + OP;
//   - a sum of two values of one sign: the larger of the two bounds, + OP;
//   - a difference a - b of positive values: (a ra + b rb) / (a - b) + OP,
//     with a, b and a - b read from the high parts with a margin.
// Each bound is computed in double and multiplied by 1 + 2^-40, which
// covers the few roundings of its own computation. The splitting and the
// products are exact only while no part underflows: inputs whose reduced
// angle lies below 2^-400 degrees (other than 0) are left to the higher
// stage, and every other value of the chain stays far above the underflow
// threshold (the smallest is sin^2 of that angle, about 2^-812).
#pragma once

#include "dated/ball.hpp"

#include <cmath>

namespace magstation::dated::dd {

struct Value {
    double hi = 0.0, lo = 0.0;
    double rel = 0.0;  // relative bound; 0: exact
};

inline constexpr double U = 0x1p-53;
inline constexpr double OP = 32 * U * U;
inline constexpr double GROW = 1.0 + 0x1p-40;

[[gnu::always_inline]] inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}
[[gnu::always_inline]] inline void fast_two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    e = b - (s - a);
}
[[gnu::always_inline]] inline void split(double a, double& h, double& l) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    h = c - (c - a);
    l = a - h;
}
[[gnu::always_inline]] inline void two_product(double a, double b, double& p, double& e) {
    p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

inline Value exact(double v) { return {v, 0.0, 0.0}; }

// A constant: its double-double and its relative bound.
inline constexpr Value constant(double hi, double lo, double rel) { return {hi, lo, rel}; }

inline Value operator*(const Value& x, const Value& y) {
    double ch, cl;
    two_product(x.hi, y.hi, ch, cl);
    cl += x.hi * y.lo + x.lo * y.hi;
    Value z;
    fast_two_sum(ch, cl, z.hi, z.lo);
    z.rel = (x.rel + y.rel + 2 * x.rel * y.rel + OP) * GROW;
    return z;
}

inline Value operator/(const Value& x, const Value& y) {
    const double th = x.hi / y.hi;
    double rh, rl;
    two_product(th, y.hi, rh, rl);
    rl += th * y.lo;
    const double pi_h = x.hi - rh;  // exact: rh is within an ulp or two of x.hi
    const double d = (pi_h - rl) + x.lo;
    const double tl = d / y.hi;
    Value z;
    fast_two_sum(th, tl, z.hi, z.lo);
    z.rel = (x.rel + y.rel + 2 * x.rel * y.rel + OP) * GROW;
    return z;
}

inline Value sqrt(const Value& x) {
    if (x.hi == 0.0) return x;  // only ever an exact 0 here
    const double s = std::sqrt(x.hi);
    double p, e;
    two_product(s, s, p, e);
    const double r = ((x.hi - p) - e + x.lo) / (2 * s);
    Value z;
    fast_two_sum(s, r, z.hi, z.lo);
    z.rel = (x.rel / 2 + x.rel * x.rel + OP) * GROW;
    return z;
}

// x + y, both of one sign (or 0).
inline Value sum(const Value& x, const Value& y) {
    double sh, sl, th, tl, vh, vl;
    two_sum(x.hi, y.hi, sh, sl);
    two_sum(x.lo, y.lo, th, tl);
    fast_two_sum(sh, sl + th, vh, vl);
    Value z;
    fast_two_sum(vh, tl + vl, z.hi, z.lo);
    z.rel = ((x.rel > y.rel ? x.rel : y.rel) + OP) * GROW;
    return z;
}

// x - y for x > y > 0.
inline Value difference(const Value& x, const Value& y) {
    Value negated{-y.hi, -y.lo, y.rel};
    Value z = sum(x, negated);
    // Magnitudes from the high parts, within 2^-50 of the double-doubles.
    const double a = std::fabs(x.hi) * (1 + 0x1p-50), b = std::fabs(y.hi) * (1 + 0x1p-50);
    const double d = std::fabs(z.hi) * (1 - 0x1p-50);
    z.rel = ((a * x.rel + b * y.rel) / d + OP) * GROW;
    return z;
}

// sin and cos of `degrees` degrees, |degrees| <= 720. r = degrees - 90 q,
// q the nearest integer to degrees / 90, is exact (both operands are
// multiples of the ulp of the larger, and |r| <= 45 is below both);
// y = r pi / 180 within 2^-104 (pi / 180 as a double-double within
// 2^-110, the product's low part rounded once). sin y = y P(y^2) with P
// the Taylor polynomial of degree 12 in z = y^2 <= (pi/4)^2 < 0.617: its
// remainder is below z^13 / 27! < 2^-101 relative to P >= 0.897. Horner's
// rule in double-double for the coefficients 0 ... 7, whose steps never
// cancel (each |z p| is below a ninth of the coefficient it meets), keeps
// P within 2^-100 (each step's error, OP and the coefficient's 2^-107,
// carried through with a factor 1/8.7 from the step before); the
// coefficients 8 ... 12 in double arithmetic add a tail below 2^-53.5
// with an error below 4 u of it, under 2^-105. So sin y is within 2^-98
// and, with 1 - sin^2 y >= 1/2, cos y = sqrt(1 - sin^2 y) within 2^-97:
// SINE_BOUND and COSINE_BOUND, with room. False for a reduced angle below
// 2^-400 degrees (other than 0), where the double-double products would
// underflow.
inline constexpr double SINE_BOUND = 0x1p-97;
inline constexpr double COSINE_BOUND = 0x1p-96;

[[gnu::always_inline]] inline void product(double xh, double xl, double yh, double yl, double& zh, double& zl) {
    double ch, cl;
    two_product(xh, yh, ch, cl);
    cl += xh * yl + xl * yh;
    fast_two_sum(ch, cl, zh, zl);
}
[[gnu::always_inline]] inline void plus(double xh, double xl, double yh, double yl, double& zh, double& zl) {
    double sh, sl, th, tl, vh, vl;
    two_sum(xh, yh, sh, sl);
    two_sum(xl, yl, th, tl);
    fast_two_sum(sh, sl + th, vh, vl);
    fast_two_sum(vh, tl + vl, zh, zl);
}

inline bool sincos_degrees(double degrees, Value& sine, Value& cosine) {
    static constexpr double TAYLOR[][2] = {
        {0x1p+0, 0x0p+0},
        {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
        {0x1.1111111111111p-7, 0x1.1111111111111p-63},
        {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
        {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
        {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
        {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
        {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
        {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
        {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
        {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
        {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
        {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    };  // (-1)^k / (2k + 1)!, each within 2^-107
    const double q = std::nearbyint(degrees / 90.0);
    const double r = degrees - 90.0 * q;
    Value s, c;
    if (r == 0.0) {
        s = exact(0.0);
        c = exact(1.0);
    } else {
        if (std::fabs(r) < 0x1p-400) return false;
        constexpr double PI_180_HI = 0x1.1df46a2529d39p-6, PI_180_LO = 0x1.5c1d8becdd291p-62;
        double yh, yl, p, e;
        two_product(r, PI_180_HI, p, e);
        fast_two_sum(p, e + r * PI_180_LO, yh, yl);
        double zh, zl;
        product(yh, yl, yh, yl, zh, zl);
        double tail = TAYLOR[12][0];
        for (int k = 11; k >= 8; --k) tail = tail * zh + TAYLOR[k][0];
        double ph = tail, pl = 0.0;
        for (int k = 7; k >= 0; --k) {
            double th, tl;
            product(ph, pl, zh, zl, th, tl);
            plus(th, tl, TAYLOR[k][0], TAYLOR[k][1], ph, pl);
        }
        product(yh, yl, ph, pl, s.hi, s.lo);
        s.rel = SINE_BOUND;
        c = sqrt(difference(exact(1.0), s * s));
        c.rel = COSINE_BOUND;
    }
    switch (static_cast<int>(q - 4.0 * std::floor(q / 4.0))) {
        case 0:
            sine = s;
            cosine = c;
            break;
        case 1:
            sine = c;
            cosine = {-s.hi, -s.lo, s.rel};
            break;
        case 2:
            sine = {-s.hi, -s.lo, s.rel};
            cosine = {-c.hi, -c.lo, c.rel};
            break;
        default:
            sine = {-c.hi, -c.lo, c.rel};
            cosine = s;
            break;
    }
    return true;
}

// The double nearest, and its relative bound: |hi - x| <= u |x| and
// |x - exact| <= rel |exact| give |hi - exact| <= (u + rel (1 + u)) |exact|.
inline double leaf(const Value& x, double& rel) {
    rel = x.rel == 0.0 && x.lo == 0.0 ? 0.0 : (U + x.rel * (1 + U)) * GROW;
    return x.hi;
}

// As a double ball.
inline DoubleBall ball(const Value& x) {
    if (x.rel == 0.0 && x.lo == 0.0) return {x.hi, 0.0};
    return {x.hi, (std::fabs(x.lo) + 2 * x.rel * std::fabs(x.hi)) * GROW};
}

}  // namespace magstation::dated::dd
