// The built-in functions anint, sign, sin, cos, asin, acos and sqrt.
//
// Each sorts its arguments into four classes (finite and non-zero; zero or
// denormal; NaN; infinity) and either returns a working-format result or
// raises its math-function status. Inside the functions no operation can
// overflow, and none meets an invalid operand once the classes are sorted, so
// the program's trapping needs no switching around them.
#include "numeric/numeric.hpp"

#include <cstring>

namespace magstation {
namespace {

enum class Class { Finite, ZeroOrDenormal, NaN, Infinity };

Class classify(Work x) {
    unsigned char bytes[10];
    std::memcpy(bytes, &x, sizeof bytes);
    std::uint64_t significand;
    std::memcpy(&significand, bytes, 8);
    unsigned exponent = (static_cast<unsigned>(bytes[9] & 0x7f) << 8) | bytes[8];
    constexpr std::uint64_t INTEGER_BIT = 0x8000000000000000ull;
    if (exponent == 0x7fff) return significand == INTEGER_BIT ? Class::Infinity : Class::NaN;
    if (exponent == 0) return Class::ZeroOrDenormal;
    // An unnormal (integer bit clear, exponent not zero) is not a number.
    return (significand & INTEGER_BIT) ? Class::Finite : Class::NaN;
}

constexpr Work PI_OVER_2 = 0xc.90fdaa22168c235p-3L;  // working-format value nearest pi/2
constexpr Work PI = 0xc.90fdaa22168c235p-2L;         // working-format value nearest pi
constexpr Work TWO_OVER_PI = 0xa2f9836e4e44152ap-64L;

// pi/2 in four pieces; the first three have at most 33 significant bits, so
// their products with a quadrant count below 2^31 are exact.
constexpr Work PIO2_1 = 0x1.921fb544p0L;
constexpr Work PIO2_2 = 0x42d18469p-64L;
constexpr Work PIO2_3 = 0x898cc517p-96L;
constexpr Work PIO2_4 = 0x1b839a252049c1114p-168L;

constexpr Work TLOSS_LIMIT = 2147483648.0L;  // 2^31
constexpr Work PLOSS_LIMIT = 134217728.0L;   // 2^27

const Real HALF(0.5f);
const Real ONE(1.0f);

Work round_to_integral(Work x) {
    __asm__("frndint" : "+t"(x));
    return x;
}

// Truncation toward zero, keeping the sign of a zero result.
Work truncate(Work x) {
    std::uint16_t cw, chop;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    chop = static_cast<std::uint16_t>(cw | 0x0c00);
    __asm__ volatile("fldcw %1\n\tfrndint\n\tfldcw %2" : "+t"(x) : "m"(chop), "m"(cw));
    return x;
}

Work arctangent(Work q) {
    Work one = 1.0L;
    Work result;
    __asm__("fpatan" : "=t"(result) : "0"(one), "u"(q) : "st(1)");
    return result;
}

struct SineCosine {
    Work s, c;
};

SineCosine sine_cosine_small(Work x) {
    Work s, c;
    __asm__("fsincos" : "=t"(c), "=u"(s) : "0"(x));
    return {s, c};
}

// Sine and cosine of x, |x| < 2^31: x is reduced by the nearest multiple k of
// pi/2, carried with about 190 bits, to hi + lo with |hi| about pi/4 at most,
// and the quadrant k mod 4 picks the result.
SineCosine sine_cosine(Work x) {
    Work k = round_to_integral(x * TWO_OVER_PI);
    if (k == 0) return sine_cosine_small(x);
    Work r = x - k * PIO2_1;  // exact
    Work p2 = k * PIO2_2;
    Work t = r - p2;
    Work tv = t - r;
    Work e1 = (r - (t - tv)) - (p2 + tv);
    Work p3 = k * PIO2_3;
    Work u = t - p3;
    Work uv = u - t;
    Work e2 = (t - (u - uv)) - (p3 + uv);
    Work lo = (e1 + e2) - k * PIO2_4;
    Work hi = u + lo;
    lo = lo - (hi - u);
    SineCosine small = sine_cosine_small(hi);
    Work s = small.s + lo * small.c;
    Work c = small.c - lo * small.s;
    long long quadrant = static_cast<long long>(k) & 3;
    if (quadrant == 0) return {s, c};
    if (quadrant == 1) return {c, -s};
    if (quadrant == 2) return {-s, -c};
    return {-c, s};
}

// Rule T: the loss-of-precision limits, then the computation.
SineCosine trigonometric(Work x, const char* name) {
    Work magnitude = x < 0 ? -x : x;
    if (magnitude >= TLOSS_LIMIT) report_function_error(STATUS_TLOSS, name);
    if (magnitude >= PLOSS_LIMIT) report_function_error(STATUS_PLOSS, name);
    return sine_cosine(x);
}

Work magnitude_of(Work x) { return x < 0 ? -x : x; }

}  // namespace

Work anint(Work x) {
    switch (classify(x)) {
        case Class::NaN: report_function_error(STATUS_DOMAIN, "anint"); return x;
        case Class::Infinity: report_function_error(STATUS_OVERFLOW, "anint"); return x;
        default: break;
    }
    Work s = x < 0 ? x - HALF : x + HALF;
    return truncate(s);
}

Work sign(Work a, Work b) {
    Class ca = classify(a), cb = classify(b);
    if (ca == Class::NaN || cb == Class::NaN) {
        report_function_error(STATUS_DOMAIN, "sign");
        return a;
    }
    if (ca == Class::Infinity || cb == Class::Infinity) {
        report_function_error(STATUS_OVERFLOW, "sign");
        return a;
    }
    Work m = magnitude_of(a);
    return b < 0 ? -m : m;
}

Work sin(Work x) {
    switch (classify(x)) {
        case Class::Finite: return trigonometric(x, "sin").s;
        case Class::ZeroOrDenormal: return x;
        case Class::NaN: report_function_error(STATUS_DOMAIN, "sin"); return x;
        case Class::Infinity: report_function_error(STATUS_TLOSS, "sin"); return x;
    }
    return x;
}

Work cos(Work x) {
    switch (classify(x)) {
        case Class::Finite: return trigonometric(x, "cos").c;
        case Class::ZeroOrDenormal: return 1.0L;
        case Class::NaN: report_function_error(STATUS_DOMAIN, "cos"); return x;
        case Class::Infinity: report_function_error(STATUS_TLOSS, "cos"); return x;
    }
    return x;
}

// Rule R: c = sqrt((1 - |x|)(1 + |x|)); the arctangent is always taken of a
// quotient not above 1.
Work asin(Work x) {
    switch (classify(x)) {
        case Class::Finite: break;
        case Class::ZeroOrDenormal: return x;
        default: report_function_error(STATUS_DOMAIN, "asin"); return x;
    }
    Work a = magnitude_of(x);
    Work t = (ONE - a) * (ONE + a);
    if (t < 0) {
        report_function_error(STATUS_DOMAIN, "asin");
        return x;
    }
    Work c = sqrt(t);
    Work angle = c < a ? PI_OVER_2 - arctangent(c / a) : arctangent(a / c);
    return x < 0 ? -angle : angle;
}

Work acos(Work x) {
    switch (classify(x)) {
        case Class::Finite: break;
        case Class::ZeroOrDenormal: return PI_OVER_2;
        default: report_function_error(STATUS_DOMAIN, "acos"); return x;
    }
    Work a = magnitude_of(x);
    Work t = (ONE - a) * (ONE + a);
    if (t < 0) {
        report_function_error(STATUS_DOMAIN, "acos");
        return x;
    }
    Work c = sqrt(t);
    Work angle = a < c ? PI_OVER_2 - arctangent(a / c) : arctangent(c / a);
    return x < 0 ? PI - angle : angle;
}

// Rule Q.
Work sqrt(Work x) {
    switch (classify(x)) {
        case Class::Finite: break;
        case Class::ZeroOrDenormal: return 0.0L;
        case Class::NaN: report_function_error(STATUS_DOMAIN, "sqrt"); return x;
        case Class::Infinity:
            report_function_error(x > 0 ? STATUS_OVERFLOW : STATUS_DOMAIN, "sqrt");
            return x;
    }
    if (x < 0) {
        report_function_error(STATUS_DOMAIN, "sqrt");
        return x;
    }
    __asm__("fsqrt" : "+t"(x));
    return x;
}

}  // namespace magstation
