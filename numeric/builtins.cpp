// The built-in functions anint, sign, sin, cos, asin, acos and sqrt.
//
// Each sorts its arguments into four classes (finite and non-zero; zero or
// denormal; NaN; infinity) and either returns a working-format result or
// notes its math-function status and returns its argument. Once the classes
// are sorted (and |x| > 1 is tested before the arcsine's product is formed),
// no operation inside the functions can overflow, divide by zero or meet an
// invalid operand, so the environment needs no switching around them. The
// flags that their rounding raises (inexact, underflow) are left as they
// are: only the three fault flags count, and the computation that calls the
// functions restores its caller's flags when it ends.
//
// One source for both working formats: every constant is a Work, and the
// operations that differ between the formats (argument classes, integral
// roundings, the square root) are those of arithmetic.hpp.
#include "numeric/builtins.hpp"

#include <cstdint>

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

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

const Real HALF(0.5f);
const Real ONE(1.0f);

// Truncation toward zero, keeping the sign of a zero result: the nearest
// integer, moved one step toward zero where it lies beyond x.
[[gnu::always_inline]] inline Work toward_zero(Work x) {
    constexpr Work INTEGRAL = Work(9223372036854775808.0L);  // 2^63: from here on every value is integral
    if (!(x < INTEGRAL && x > -INTEGRAL)) return x;
    Work t = nearest_integral(x);
    if (x >= 0) {
        if (t > x) t -= W1;
        return t;
    }
    if (t < x) t += W1;
    return t == 0 ? -W0 : t;
}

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
constexpr Work R3 = reciprocal(3), R5 = reciprocal(5), R7 = reciprocal(7), R9 = reciprocal(9),
               R11 = reciprocal(11), R13 = reciprocal(13), R15 = reciprocal(15), R17 = reciprocal(17);

// Sine and cosine of hi + lo, |hi| at most about pi/4 and |lo| below half an
// ulp of hi, by their series cut where the next term is below 2^-70 of the
// result. The polynomials are evaluated in pairs (Estrin's scheme) to keep
// the chain of dependent operations short; the largest rounding, that of the
// square in the cosine, is carried exactly. Both are within one ulp.
[[gnu::always_inline]] inline Work sine_small(Work hi, Work lo) {
    const Work z = hi * hi, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const Work a0 = -inverse_factorial(3) + z * inverse_factorial(5);
    const Work a1 = -inverse_factorial(7) + z * inverse_factorial(9);
    const Work a2 = -inverse_factorial(11) + z * inverse_factorial(13);
    const Work a3 = -inverse_factorial(15) + z * inverse_factorial(17);
    const Work p = ((a0 + z2 * a1) + z4 * (a2 + z2 * a3)) - z8 * inverse_factorial(19);
    return hi + ((hi * z) * p + lo * (W1 - W_HALF * z));
}

[[gnu::always_inline]] inline Work cosine_small(Work hi, Work lo) {
    const Work z = hi * hi, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const Work a0 = inverse_factorial(4) - z * inverse_factorial(6);
    const Work a1 = inverse_factorial(8) - z * inverse_factorial(10);
    const Work a2 = inverse_factorial(12) - z * inverse_factorial(14);
    const Work a3 = inverse_factorial(16) - z * inverse_factorial(18);
    const Work p = ((a0 + z2 * a1) + z4 * (a2 + z2 * a3)) + z8 * inverse_factorial(20);
    const Split h = split(hi);
    const Work z_error = ((h.high * h.high - z) + W2 * h.high * h.low) + h.low * h.low;  // hi*hi - z
    const Work half_z = W_HALF * z;
    const Work w = W1 - half_z;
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
[[gnu::always_inline]] inline Work arctangent_tail(Work t) {
    const Work z = t * t, z2 = z * z, z4 = z2 * z2;
    const Work a0 = -R3 + z * R5;
    const Work a1 = -R7 + z * R9;
    const Work a2 = -R11 + z * R13;
    const Work a3 = -R15 + z * R17;
    return (t * z) * ((a0 + z2 * a1) + z4 * (a2 + z2 * a3));
}

// The arctangent of q, 0 <= q <= 1: q is moved to t = (q - c) / (1 + q c)
// with c the nearest eighth, so that atan(q) = atan(c) + atan(t), |t| <= 1/16.
// The denominator is carried in two exact parts; the result is within one ulp.
[[gnu::always_inline]] inline Work arctangent(Work q) {
    const int i = truncated_int(q * W8 + W_HALF);
    if (i == 0) return q + arctangent_tail(q);
    const Work c = Work(i) * W_EIGHTH;
    const Split qs = split(q);
    const Work d_high = W1 + qs.high * c;  // exact: at most 41 bits wide
    const Work d_low = qs.low * c;         // exact
    const Work n = q - c;                  // exact
    Work t = n / d_high;
    t = t - t * (d_low / d_high);
    return ATAN_EIGHTHS[i][0] + (t + (arctangent_tail(t) + ATAN_EIGHTHS[i][1]));
}

// x, |x| < 2^31, reduced by the nearest multiple k of pi/2, carried with
// about 190 bits, to hi + lo with |hi| about pi/4 at most; k mod 4 is the
// quadrant.
struct Reduced {
    Work hi, lo;
    int quadrant;
};

[[gnu::always_inline]] inline Reduced reduce(Work x) {
    const std::int64_t count = nearest_integer(x * TWO_OVER_PI);
    if (count == 0) return {x, W0, 0};
    const Work k = Work(count);
    const Work r = x - k * PIO2_1;  // exact
    const Work p2 = k * PIO2_2;
    const Work t = r - p2;
    const Work tv = t - r;
    const Work e1 = (r - (t - tv)) - (p2 + tv);
    const Work p3 = k * PIO2_3;
    const Work u = t - p3;
    const Work uv = u - t;
    const Work e2 = (t - (u - uv)) - (p3 + uv);
    Work lo = (e1 + e2) - k * PIO2_4;
    const Work hi = u + lo;
    lo = lo - (hi - u);
    return {hi, lo, static_cast<int>(count & 3)};
}

// The total-loss limit of sine and cosine: true, with the status noted, when
// x reaches it. From 2^27 up the loss is partial, which is never noted: the
// value is computed.
[[gnu::always_inline]] inline bool total_loss(Work x, Builtin function) {
    const Work size = x < 0 ? -x : x;
    if (size < TLOSS_LIMIT) return false;
    note_function_error(FunctionStatus::TotalLoss, function);
    return true;
}

}  // namespace

Work anint(Work x) {
    switch (argument_class(x)) {
        case ArgumentClass::NaN: note_function_error(FunctionStatus::Domain, Builtin::Anint); return x;
        case ArgumentClass::Infinity: note_function_error(FunctionStatus::Overflow, Builtin::Anint); return x;
        default: break;
    }
    Work s = x < 0 ? x - HALF : x + HALF;
    return toward_zero(s);
}

Work sign(Work a, Work b) {
    const ArgumentClass ca = argument_class(a), cb = argument_class(b);
    if (ca == ArgumentClass::NaN || cb == ArgumentClass::NaN) {
        note_function_error(FunctionStatus::Domain, Builtin::Sign);
        return a;
    }
    if (ca == ArgumentClass::Infinity || cb == ArgumentClass::Infinity) {
        note_function_error(FunctionStatus::Overflow, Builtin::Sign);
        return a;
    }
    Work m = magnitude(a);
    return b < 0 ? -m : m;
}

Work sin(Work x) {
    switch (argument_class(x)) {
        case ArgumentClass::Finite: {
            if (total_loss(x, Builtin::Sin)) return x;
            const Reduced r = reduce(x);
            switch (r.quadrant) {
                case 0: return sine_small(r.hi, r.lo);
                case 1: return cosine_small(r.hi, r.lo);
                case 2: return -sine_small(r.hi, r.lo);
                default: return -cosine_small(r.hi, r.lo);
            }
        }
        case ArgumentClass::ZeroOrDenormal: return x;
        case ArgumentClass::NaN: note_function_error(FunctionStatus::Domain, Builtin::Sin); return x;
        case ArgumentClass::Infinity: note_function_error(FunctionStatus::TotalLoss, Builtin::Sin); return x;
    }
    return x;
}

Work cos(Work x) {
    switch (argument_class(x)) {
        case ArgumentClass::Finite: {
            if (total_loss(x, Builtin::Cos)) return x;
            const Reduced r = reduce(x);
            switch (r.quadrant) {
                case 0: return cosine_small(r.hi, r.lo);
                case 1: return -sine_small(r.hi, r.lo);
                case 2: return -cosine_small(r.hi, r.lo);
                default: return sine_small(r.hi, r.lo);
            }
        }
        case ArgumentClass::ZeroOrDenormal: return W1;
        case ArgumentClass::NaN: note_function_error(FunctionStatus::Domain, Builtin::Cos); return x;
        case ArgumentClass::Infinity: note_function_error(FunctionStatus::TotalLoss, Builtin::Cos); return x;
    }
    return x;
}

// The arcsine and arccosine: c = sqrt((1 - |x|)(1 + |x|)); the arctangent is always taken of a
// quotient not above 1.
Work asin(Work x) {
    switch (argument_class(x)) {
        case ArgumentClass::Finite: break;
        case ArgumentClass::ZeroOrDenormal: return x;
        default: note_function_error(FunctionStatus::Domain, Builtin::Asin); return x;
    }
    const Work a = magnitude(x);
    // (1 - |x|)(1 + |x|) is negative exactly when |x| > 1; the test is made
    // on |x| itself, since the product of a huge x would overflow.
    if (a > ONE) {
        note_function_error(FunctionStatus::Domain, Builtin::Asin);
        return x;
    }
    const Work c = sqrt((ONE - a) * (ONE + a));
    Work angle = c < a ? PI_OVER_2 - arctangent(c / a) : arctangent(a / c);
    return x < 0 ? -angle : angle;
}

Work acos(Work x) {
    switch (argument_class(x)) {
        case ArgumentClass::Finite: break;
        case ArgumentClass::ZeroOrDenormal: return PI_OVER_2;
        default: note_function_error(FunctionStatus::Domain, Builtin::Acos); return x;
    }
    const Work a = magnitude(x);
    // (1 - |x|)(1 + |x|) is negative exactly when |x| > 1; the test is made
    // on |x| itself, since the product of a huge x would overflow.
    if (a > ONE) {
        note_function_error(FunctionStatus::Domain, Builtin::Acos);
        return x;
    }
    const Work c = sqrt((ONE - a) * (ONE + a));
    Work angle = a < c ? PI_OVER_2 - arctangent(a / c) : arctangent(c / a);
    return x < 0 ? PI - angle : angle;
}

// The square root, correctly rounded.
Work sqrt(Work x) {
    switch (argument_class(x)) {
        case ArgumentClass::Finite: break;
        case ArgumentClass::ZeroOrDenormal: return W0;
        case ArgumentClass::NaN: note_function_error(FunctionStatus::Domain, Builtin::Sqrt); return x;
        case ArgumentClass::Infinity:
            note_function_error(x > 0 ? FunctionStatus::Overflow : FunctionStatus::Domain, Builtin::Sqrt);
            return x;
    }
    if (x < 0) {
        note_function_error(FunctionStatus::Domain, Builtin::Sqrt);
        return x;
    }
    return square_root(x);
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
