// The built-in functions for several stations in lanes, in the bounded
// format (bounded_lanes.hpp): the same functions as builtins.cpp's, with
// the same kernels (builtin_kernels.hpp), and every choice among lanes made
// by selection. Where builtins.cpp returns early or branches on a value,
// each lane here takes its own case:
//   - a class or status that builtins.cpp notes as an error is doubted,
//     since the bounded format leaves every fault to an exact one;
//   - both of two branches are computed and each lane keeps its own; doubt
//     raised by the branch a lane does not take is forgotten;
//   - where builtins.cpp skips work whose result it knows (a quadrant count
//     of 0, the nearest eighth 0), the lanes either select that result or
//     compute on with operations that the working format would do exactly,
//     so that its value is the one builtins.cpp gives (said at each place).
// Only the bounded format has lanes.
#pragma once

#include "numeric/bounded_lanes.hpp"
#include "numeric/builtin_kernels.hpp"

#include <bit>
#include <cstdint>

#if !MAGSTATION_BOUNDED_FORMAT
#error "lanes are the bounded format's"
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

using WorkLanes = BoundedLanesT<Work::plant>;
using RealLanes = RealLanesT<Work::plant>;

// Lanes selected: a where mask is true, b elsewhere.
MAGSTATION_LANES_INLINE WorkLanes select(lanes::Mask mask, WorkLanes a, WorkLanes b) noexcept {
    return {lanes::select(mask, a.v, b.v), lanes::select(mask, a.e, b.e)};
}

using lanes::doubted_only_where;

// Veltkamp's split, as arithmetic.hpp's split of the bounded format: the
// high part is certified equal to the working format's.
struct SplitLanes {
    WorkLanes high, low;
};
MAGSTATION_LANES_INLINE SplitLanes split(WorkLanes x) noexcept {
    using namespace lanes;
    const Doubles t = (0x1p21 + 1.0) * x.v;
    const Doubles high = t - (t - x.v);
    const Doubles rest = x.v - high;  // exact
    const Doubles bottom = reinterpret_cast<Doubles>(reinterpret_cast<Mask>(x.v) & 0x7FF0000000000000);
    const Doubles reach = x.e * bounded::K;
    const Mask in_binade = (reach == 0) | (lanes::magnitude(x.v) - bottom > reach);
    lanes::doubt(~(((lanes::magnitude(rest) + reach < bottom * 0x1p-32) & in_binade) | (x.v == 0)));
    return {{high, Doubles{}}, {rest, x.e}};
}

namespace builtin_lanes {

using namespace kernels;
using lanes::Doubles;
using lanes::Mask;

// The lanes that hold exactly zero.
MAGSTATION_LANES_INLINE Mask exact_zero(WorkLanes x) noexcept { return (x.v == 0) & (x.e == 0); }

// As argument_class: the lanes other than `zero` are finite and non-zero,
// certified, or doubted.
MAGSTATION_LANES_INLINE void certify_finite(WorkLanes x, Mask zero) noexcept {
    const Doubles size = lanes::magnitude(x.v);
    lanes::doubt(~zero & ~((size > x.e * bounded::K) & (size <= 0x1p1023)));
}

MAGSTATION_LANES_INLINE WorkLanes exact(Doubles v) noexcept { return {v, Doubles{}}; }

// The integral value nearest each lane, certified (certified::certain_nearest);
// a doubted lane gives 0.
MAGSTATION_LANES_INLINE Doubles certain_nearest(WorkLanes x) noexcept {
    constexpr double SAFE_HALF = 0.5 * (1.0 - 0x1p-50);
    const Mask small = lanes::magnitude(x.v) < 0x1p52;
    const Doubles v = lanes::select(small, x.v, Doubles{});
    const Doubles n = lanes::nearest(v);
    const Mask ok = small & ((x.e == 0) | (lanes::magnitude(v - n) + x.e * bounded::K < SAFE_HALF));
    lanes::doubt(~ok);
    return lanes::select(ok, n, Doubles{});
}

// The lanes as integers; each an integral value below 2^52 in magnitude.
MAGSTATION_LANES_INLINE lanes::Integers integers(Doubles integral) noexcept {
    return __builtin_convertvector(integral, lanes::Integers);
}

// x below 2^31 in magnitude, or doubted (total_loss, argument_class).
template <bool COSINE>
MAGSTATION_LANES_INLINE WorkLanes sine_or_cosine(WorkLanes x) noexcept {
    const Mask zero = exact_zero(x);
    certify_finite(x, zero);
    const Mask within = TLOSS_LIMIT.v - lanes::magnitude(x.v) > x.e * bounded::K;
    lanes::doubt(~zero & ~within);
    const WorkLanes xs = select(within, x, exact(Doubles{}));
    const Doubles count = certain_nearest(xs * TWO_OVER_PI);
    // A count of 0 leaves x as it is, as reduce() does.
    const ReducedBy<WorkLanes> by = reduce_by(xs, exact(count));
    const Mask unreduced = count == 0;
    const WorkLanes hi = select(unreduced, xs, by.hi), lo = select(unreduced, exact(Doubles{}), by.lo);
    const lanes::Integers quadrant = (integers(count) + (COSINE ? 1 : 0)) & 3;
    const Mask cosine_lanes = (quadrant & 1) != 0, negated = (quadrant & 2) != 0;
    const WorkLanes s = sine_small(hi, lo);
    const WorkLanes c = doubted_only_where(cosine_lanes, [&] { return cosine_small(hi, lo); });
    const WorkLanes value = select(cosine_lanes, c, s);
    const WorkLanes signed_value = select(negated, -value, value);
    if constexpr (COSINE) return select(zero, WorkLanes(W1), signed_value);
    return select(zero, x, signed_value);
}

// The arctangent of q, 0 <= q <= 1 (builtins.cpp's arctangent). A lane
// whose nearest eighth is 0 computes arctangent_near with c = 0 and
// atan(c) = 0: every operation that adds is then exact in the working
// format (1 + 0, q - 0, q / 1, t - t 0, 0 + ...), so its value is the
// q + arctangent_tail(q) that builtins.cpp computes for it.
MAGSTATION_LANES_INLINE WorkLanes arctangent(WorkLanes q) noexcept {
    const WorkLanes y = q * W8 + W_HALF;
    // Truncation (truncated_int): y >= 0.5, and at most 8.5.
    const Doubles n = lanes::nearest(y.v);
    const Doubles t = lanes::select(n > y.v, n - 1.0, n);
    const Doubles part = y.v - t;  // exact
    const Doubles reach = y.e * bounded::K;
    lanes::doubt(~((y.e == 0) | ((part > reach) & ((1.0 - part) > reach * bounded::K))));
    const lanes::Integers i = integers(lanes::select((t >= 0) & (t <= 8), t, Doubles{}));
    WorkLanes atan_high, atan_low;
    for (int k = 0; k < lanes::LANES; ++k) {
        const auto& eighth = ATAN_EIGHTHS[i[k]];
        atan_high.v[k] = eighth[0].v;
        atan_high.e[k] = eighth[0].e;
        atan_low.v[k] = eighth[1].v;
        atan_low.e[k] = eighth[1].e;
    }
    const WorkLanes c = exact(__builtin_convertvector(i, Doubles)) * W_EIGHTH;
    return arctangent_near(q, c, atan_high, atan_low);
}

// The angle of the arcsine (ARCSINE) or arccosine of |x| from a = |x| and
// c = sqrt(1 - a^2): the arctangent of the smaller over the larger.
template <bool ARCSINE>
MAGSTATION_LANES_INLINE WorkLanes arc_angle(WorkLanes a, WorkLanes c) noexcept {
    const Mask c_first = ARCSINE ? (c < a) : (a < c);  // the smaller on top, and pi/2 minus
    const WorkLanes top = ARCSINE ? select(c_first, c, a) : select(c_first, a, c);
    const WorkLanes bottom = ARCSINE ? select(c_first, a, c) : select(c_first, c, a);
    const WorkLanes t = arctangent(top / bottom);
    return select(c_first, PI_OVER_2 - t, t);
}

}  // namespace builtin_lanes

MAGSTATION_LANES_OUT_OF_LINE WorkLanes sin(WorkLanes x) noexcept { return builtin_lanes::sine_or_cosine<false>(x); }
MAGSTATION_LANES_OUT_OF_LINE WorkLanes cos(WorkLanes x) noexcept { return builtin_lanes::sine_or_cosine<true>(x); }

// The square root: 0 of a zero, a certified root of a positive value, or
// doubted.
MAGSTATION_LANES_OUT_OF_LINE WorkLanes sqrt(WorkLanes x) noexcept {
    const lanes::Mask zero = builtin_lanes::exact_zero(x);
    const WorkLanes root = doubted_only_where(~zero, [&] { return WorkLanes::root(x); });
    return select(zero, builtin_lanes::exact(lanes::Doubles{}), root);
}

// |x| > 1 is a domain error, so doubted.
template <bool ARCSINE>
MAGSTATION_LANES_INLINE WorkLanes arc(WorkLanes x) noexcept {
    using namespace builtin_lanes;
    const Real one(1.0f);
    const Mask zero = exact_zero(x);
    certify_finite(x, zero);
    const WorkLanes a{lanes::magnitude(x.v), x.e};
    const Mask beyond = doubted_only_where(~zero, [&] { return a > WorkLanes(one); });
    lanes::doubt(beyond);
    const WorkLanes c = sqrt((one - a) * (one + a));
    const WorkLanes angle = arc_angle<ARCSINE>(a, c);
    const Mask negative = x.v < 0;  // certified by certify_finite
    if constexpr (ARCSINE) return select(zero, x, select(negative, -angle, angle));
    return select(zero, WorkLanes(kernels::PI_OVER_2), select(negative, kernels::PI - angle, angle));
}
MAGSTATION_LANES_OUT_OF_LINE WorkLanes asin(WorkLanes x) noexcept { return arc<true>(x); }
MAGSTATION_LANES_OUT_OF_LINE WorkLanes acos(WorkLanes x) noexcept { return arc<false>(x); }

// Halves away from zero (builtins.cpp's anint and toward_zero). The sum
// x +- 1/2 is two-sum's, carrying x's bound: the working format's sum is
// within x's bound, the double's error and its own rounding of the
// double's, the last only where either of the first two is not 0.
MAGSTATION_LANES_INLINE WorkLanes anint(WorkLanes x) noexcept {
    using namespace builtin_lanes;
    using lanes::magnitude;
    const Mask zero = exact_zero(x);
    certify_finite(x, zero);
    const Mask negative = doubted_only_where(~zero, [&] { return x < 0; });
    const Doubles half = lanes::select(negative, lanes::splat(-0.5), lanes::splat(0.5));
    const Doubles sv = x.v + half;
    const Doubles bb = sv - x.v;
    const Doubles error = (x.v - (sv - bb)) + (half - bb);
    const Doubles inexact = lanes::select((error != 0) | (x.e != 0), lanes::splat(1.0), Doubles{});
    const WorkLanes s =
        WorkLanes::of(sv, (x.e + magnitude(error) + bounded::W_ONLY * magnitude(sv) * inexact) * bounded::K);
    // s is at least 1/2 from 0: the nearest integer, one step toward zero
    // where it lies beyond s.
    const WorkLanes t = exact(certain_nearest(s));
    const Doubles one = lanes::splat(1.0);
    const Doubles up = t.v - lanes::select(t > s, one, Doubles{});    // exact
    const Doubles down = t.v + lanes::select(t < s, one, Doubles{});  // exact
    return exact(lanes::select(negative, lanes::select(down == 0, lanes::splat(-0.0), down), up));
}

// |a| with the sign of b (builtins.cpp's sign); a zero b counts as
// positive.
MAGSTATION_LANES_INLINE WorkLanes sign(WorkLanes a, WorkLanes b) noexcept {
    using namespace builtin_lanes;
    const Mask a_zero = exact_zero(a), b_zero = exact_zero(b);
    certify_finite(a, a_zero);
    certify_finite(b, b_zero);
    const WorkLanes m{lanes::magnitude(a.v), a.e};
    return select(~b_zero & (b.v < 0), -m, m);
}
MAGSTATION_LANES_INLINE WorkLanes sign(Real a, RealLanes b) noexcept { return sign(WorkLanes(a), WorkLanes(b)); }

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation

#pragma GCC diagnostic pop
