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
#include "numeric/builtin_kernels.hpp"

#include <cstdint>

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

using namespace kernels;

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

// The arctangent of q, 0 <= q <= 1.
[[gnu::always_inline]] inline Work arctangent(Work q) {
    const int i = truncated_int(q * W8 + W_HALF);
    if (i == 0) return q + arctangent_tail(q);
    return arctangent_near(q, Work(i) * W_EIGHTH, ATAN_EIGHTHS[i][0], ATAN_EIGHTHS[i][1]);
}

// x, |x| < 2^31, reduced by the nearest multiple k of pi/2 to hi + lo with
// |hi| about pi/4 at most; k mod 4 is the quadrant.
struct Reduced {
    Work hi, lo;
    int quadrant;
};

[[gnu::always_inline]] inline Reduced reduce(Work x) {
    const std::int64_t count = nearest_integer(x * TWO_OVER_PI);
    if (count == 0) return {x, W0, 0};
    const ReducedBy<Work> r = reduce_by(x, Work(count));
    return {r.hi, r.lo, static_cast<int>(count & 3)};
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
