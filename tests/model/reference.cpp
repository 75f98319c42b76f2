// The reference computation. Two value types carry the arithmetic:
//   Ext    a working-format value: an MPFR number of precision 64; every
//          operation on it rounds its result to nearest at 64 bits;
//   Single a stored Real: an IEEE single-precision value; it widens to Ext
//          exactly, and is made from an Ext only by `real`, the one rounding.
// Variables of type Ext below are the values that a step uses unrounded;
// everything else is a Single.
#include "reference.hpp"

#include <gmp.h>
#include <mpfr.h>

#include <array>
#include <optional>
#include <string>

namespace magstation::reference {

namespace {

// The function name is ignored for a floating-point fault, which is why fp_fault can pass an empty
// one.
std::string failure_text(Failure::Family family, int number, const char* function) {
    if (family == Failure::FloatingPoint) return "floating-point fault " + std::to_string(number);
    return std::string(function) + ": math-function status " + std::to_string(number);
}

}  // namespace

Failure::Failure(Family f, int n, const char* name)
    : std::runtime_error(failure_text(f, n, name)), family(f), number(n), function(name) {}

namespace {

// The two series overlap: 3 is a division by zero as a fault but an overflow as a function status.
// A number has a meaning only together with the family of its Failure.
constexpr int FAULT_INVALID = 1;
constexpr int FAULT_DIVIDE_BY_ZERO = 3;
constexpr int FAULT_OVERFLOW = 4;
constexpr int STATUS_DOMAIN = 1;
constexpr int STATUS_OVERFLOW = 3;
constexpr int STATUS_TLOSS = 5;

[[noreturn]] void fp_fault(int number) { throw Failure(Failure::FloatingPoint, number, ""); }
[[noreturn]] void function_error(int status, const char* name) { throw Failure(Failure::MathFunction, status, name); }

// ---- the working format ----

constexpr mpfr_prec_t WORK_PRECISION = 64;
// The extended format's exponent range in MPFR's convention (significand in
// [1/2, 1)): the smallest normal value is 2^-16382, the largest is below 2^16384.
constexpr mpfr_exp_t WORK_EXP_MIN = -16381;
constexpr mpfr_exp_t WORK_EXP_MAX = 16384;

// The significand lives inside the object and value_ points at it, so no heap memory is used and
// no mpfr_clear is needed. A memberwise copy would leave value_ pointing into the source object,
// which is why both copy operations are written out. MPFR's own exponent range is much wider than
// the working format's, so the limits are applied separately by checked().
class Ext {
public:
    Ext() { attach(); }
    Ext(const Ext& other) {
        attach();
        mpfr_set(value_, other.value_, MPFR_RNDN);
    }
    // The target is attached already, so only the number is copied and value_ keeps pointing at
    // this object's own limbs.
    Ext& operator=(const Ext& other) {
        mpfr_set(value_, other.value_, MPFR_RNDN);
        return *this;
    }
    // A single-precision value widens exactly.
    explicit Ext(float widened) {
        attach();
        mpfr_set_flt(value_, widened, MPFR_RNDN);
    }
    static Ext of_integer(long n) {
        Ext r;
        mpfr_set_si(r.value_, n, MPFR_RNDN);
        return r;
    }
    mpfr_ptr get() { return value_; }
    mpfr_srcptr get() const { return value_; }

private:
    // This must run before any other use of value_, and it leaves the value at +0. The parentheses
    // around the MPFR names suppress function-like macros, so the real functions are called.
    void attach() {
        (mpfr_custom_init)(limbs_.data(), WORK_PRECISION);
        (mpfr_custom_init_set)(value_, MPFR_ZERO_KIND, 0, WORK_PRECISION, limbs_.data());
    }
    std::array<mp_limb_t, (WORK_PRECISION + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS> limbs_{};
    mpfr_t value_;
};

bool is_nan(const Ext& x) { return mpfr_nan_p(x.get()) != 0; }
bool is_inf(const Ext& x) { return mpfr_inf_p(x.get()) != 0; }
bool is_zero(const Ext& x) { return mpfr_zero_p(x.get()) != 0; }
bool is_negative(const Ext& x) { return mpfr_signbit(x.get()) != 0; }  // -0 included
// Zero, or below the smallest normal value of the working format.
bool is_zero_or_denormal(const Ext& x) { return is_zero(x) || mpfr_get_exp(x.get()) < WORK_EXP_MIN; }

// Every operation's result passes here: a result beyond the working format's
// range is the trapped overflow; one below its normal range would need the
// format's denormals, which no computation of the model reaches.
const Ext& checked(const Ext& r) {
    // The order matters: mpfr_get_exp has a meaning only for an ordinary non-zero number, so NaN,
    // infinity and zero are sorted out first. The denormal case throws a logic_error, not a
    // Failure, so that a caller can't mistake it for a fault of the computation.
    if (is_nan(r)) fp_fault(FAULT_INVALID);
    if (is_inf(r)) fp_fault(FAULT_OVERFLOW);
    if (!is_zero(r)) {
        if (mpfr_get_exp(r.get()) > WORK_EXP_MAX) fp_fault(FAULT_OVERFLOW);
        if (mpfr_get_exp(r.get()) < WORK_EXP_MIN) throw std::logic_error("working-format denormal not modelled");
    }
    return r;
}

Ext operator+(const Ext& a, const Ext& b) {
    Ext r;
    mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN);
    checked(r);
    return r;
}
Ext operator-(const Ext& a, const Ext& b) {
    Ext r;
    mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN);
    checked(r);
    return r;
}
Ext operator*(const Ext& a, const Ext& b) {
    Ext r;
    mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDN);
    checked(r);
    return r;
}
Ext operator/(const Ext& a, const Ext& b) {
    // A zero divisor is caught before the division, since MPFR would return an infinity and
    // checked() would then report an overflow. 0/0 is invalid; any other numerator over zero is a
    // divide by zero.
    if (is_zero(b)) fp_fault(is_zero(a) ? FAULT_INVALID : FAULT_DIVIDE_BY_ZERO);
    Ext r;
    mpfr_div(r.get(), a.get(), b.get(), MPFR_RNDN);
    checked(r);
    return r;
}
// Flipping a sign is exact and can't leave the range, so this and magnitude() skip checked().
Ext operator-(const Ext& a) {
    Ext r;
    mpfr_neg(r.get(), a.get(), MPFR_RNDN);
    return r;
}
Ext magnitude(const Ext& a) {
    Ext r;
    mpfr_abs(r.get(), a.get(), MPFR_RNDN);
    return r;
}
bool operator<(const Ext& a, const Ext& b) {
    // MPFR's predicate would quietly answer false for a NaN. Faulting here also lets >= be written
    // as the negation of <, which would otherwise be true for NaN operands.
    if (is_nan(a) || is_nan(b)) fp_fault(FAULT_INVALID);
    return mpfr_less_p(a.get(), b.get()) != 0;
}
bool operator>(const Ext& a, const Ext& b) { return b < a; }
bool operator>=(const Ext& a, const Ext& b) { return !(a < b); }

// ---- stored Reals ----

// A stored Real, together with its exact widening.
class Single {
public:
    Single() : Single(0.0f) {}
    explicit Single(float stored) : value_(stored), widened_(stored) {}
    float value() const { return value_; }
    // This lets Singles enter Ext arithmetic with no rounding. There is no implicit way back: a
    // result becomes a Single only where real() is written, so each rounding is visible in the
    // formulas. The reference is valid only as long as this Single.
    operator const Ext&() const { return widened_; }  // NOLINT: widening is implicit

private:
    float value_;
    Ext widened_;
};

// The rounding of a store into a Real: to nearest, ties to even, with the
// single format's subnormals; a value beyond its range is the overflow fault.
float round_to_single(const Ext& x) {
    if (is_nan(x)) fp_fault(FAULT_INVALID);
    if (is_zero(x)) return is_negative(x) ? -0.0f : 0.0f;
    constexpr mpfr_exp_t SINGLE_EXP_MIN = -125;  // 2^-126, smallest normal, is 0.5 * 2^-125
    constexpr long SUBNORMAL_SCALE = 149;        // the smallest subnormal is 2^-149
    if (mpfr_get_exp(x.get()) < SINGLE_EXP_MIN) {
        // Below the normal range: the result is an integral multiple of 2^-149.
        Ext scaled;
        // Rounding to 24 bits first would keep more bits than a subnormal has, and a second
        // rounding could then change the result. So the value is counted in units of 2^-149: 1.5
        // units and 2.5 units both become 2.
        mpfr_mul_2si(scaled.get(), x.get(), SUBNORMAL_SCALE, MPFR_RNDN);  // exact
        Ext units;
        mpfr_rint(units.get(), scaled.get(), MPFR_RNDN);  // ties to even
        long count = mpfr_get_si(units.get(), MPFR_RNDN);
        float result = static_cast<float>(count >= 0 ? count : -count);  // at most 2^23: exact
        for (long i = 0; i < SUBNORMAL_SCALE; ++i) result *= 0.5f;       // exact: stays a multiple of 2^-149
        // The sign comes from x and not from count, so a tiny negative value that rounds to no
        // units still gives -0.
        if (is_negative(x)) result = -result;
        return result;
    }
    mpfr_t single;
    mp_limb_t limb[1];
    (mpfr_custom_init)(limb, 24);
    (mpfr_custom_init_set)(single, MPFR_ZERO_KIND, 0, 24, limb);
    mpfr_set(single, x.get(), MPFR_RNDN);  // the one rounding, to 24 bits
    // The range is tested after the rounding, because a value just below 2^128 can round up to it.
    // In MPFR's convention 2^128 has exponent 129, while the largest single has 128.
    if (mpfr_get_exp(single) > 128) fp_fault(FAULT_OVERFLOW);
    return mpfr_get_flt(single, MPFR_RNDN);  // exact
}

Single real(const Ext& x) { return Single(round_to_single(x)); }

// ---- the built-in functions ----

Ext pi_working() {
    Ext r;
    mpfr_const_pi(r.get(), MPFR_RNDN);
    return r;
}
Ext half_pi_working() {
    Ext r;
    mpfr_div_2ui(r.get(), pi_working().get(), 1, MPFR_RNDN);  // exact
    return r;
}

const Ext TWO_POW_31 = Ext::of_integer(2147483648L);

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The sum with the half is itself
// rounded to 64 bits before it is truncated, so 0.5 - 2^-65 ties up to 1 and gives 1, where
// rounding to nearest in one step would give 0.
Ext anint(const Ext& x) {
    if (is_nan(x)) function_error(STATUS_DOMAIN, "anint");
    if (is_inf(x)) function_error(STATUS_OVERFLOW, "anint");
    const Single half{0.5f};
    Ext s = (x < Ext(0.0f)) ? x - half : x + half;
    Ext r;
    mpfr_trunc(r.get(), s.get());
    return r;
}

Ext sign(const Ext& a, const Ext& b) {
    if (is_nan(a) || is_nan(b)) function_error(STATUS_DOMAIN, "sign");
    if (is_inf(a) || is_inf(b)) function_error(STATUS_OVERFLOW, "sign");
    // A b of -0 compares equal to 0 and so counts as positive.
    return (b >= Ext(0.0f)) ? magnitude(a) : -magnitude(a);
}

Ext sin(const Ext& x) {
    if (is_nan(x)) function_error(STATUS_DOMAIN, "sin");
    if (is_inf(x)) function_error(STATUS_TLOSS, "sin");
    // Zero and denormals return unchanged, which keeps the sign of -0. The NaN and infinity tests
    // have to come first, because this one reads the exponent.
    if (is_zero_or_denormal(x)) return x;
    if (magnitude(x) >= TWO_POW_31) function_error(STATUS_TLOSS, "sin");
    Ext r;
    mpfr_sin(r.get(), x.get(), MPFR_RNDN);
    checked(r);
    return r;
}

Ext cos(const Ext& x) {
    if (is_nan(x)) function_error(STATUS_DOMAIN, "cos");
    if (is_inf(x)) function_error(STATUS_TLOSS, "cos");
    if (is_zero_or_denormal(x)) return Ext(1.0f);
    // The limit applies to the magnitude and includes 2^31 itself. MPFR could still give an
    // accurate cosine there; the error is part of the behaviour being modelled.
    if (magnitude(x) >= TWO_POW_31) function_error(STATUS_TLOSS, "cos");
    Ext r;
    mpfr_cos(r.get(), x.get(), MPFR_RNDN);
    checked(r);
    return r;
}

Ext sqrt_of_non_negative(const Ext& x) {
    Ext r;
    mpfr_sqrt(r.get(), x.get(), MPFR_RNDN);
    checked(r);
    return r;
}

Ext sqrt(const Ext& x) {
    if (is_nan(x)) function_error(STATUS_DOMAIN, "sqrt");
    if (is_inf(x)) function_error(is_negative(x) ? STATUS_DOMAIN : STATUS_OVERFLOW, "sqrt");
    // This stands before the sign test, so -0 and negative denormals give +0 and no DOMAIN error.
    if (is_zero_or_denormal(x)) return Ext(0.0f);
    if (is_negative(x)) function_error(STATUS_DOMAIN, "sqrt");
    return sqrt_of_non_negative(x);
}

Ext arctangent(const Ext& x) {
    Ext r;
    mpfr_atan(r.get(), x.get(), MPFR_RNDN);
    checked(r);
    return r;
}

// c = sqrt((1 - |x|) * (1 + |x|)), each operation rounded; a negative product is a DOMAIN error.
Ext cofactor(const Ext& abs_x, const char* name) {
    const Ext one = Ext(1.0f);
    // For 0.6 this is 0.4 * 1.6 = 0.64, so c is 0.8. For 1.25 it is -0.25 * 2.25, negative, which
    // is how an argument beyond 1 is detected. At exactly 1 the product is 0 and passes.
    Ext product = (one - abs_x) * (one + abs_x);
    if (product < Ext(0.0f)) function_error(STATUS_DOMAIN, name);
    return sqrt_of_non_negative(product);
}

Ext asin(const Ext& x) {
    if (is_nan(x) || is_inf(x)) function_error(STATUS_DOMAIN, "asin");
    if (is_zero_or_denormal(x)) return x;
    Ext abs_x = magnitude(x);
    Ext c = cofactor(abs_x, "asin");
    Ext r;
    // The smaller of c and |x| is divided by the larger, so the arctangent's argument stays within
    // 1 and the divisor is never 0: for |x| = 1, c is 0 and the result is half pi. For 0.6 the
    // other branch takes the arctangent of 0.75, about 0.6435.
    if (c < abs_x) {
        r = half_pi_working() - arctangent(c / abs_x);
    } else {
        r = arctangent(abs_x / c);
    }
    return is_negative(x) ? -r : r;
}

Ext acos(const Ext& x) {
    if (is_nan(x) || is_inf(x)) function_error(STATUS_DOMAIN, "acos");
    if (is_zero_or_denormal(x)) return half_pi_working();
    Ext abs_x = magnitude(x);
    Ext c = cofactor(abs_x, "acos");
    Ext r;
    if (abs_x < c) {
        r = half_pi_working() - arctangent(abs_x / c);
    } else {
        r = arctangent(c / abs_x);
    }
    // The result was found for |x|, and a negative argument is reflected: acos(-1) is pi - 0, and
    // acos(-0.6) is pi - 0.9273.
    return is_negative(x) ? pi_working() - r : r;
}

// ---- the model ----

const Single DEG_TO_RAD{0.017453292f};
const Single ONE{1.0f};
const Single ZERO{0.0f};

// A ratio rounded to a Real; beyond 1 in magnitude it becomes 1 with the ratio's sign.
Single clamp(const Ext& ratio) {
    Single r = real(ratio);
    // The test uses the rounded ratio, so an excess too small for single precision has already
    // become 1. A ratio of 1.042 becomes 1 and one of -1.042 becomes -1, which keeps the arcsine
    // and arccosine in their domain.
    if (magnitude(r) > ONE) r = real(sign(ONE, r));
    return r;
}

const Single POLE_COLAT_DEG{11.4f};
const Single POLE_WEST_LONG_DEG{69.8f};
const Single FULL_CIRCLE_DEG{360.0f};

struct PoleTerms {
    Single pole_cos, pole_sin, turn;
};

PoleTerms pole_terms() {
    Ext pole_colat_r = POLE_COLAT_DEG * DEG_TO_RAD;
    PoleTerms t{};
    t.pole_cos = real(cos(pole_colat_r));
    // The sine takes the angle rounded to a Real, while the cosine above takes the unrounded
    // product. Making the two alike could change the last bit of a stored result. The same care
    // applies to the other pairs of rounded and unrounded angles below.
    t.pole_sin = real(sin(real(pole_colat_r)));
    t.turn = real(DEG_TO_RAD * FULL_CIRCLE_DEG);
    return t;
}

const Single ELLIPSOID_A2{40680924.0f};
const Single ELLIPSOID_B2{40408588.0f};
// This is the difference of the two constants above, 40680924 - 40408588, and has to change with
// them.
const Single ELLIPSOID_A2_B2{272336.0f};
const Single REF_RADIUS_KM{6371.2f};
const Single TWO{2.0f};
const Single HALF{0.5f};

// A 1-based array of Reals. An entry holds no value until it is written, so
// that a read of an entry never written is caught.
template <int N>
class Array1 {
public:
    void set(int k, const Single& value) { values_.at(static_cast<std::size_t>(k)).emplace(value); }
    const Single& operator()(int k) const {
        const std::optional<Single>& entry = values_.at(static_cast<std::size_t>(k));
        // Slot 0 exists only so that entry k can sit at index k, and it is refused here. An index
        // that is negative or above N is already rejected by at() with out_of_range.
        if (k < 1 || !entry) throw std::logic_error("array entry read before written");
        return *entry;
    }

private:
    std::array<std::optional<Single>, N + 1> values_{};
};

const Single ROUND_SCALE{1000.0f};
const Single FH_SCALE{2840.0f};

Ext from_long_double(long double x) {
    Ext r;
    mpfr_set_ld(r.get(), x, MPFR_RNDN);  // exact at 64 bits
    return r;
}
long double to_long_double(const Ext& x) { return mpfr_get_ld(x.get(), MPFR_RNDN); }

}  // namespace

// clang-format off
const float coefficients[144] = {
    /*   1 */ 0.0f, 0.1506723f, 0.0101742f, -0.0286519f, 0.0092606f, -0.0130846f, 0.0089594f, -0.0136808f,
    /*   9 */ -0.0001508f, -0.0093977f, 0.013065f, 0.002052f, -0.0121956f, -0.0023451f, -0.0208555f, 0.0068416f,
    /*  17 */ -0.0142659f, -0.0093322f, -0.0021364f, -0.007891f, 0.0045586f, 0.0128904f, -0.0002951f, -0.0237245f,
    /*  25 */ 0.0289493f, 0.0074605f, -0.0105741f, -0.0005116f, -0.0105732f, -0.0058542f, 0.0033268f, 0.0078164f,
    /*  33 */ 0.0211234f, 0.0099309f, 0.0362792f, -0.020107f, -0.004635f, -0.0058722f, 0.0011147f, -0.0013949f,
    /*  41 */ -0.0108838f, 0.0322263f, -0.014739f, 0.0031247f, 0.0111986f, -0.0109394f, 0.0058112f, 0.2739046f,
    /*  49 */ -0.0155682f, -0.0253272f, 0.0163782f, 0.020573f, 0.0022081f, 0.0112749f, -0.0098427f, 0.0072705f,
    /*  57 */ 0.0195189f, -0.0081132f, -0.0071889f, -0.057997f, -0.0856642f, 0.188426f, -0.7391512f, 0.1210288f,
    /*  65 */ -0.0241888f, -0.0052464f, -0.0096312f, -0.0044834f, 0.0201764f, 0.0258343f, 0.0083033f, 0.0077187f,
    /*  73 */ 0.0586055f, 0.0102236f, -0.0396107f, -0.016786f, -0.2019911f, -0.5810815f, 0.0379916f, 3.7508268f,
    /*  81 */ 1.813303f, -0.056425f, -0.0557352f, 0.1335347f, -0.0142641f, -0.1024618f, 0.0970994f, -0.075183f,
    /*  89 */ -0.1274948f, 0.0402073f, 0.038629f, 0.1883088f, 0.183896f, -0.7848989f, 0.7591817f, -0.9302389f,
    /*  97 */ -0.856096f, 0.663325f, -4.636387f, -13.259928f, 0.1002136f, 0.0855714f, -0.0991981f, -0.0765378f,
    /* 105 */ -0.0455264f, 0.1169326f, -0.2604067f, 0.1800076f, -0.2223685f, -0.6347679f, 0.5334222f, -0.3459502f,
    /* 113 */ -0.1573697f, 0.8589464f, 1.781599f, -6.3347645f, -3.1513653f, -9.992775f, 13.332764f, -35.48973f,
    /* 121 */ 37.346634f, -0.5257398f, 0.0571474f, -0.5421217f, 0.240477f, -0.1747774f, -0.3433644f, 0.4829708f,
    /* 129 */ 0.3935944f, 0.4885033f, 0.8488121f, -0.7640999f, -1.8884945f, 3.2930784f, -7.349723f, 0.1672821f,
    /* 137 */ -0.2306652f, 10.578215f, 12.6031065f, 8.657974f, 215.521f, -27.141922f, 22.340576f, 1108.6394f,
};
// clang-format on

namespace {

// The coefficients as Reals, entry k at k.
const Array1<144>& coefficient_table() {
    // The table is built on the first call and then shared. It moves the 0-based array to 1-based
    // entries, so the indices in main_field match the entry numbers in the comments of the list
    // above.
    static const Array1<144> table = [] {
        Array1<144> t;
        for (int k = 1; k <= 144; ++k) t.set(k, Single(coefficients[k - 1]));
        return t;
    }();
    return table;
}

}  // namespace

// The longitude comes first here, both in the parameters and in the result, while main_field takes
// the latitude first. All of them are plain floats, so the compiler won't notice a swap.
Geomagnetic to_geomagnetic(float geolongitude_in, float geolatitude_in) {
    const Single geolongitude{geolongitude_in};
    const Single geolatitude{geolatitude_in};
    const auto [pole_cos, pole_sin, turn] = pole_terms();

    // 1
    Single w = real(geolongitude + POLE_WEST_LONG_DEG);
    // 2
    Ext lat_r = geolatitude * DEG_TO_RAD;
    Single cos_lat = real(cos(lat_r));
    Single sin_lat = real(sin(lat_r));
    // 3
    Ext w_r = w * DEG_TO_RAD;
    Single cos_w = real(cos(w_r));
    Single sin_w = real(sin(w_r));
    // 4
    Single s = clamp((cos_lat * cos_w) * pole_sin + sin_lat * pole_cos);
    // 5
    Ext arcsine = asin(s);
    Single gm_lat = real(arcsine);
    // The cosine takes the unrounded arcsine. When s is 1 that is half pi rounded to 64 bits,
    // whose cosine is about -2.5e-20: tiny, but not 0, so the divisions below stay finite.
    Single cos_gm = real(cos(arcsine));
    // 6
    Single sin_gl = real((cos_lat * sin_w) / cos_gm);
    // 7
    Single cos_gl = clamp(((cos_lat * cos_w) * pole_cos - sin_lat * pole_sin) / cos_gm);
    // 8
    Single gm_long = real(acos(cos_gl));
    // 9
    if (sin_gl < ZERO) gm_long = real(turn - gm_long);
    // 10
    gm_lat = real(gm_lat / DEG_TO_RAD);
    // The arccosine covers only half a turn, and a negative sin_gl has selected the other half.
    // For latitude 40 and longitude 250 the arccosine gives about 47.917 degrees, and 360 - 47.917
    // = 312.083.
    gm_long = real(gm_long / DEG_TO_RAD);
    return Geomagnetic{gm_long.value(), gm_lat.value()};
}

Geographic to_geographic(float gm_long_in, float gm_lat_in) {
    const Single gm_long{gm_long_in};
    const Single gm_lat{gm_lat_in};
    const auto [pole_cos, pole_sin, turn] = pole_terms();

    // 1
    Ext g_r = gm_lat * DEG_TO_RAD;
    Single cos_gm = real(cos(g_r));
    Single sin_gm = real(sin(g_r));
    // 2
    Ext l_r = gm_long * DEG_TO_RAD;
    Single cos_gl = real(cos(l_r));
    Single sin_gl = real(sin(l_r));
    // 3
    Single s = clamp(sin_gm * pole_cos - (cos_gm * cos_gl) * pole_sin);
    // 4
    Ext arcsine = asin(s);
    Single geolatitude = real(arcsine);
    Single cos_lat = real(cos(arcsine));
    // 5
    Single sin_w = real((cos_gm * sin_gl) / cos_lat);
    // 6
    Single cos_w = clamp(((cos_gm * cos_gl) * pole_cos + sin_gm * pole_sin) / cos_lat);
    // 7
    Single geolongitude = real(acos(cos_w));
    // 8
    if (sin_w < ZERO) geolongitude = real(turn - geolongitude);
    // 9
    geolatitude = real(geolatitude / DEG_TO_RAD);
    // 10
    Ext v = geolongitude / DEG_TO_RAD - POLE_WEST_LONG_DEG;
    // The arccosine with its correction gives an angle from the pole's meridian, between 0 and
    // 360, so v lies between about -69.8 and 290.2. An angle of 9.8 gives -60, and then 300. The
    // sign is read from the unrounded v, and a v just below 0 can come out as 360.
    geolongitude = real(v);
    // 11
    if (v < ZERO) geolongitude = real(FULL_CIRCLE_DEG + geolongitude);
    return Geographic{geolongitude.value(), geolatitude.value()};
}

Field main_field(float geolatitude_in, float geolongitude_in, float altitude_in) {
    const Single geolatitude{geolatitude_in};
    const Single geolongitude{geolongitude_in};
    const Single altitude_km{altitude_in};

    // Step 1
    Ext lat_r_unrounded = geolatitude * DEG_TO_RAD;
    Single lat_r = real(lat_r_unrounded);
    Single sin_lat = real(sin(lat_r_unrounded));
    Single cos_lat = real(cos(lat_r));
    // At the equator this is sqrt(40680924), about 6378.16, and at a pole sqrt(40408588), about
    // 6356.78.
    Single den = real(sqrt(ELLIPSOID_A2 - (sin_lat * sin_lat) * ELLIPSOID_A2_B2));
    Ext lon_r_unrounded = geolongitude * DEG_TO_RAD;
    Single lon_r = real(lon_r_unrounded);
    Single cos_lon = real(cos(lon_r_unrounded));
    // The pairing is the reverse of the latitude's: here the cosine uses the unrounded angle and
    // the sine the rounded one. Likewise, px is formed from the unrounded cylinder radius and py
    // from the stored one.
    Single sin_lon = real(sin(lon_r));
    Single pz = real(((ELLIPSOID_B2 / den + altitude_km) * sin_lat) / REF_RADIUS_KM);
    Ext cyl_unrounded = ((ELLIPSOID_A2 / den + altitude_km) * cos_lat) / REF_RADIUS_KM;
    Single cyl = real(cyl_unrounded);
    Single px = real(cyl_unrounded * cos_lon);
    Single py = real(cyl * sin_lon);

    // Step 2
    Ext q_unrounded = ONE / ((px * px + py * py) + pz * pz);
    // The position is in units of the reference radius, so q is 1 over the squared distance and
    // the three u values are the position times q. At latitude 0, longitude 0 and altitude 300, px
    // is about 1.0482 and q about 0.9102.
    Single q = real(q_unrounded);
    Single ux = real(q_unrounded * px);
    Single uy = real(py * q);
    Single uz = real(pz * q);

    // Step 3
    Array1<144> C;
    static const Array1<144>& field_coeffs = coefficient_table();
    for (int k = 1; k <= 72; ++k) C.set(k, field_coeffs(k));
    for (int k = 73; k <= 144; ++k) C.set(k, field_coeffs(k));
    Array1<144> W;
    // The recursion below runs from high degree to low, so only the top block, degree 11, needs
    // starting values. Both passes read this block and neither changes it.
    for (int k = 122; k <= 144; ++k) W.set(k, C(k));

    // Step 4
    for (int p : {1, 3}) {
        // Each turn fills block l of W from block u, one degree higher. At the top of the loop j
        // is the length of block l: 21 gives l = 122 - 21 = 101 for degree 10, then 19 gives 82
        // for degree 9. The second pass rewrites entries 2 to 121 with its own factors and stops
        // before entry 1, which keeps its value from the first pass. Step 5 relies on that, so the
        // order 1, 3 matters.
        int j = 21;  // 11
        int u = 122;
        for (;;) {
            int l = u - j;  // 12
            // 13
            Ext fac_unrounded = TWO / (Ext::of_integer(j - p) + TWO);
            // For p = 1 the factor runs 2/22, 2/20 and so on up to 2/2. For p = 3 it starts at
            // 2/20 and ends at 2/2 with j = 3; one more turn would divide by zero.
            Single fac = real(fac_unrounded);
            Single ax = real(fac_unrounded * ux);
            Single ay = real(uy * fac);
            Single az = real((fac + fac) * uz);
            auto U = [&](int k) -> const Single& { return W(u + k); };
            auto L = [&](int k) -> const Single& { return C(l + k); };
            // l and the factor need the old j, so the decrement comes after them. From here j is
            // the last m of the inner loop.
            j = j - 2;  // 14
            // 15: j - 1 < 0 goes to 18, j - 1 = 0 to 17
            if (j - 1 >= 0) {
                if (j - 1 != 0) {
                    // 16
                    for (int m = 3; m <= j; m += 2) {
                        // The highest entry read is U(j + 3), the last of the upper block: with u
                        // = 122 and j = 19 that is entry 144. Reads of W stay in the upper block
                        // and writes in the lower one, so the order of the writes doesn't affect
                        // the result.
                        W.set(l + m + 1, real(((U(m + 3) - U(m - 1)) * ax - (U(m + 2) + U(m - 2)) * ay) +
                                              U(m + 1) * az + L(m + 1)));
                        W.set(l + m,
                              real(((U(m + 2) - U(m - 2)) * ax + (U(m + 3) + U(m - 1)) * ay) + U(m) * az + L(m)));
                    }
                }
                // 17
                W.set(l + 2, real((U(2) * az - (U(3) + U(0)) * ay) + U(4) * ax + L(2)));
                // Degree 1 gets only these two stores and the one at 18, because its j is 1 and
                // the inner loop is skipped. Degree 0 gets only the one at 18.
                W.set(l + 1, real(((U(3) - U(0)) * ax + U(1) * az) + U(4) * ay + L(1)));
            }
            // 18
            W.set(l, real((U(1) * ax + U(2) * ay) * TWO + U(0) * az + L(0)));
            // 19
            u = l;
            if (!(j >= p)) break;
        }
    }

    // Step 5
    Single s = real(((W(2) * uz + W(3) * ux) + W(4) * uy) * TWO + W(1) * HALF);
    // This is 2 over the cube of the distance, since q is 1 over its square.
    Single scale = real((q + q) * sqrt(q));
    Single Xc = real((W(3) - s * px) * scale);
    Single Yc = real((W(4) - s * py) * scale);
    Ext Zc_unrounded = (W(2) - s * pz) * scale;
    // The returned Single is dropped, but the call still raises the overflow fault if the value
    // doesn't fit a Real.
    real(Zc_unrounded);  // the store of Zc; every later step uses it unrounded
    Field out{};
    out.f_total = real(sqrt((Xc * Xc + Yc * Yc) + Zc_unrounded * Zc_unrounded)).value();
    const Single f_total{out.f_total};

    // Step 6
    Single hm = real(sin_lon * Yc + cos_lon * Xc);
    // The components along the Earth's axes are turned first by longitude and then by latitude. At
    // latitude 0 and longitude 0, hm is Xc, north is Zc and down is -Xc.
    Single y_east = real(cos_lon * Yc - sin_lon * Xc);
    Single x_north = real(cos_lat * Zc_unrounded - hm * sin_lat);
    Ext z_down_unrounded = -(sin_lat * Zc_unrounded) - hm * cos_lat;
    Single z_down = real(z_down_unrounded);

    // Step 7
    Single r1 = clamp(z_down_unrounded / f_total);
    Single dip_r = real(asin(r1));
    // If both horizontal components are 0 this is 0/0 and raises the invalid fault.
    Single r2 = clamp(y_east / sqrt(x_north * x_north + y_east * y_east));
    Single dec_r = real(asin(r2));
    // The cosine of the latitude is added as it is, not squared, so beyond the poles it is
    // negative: the ratio can pass 1, or the root can fail with DOMAIN. At latitude 0 with a dip
    // of -22.70 degrees the ratio is -0.3962 / sqrt(0.1570 + 1), about -0.3683, or -21.61 degrees.
    Single r3 = clamp(dip_r / sqrt(dip_r * dip_r + cos_lat));
    Single modip_r = real(asin(r3));
    out.x_north = x_north.value();
    out.y_east = y_east.value();
    out.z_down = z_down.value();
    out.dip = real(dip_r / DEG_TO_RAD).value();
    out.dec = real(dec_r / DEG_TO_RAD).value();
    out.modip = real(modip_r / DEG_TO_RAD).value();
    return out;
}

float round_thousandths(float value) { return real(anint(Single{value} * ROUND_SCALE) / ROUND_SCALE).value(); }

// The scale already includes the factor of 1000 for rounding to thousandths: 0.47614 * 2840 is
// about 1352.24, which rounds to 1352 and gives 1.352. The product isn't stored in between, so it
// reaches anint at 64 bits.
float gyrofrequency(float f_total) { return real(anint(Single{f_total} * FH_SCALE) / ROUND_SCALE).value(); }

// These overloads expose the working-format functions to callers that have no Ext. The argument
// type selects the inner version, and a Failure thrown there passes through unchanged.
long double anint(long double x) { return to_long_double(anint(from_long_double(x))); }
long double sign(long double a, long double b) {
    return to_long_double(sign(from_long_double(a), from_long_double(b)));
}
long double sin(long double x) { return to_long_double(sin(from_long_double(x))); }
long double cos(long double x) { return to_long_double(cos(from_long_double(x))); }
long double asin(long double x) { return to_long_double(asin(from_long_double(x))); }
long double acos(long double x) { return to_long_double(acos(from_long_double(x))); }
long double sqrt(long double x) { return to_long_double(sqrt(from_long_double(x))); }
float store_real(long double x) { return round_to_single(from_long_double(x)); }

// MPFR keeps the pi computed by mpfr_const_pi in a cache. Calling this is harmless to later
// results, since the value is computed again when next needed.
void release_thread_caches() { mpfr_free_cache(); }

// The quotient is formed at 256 bits and then rounded to single, independently of the DEG_TO_RAD
// constant above, so the two can be compared. Unlike Ext, this number owns heap memory and needs
// the mpfr_clear.
float deg_to_rad() {
    mpfr_t exact;
    mpfr_init2(exact, 256);
    mpfr_const_pi(exact, MPFR_RNDN);
    mpfr_div_ui(exact, exact, 180, MPFR_RNDN);
    float nearest = mpfr_get_flt(exact, MPFR_RNDN);
    mpfr_clear(exact);
    return nearest;
}

}  // namespace magstation::reference
