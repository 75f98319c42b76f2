// The built-in functions' kernels: their constants, and the parts of sine,
// cosine and arctangent that are straight-line arithmetic, written once for
// a working value W of one station (Work, in any format) and of several
// stations in lanes (numeric/bounded_lanes.hpp). The choices around them,
// argument classes, quadrants and the nearest eighth, are builtins.cpp's for
// one station and builtins_lanes.hpp's for lanes.
#pragma once

#include "numeric/arithmetic.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace kernels {

// Constants of the working format, exact.
constexpr Work W0 = Work(0), W1 = Work(1), W2 = Work(2), W8 = Work(8);
constexpr Work W_HALF = Work(0.5L), W_EIGHTH = Work(0.125L);

constexpr Work PI_OVER_2 = Work(0xc.90fdaa22168c235p-3L);  // working-format value nearest pi/2
constexpr Work PI = Work(0xc.90fdaa22168c235p-2L);         // working-format value nearest pi
constexpr Work TWO_OVER_PI = Work(0xa2f9836e4e44152ap-64L);

// pi/2 in four pieces; the first three have at most 33 significant bits, so
// their products with a quadrant count below 2^31 are exact.
constexpr Work PIO2_1 = Work(0x1.921fb544p0L);
constexpr Work PIO2_2 = Work(0x42d18469p-64L);
constexpr Work PIO2_3 = Work(0x898cc517p-96L);
constexpr Work PIO2_4 = Work(0x1b839a252049c1114p-168L);

constexpr Work TLOSS_LIMIT = Work(2147483648.0L);  // 2^31; partial loss begins at 2^27

// 1/n! for n = 0 ... 20, for the Taylor series of sine and cosine.
constexpr auto INVERSE_FACTORIAL = [] {
    struct Table {
        Work value[21];
    } table{};
    Work f = W1;
    for (int n = 0; n <= 20; ++n) {
        if (n >= 2) f *= n;
        table.value[n] = W1 / f;
    }
    return table;
}();
constexpr Work inverse_factorial(int n) { return INVERSE_FACTORIAL.value[n]; }

// 1/n, for the series of the arctangent.
constexpr Work reciprocal(int n) { return W1 / Work(n); }
constexpr Work R3 = reciprocal(3), R5 = reciprocal(5), R7 = reciprocal(7), R9 = reciprocal(9), R11 = reciprocal(11),
               R13 = reciprocal(13), R15 = reciprocal(15), R17 = reciprocal(17);

// Sine and cosine of hi + lo, |hi| at most about pi/4 and |lo| below half an
// ulp of hi, by their series cut where the next term is below 2^-70 of the
// result. The polynomials are evaluated in pairs (Estrin's scheme) to keep
// the chain of dependent operations short; the largest rounding, that of the
// square in the cosine, is carried exactly. Both are within one ulp.
template <class W>
[[gnu::always_inline]] inline W sine_small(W hi, W lo) {
    const W z = hi * hi, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const W a0 = -inverse_factorial(3) + z * inverse_factorial(5);
    const W a1 = -inverse_factorial(7) + z * inverse_factorial(9);
    const W a2 = -inverse_factorial(11) + z * inverse_factorial(13);
    const W a3 = -inverse_factorial(15) + z * inverse_factorial(17);
    const W p = ((a0 + z2 * a1) + z4 * (a2 + z2 * a3)) - z8 * inverse_factorial(19);
    return hi + ((hi * z) * p + lo * (W1 - W_HALF * z));
}

template <class W>
[[gnu::always_inline]] inline W cosine_small(W hi, W lo) {
    const W z = hi * hi, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const W a0 = inverse_factorial(4) - z * inverse_factorial(6);
    const W a1 = inverse_factorial(8) - z * inverse_factorial(10);
    const W a2 = inverse_factorial(12) - z * inverse_factorial(14);
    const W a3 = inverse_factorial(16) - z * inverse_factorial(18);
    const W p = ((a0 + z2 * a1) + z4 * (a2 + z2 * a3)) + z8 * inverse_factorial(20);
    const auto h = split(hi);
    const W z_error = ((h.high * h.high - z) + W2 * h.high * h.low) + h.low * h.low;  // hi*hi - z
    const W half_z = W_HALF * z;
    const W w = W1 - half_z;
    return w + ((((W1 - w) - half_z) - W_HALF * z_error) + (z2 * p - hi * lo));
}

// atan(i/8) for i = 0 ... 8, as a high and a low part.
constexpr Work ATAN_EIGHTHS[9][2] = {
    {W0, W0},
    {Work(0xfeadd4d5617b6e33p-67L), Work(-0xdda19d8305ddc422p-133L)},
    {Work(0xfadbafc96406eb15p-66L), Work(0xdb8f3debef442fcbp-131L)},
    {Work(0xb7b0ca0f26f78474p-65L), Work(-0xeab9bdba460376fap-130L)},
    {Work(0xed63382b0dda7b45p-65L), Work(0xdfc88bd978751a07p-130L)},
    {Work(0x8f005d5ef7f59f9bp-64L), Work(0xb906bc2ccb886e8fp-129L)},
    {Work(0xa4bc7d1934f70924p-64L), Work(0xcd43f9522bed64f7p-131L)},
    {Work(0xb8053e2bc2319e74p-64L), Work(-0xd3496ab7bd6eef0bp-130L)},
    {Work(0xc90fdaa22168c235p-64L), Work(-0xece675d1fc8f8cbbp-130L)},
};

// atan(t) - t for |t| <= 1/16: the series through t^17, in pairs.
template <class W>
[[gnu::always_inline]] inline W arctangent_tail(W t) {
    const W z = t * t, z2 = z * z, z4 = z2 * z2;
    const W a0 = -R3 + z * R5;
    const W a1 = -R7 + z * R9;
    const W a2 = -R11 + z * R13;
    const W a3 = -R15 + z * R17;
    return (t * z) * ((a0 + z2 * a1) + z4 * (a2 + z2 * a3));
}

// The arctangent of q, 0 <= q <= 1, from c = i/8, the eighth nearest q,
// i > 0, and atan(c) in two parts: q is moved to t = (q - c) / (1 + q c),
// so that atan(q) = atan(c) + atan(t), |t| <= 1/16. The denominator is
// carried in two exact parts; the result is within one ulp.
template <class W>
[[gnu::always_inline]] inline W arctangent_near(W q, W c, W atan_high, W atan_low) {
    const auto qs = split(q);
    const W d_high = W1 + qs.high * c;  // exact: at most 41 bits wide
    const W d_low = qs.low * c;         // exact
    const W n = q - c;                  // exact
    W t = n / d_high;
    t = t - t * (d_low / d_high);
    return atan_high + (t + (arctangent_tail(t) + atan_low));
}

template <class W>
struct ReducedBy {
    W hi, lo;
};

// x reduced by k times pi/2, k an integral value below 2^31 in magnitude,
// with pi/2 carried to about 190 bits: hi + lo, with |hi| about pi/4 at
// most when k is the multiple nearest x.
template <class W>
[[gnu::always_inline]] inline ReducedBy<W> reduce_by(W x, W k) {
    const W r = x - k * PIO2_1;  // exact
    const W p2 = k * PIO2_2;
    const W t = r - p2;
    const W tv = t - r;
    const W e1 = (r - (t - tv)) - (p2 + tv);
    const W p3 = k * PIO2_3;
    const W u = t - p3;
    const W uv = u - t;
    const W e2 = (t - (u - uv)) - (p3 + uv);
    W lo = (e1 + e2) - k * PIO2_4;
    const W hi = u + lo;
    lo = lo - (hi - u);
    return {hi, lo};
}

}  // namespace kernels
}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
