// The balls against MPFR. Chains of random operations on random balls are
// followed by an exact reference: a true point is picked in each operand's
// ball (often on its edge), the operation is done on the points in MPFR
// with directed roundings, and the result's ball must enclose the
// reference after every step; an exact ball must be the exact result, and
// an exact result of exact operands that fits must come out exact. The
// same chains on versions with a bound weakened must find the fault.
#include "dated/ball.hpp"
#include "dated/ball_big.hpp"
#include "dated/kernels.hpp"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace magstation::dated {
namespace {

// The reference's precision: every sum and product of the tests' values is
// exact in it, and quotients and roots are enclosed by two roundings. 8192
// bits for BigBall's values; DoubleBall's need far fewer (their sums span
// at most some 1300 bits), which a test sets with a Precision.
mpfr_prec_t reference_bits = 8192;

class Precision {
public:
    explicit Precision(mpfr_prec_t bits) : saved_(reference_bits) { reference_bits = bits; }
    ~Precision() { reference_bits = saved_; }
    Precision(const Precision&) = delete;
    Precision& operator=(const Precision&) = delete;

private:
    mpfr_prec_t saved_;
};

// An mpfr_t at the reference's precision.
class Exact {
public:
    Exact() { mpfr_init2(v_, reference_bits); }
    explicit Exact(double d) : Exact() { mpfr_set_d(v_, d, MPFR_RNDN); }
    // Copies keep the value, at its own precision.
    Exact(const Exact& other) {
        mpfr_init2(v_, mpfr_get_prec(other.v_));
        mpfr_set(v_, other.v_, MPFR_RNDN);
    }
    Exact& operator=(const Exact& other) {
        if (this != &other) {
            if (mpfr_get_prec(v_) < mpfr_get_prec(other.v_)) mpfr_set_prec(v_, mpfr_get_prec(other.v_));
            mpfr_set(v_, other.v_, MPFR_RNDN);
        }
        return *this;
    }
    ~Exact() { mpfr_clear(v_); }
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

// The exact value of a computation lies in [lo, hi].
struct Truth {
    Exact lo, hi;
    bool point() const { return mpfr_equal_p(lo.get(), hi.get()) != 0; }
};

enum class Op { Add, Sub, Mul, Div, Sqrt };

// The operation on the truths, enclosed; false where it is undefined on
// them (a divisor that reaches 0, a root's operand below 0).
bool apply(Op op, const Truth& a, const Truth& b, Truth& r) {
    switch (op) {
        case Op::Add:
            mpfr_add(r.lo.get(), a.lo.get(), b.lo.get(), MPFR_RNDD);
            mpfr_add(r.hi.get(), a.hi.get(), b.hi.get(), MPFR_RNDU);
            return true;
        case Op::Sub:
            mpfr_sub(r.lo.get(), a.lo.get(), b.hi.get(), MPFR_RNDD);
            mpfr_sub(r.hi.get(), a.hi.get(), b.lo.get(), MPFR_RNDU);
            return true;
        case Op::Mul:
        case Op::Div: {
            if (op == Op::Div && (mpfr_sgn(b.lo.get()) != mpfr_sgn(b.hi.get()) || mpfr_zero_p(b.lo.get())))
                return false;
            Exact t;
            bool first = true;
            for (const Exact* x : {&a.lo, &a.hi})
                for (const Exact* y : {&b.lo, &b.hi})
                    for (const mpfr_rnd_t rounding : {MPFR_RNDD, MPFR_RNDU}) {
                        if (op == Op::Mul) {
                            mpfr_mul(t.get(), x->get(), y->get(), rounding);
                        } else {
                            mpfr_div(t.get(), x->get(), y->get(), rounding);
                        }
                        if (first || mpfr_less_p(t.get(), r.lo.get())) r.lo = t;
                        if (first || mpfr_greater_p(t.get(), r.hi.get())) r.hi = t;
                        first = false;
                    }
            return true;
        }
        case Op::Sqrt:
            if (mpfr_sgn(a.lo.get()) < 0) return false;
            mpfr_sqrt(r.lo.get(), a.lo.get(), MPFR_RNDD);
            mpfr_sqrt(r.hi.get(), a.hi.get(), MPFR_RNDU);
            return true;
    }
    return false;
}

// Whether the ball (mid, rad), given exactly, encloses [lo, hi].
bool encloses(const Exact& mid, const Exact& rad, const Exact& lo, const Exact& hi) {
    Exact edge;
    mpfr_sub(edge.get(), mid.get(), rad.get(), MPFR_RNDD);
    if (mpfr_greater_p(edge.get(), lo.get())) return false;
    mpfr_add(edge.get(), mid.get(), rad.get(), MPFR_RNDU);
    return !mpfr_less_p(edge.get(), hi.get());
}

// The exponents of the random mids: moderate, or tiny enough that products
// and quotients underflow in double, or spread beyond the doubles' (in
// chains short enough that the reference's sums stay exact).
struct Range {
    int low, high;
};
constexpr Range MODERATE{-40, 40}, TINY{-1100, -450}, WIDE{-1200, 1200};

// m 2^e, exactly (or rounded to nearest where it underflows a double).
double scaled_double(double m, int e) {
    for (; e > 0; --e) m *= 2;
    for (; e < 0; ++e) m *= 0.5;
    return m;
}

// DoubleBall's side of the tests.
struct Doubles {
    using Ball = DoubleBall;
    using Context = DoubleContext;
    Context ctx;

    static std::string name() { return "DoubleBall"; }
    static Exact mid(const Ball& b) { return Exact(b.mid); }
    static Exact rad(const Ball& b) { return Exact(b.rad); }
    static Ball mid_ball(const Ball& b) { return {b.mid, 0.0}; }
    // The exact ball of a value that is a double.
    Ball from_exact(const Exact& v) const { return ctx.exact(mpfr_get_d(v.get(), MPFR_RNDN)); }

    // A sign, a significand of 53 bits or of few (so that results are
    // often exact) and an exponent in the range.
    Ball random_exact(std::mt19937_64& rng, Range range) const {
        const int e = range.low + static_cast<int>(rng() % static_cast<std::uint64_t>(range.high - range.low + 1));
        double m;
        switch (rng() % 4) {
            case 0: m = static_cast<double>(rng() >> 11) * 0x1p-53; break;
            case 1: m = static_cast<double>(rng() % 4096 + 1) * 0x1p-12; break;
            case 2: m = static_cast<double>(rng() % 64 + 1); break;
            default: m = static_cast<double>((rng() >> 11) | 1) * 0x1p-53; break;
        }
        return ctx.exact(scaled_double(rng() & 1 ? -m : m, e));
    }
    // The ball with radius |mid| 2^-shift.
    static Ball widened(Ball b, int shift) {
        b.rad = scaled_double(__builtin_fabs(b.mid), -shift);
        return b;
    }
    static int max_shift() { return 60; }

    template <BallPlant P>
    static Ball op(Op op, const Ball& a, const Ball& b) {
        switch (op) {
            case Op::Add: return ball_detail::sum<P>(a, b.mid, b.rad);
            case Op::Sub: return ball_detail::sum<P>(a, -b.mid, b.rad);
            case Op::Mul: return ball_detail::product<P>(a, b);
            case Op::Div: return ball_detail::quotient<P>(a, b);
            case Op::Sqrt: return ball_detail::root<P>(a);
        }
        return a;
    }

    // Whether an exact result of exact operands must be exact: a double
    // and, for products, quotients and roots, in Dekker's range.
    static bool must_be_exact(Op op, const Ball& a, const Ball& b, const Exact& r) {
        const double v = mpfr_get_d(r.get(), MPFR_RNDN);
        if (mpfr_cmp_d(r.get(), v) != 0 || __builtin_fabs(v) > 0x1p1000) return false;
        if (op == Op::Add || op == Op::Sub || v == 0) return true;
        auto fits = [](double x) { return __builtin_fabs(x) >= 0x1p-900 && __builtin_fabs(x) <= 0x1p900; };
        return fits(a.mid) && (op == Op::Sqrt || fits(b.mid)) && fits(v);
    }
};

// BigBall's side, at a precision of `limbs` limbs.
struct Bigs {
    using Ball = BigBall;
    using Context = BigContext;
    Context ctx;

    std::string name() const { return "BigBall at " + std::to_string(ctx.bits) + " bits"; }

    static Exact mid(const Ball& b) {
        Exact r;
        if (b.mid_is_zero()) {
            mpfr_set_zero(r.get(), 1);
            return r;
        }
        mpz_t z;
        mpz_init(z);
        mpz_import(z, b.limbs().size(), -1, sizeof(std::uint64_t), 0, 0, b.limbs().data());
        mpfr_set_z_2exp(r.get(), z, b.exponent(), MPFR_RNDN);
        mpz_clear(z);
        if (b.negative()) mpfr_neg(r.get(), r.get(), MPFR_RNDN);
        return r;
    }
    static Exact rad(const Ball& b) {
        Exact r;
        mpfr_set_ui_2exp(r.get(), static_cast<unsigned long>(b.radius().man), b.radius().exp, MPFR_RNDN);
        return r;
    }

    // A mantissa of random limbs, or of a few random bits (so that results
    // are often exact), at an exponent in the range.
    Ball random_exact(std::mt19937_64& rng, Range range) const {
        const std::size_t n = ctx.limbs();
        std::vector<std::uint64_t> limbs(n, 0);
        const int e = range.low + static_cast<int>(rng() % static_cast<std::uint64_t>(range.high - range.low + 1));
        if (rng() % 2 == 0) {
            for (auto& limb : limbs) limb = rng();
        } else {
            limbs[n - 1] = (rng() % 4096) << 52;
        }
        limbs[n - 1] |= std::uint64_t{1} << 63;
        return BigBall::from_parts(rng() & 1, e - static_cast<std::int64_t>(64 * n), limbs, Magnitude{});
    }
    static Ball mid_ball(const Ball& b) { return big_detail::Core::mid(b); }
    // The exact ball of v's first bits.
    Ball from_exact(const Exact& v) const {
        if (mpfr_zero_p(v.get())) return ctx.exact(0.0);
        mpz_t z;
        mpz_init(z);
        const mpfr_exp_t e = mpfr_get_z_2exp(z, v.get());
        const bool negative = mpz_sgn(z) < 0;
        mpz_abs(z, z);
        std::vector<std::uint64_t> limbs((mpz_sizeinbase(z, 2) + 63) / 64);
        mpz_export(limbs.data(), nullptr, -1, sizeof(std::uint64_t), 0, 0, z);
        mpz_clear(z);
        // At the context's limbs, truncated.
        const BigBall raw = BigBall::from_parts(negative, e, limbs, Magnitude{});
        return big_detail::Core::mid(big_detail::Core::rounded(raw, ctx.limbs()));
    }
    static Ball widened(const Ball& b, int shift) {
        if (b.mid_is_zero()) return b;
        const Magnitude top = big_detail::Core::upper(b);
        return big_detail::Core::with_radius(b, Magnitude{top.man, top.exp - shift});
    }
    int max_shift() const { return static_cast<int>(ctx.bits) + 20; }

    template <BallPlant P>
    static Ball op(Op op, const Ball& a, const Ball& b) {
        switch (op) {
            case Op::Add: return big_detail::sum<P>(a, b, false);
            case Op::Sub: return big_detail::sum<P>(a, b, true);
            case Op::Mul: return big_detail::product<P>(a, b);
            case Op::Div: return big_detail::quotient<P>(a, b);
            case Op::Sqrt: return big_detail::root<P>(a);
        }
        return a;
    }

    // Whether an exact result of exact operands must be exact: it fits in
    // the mids' bits.
    bool must_be_exact(Op, const Ball&, const Ball&, const Exact& r) const {
        mpfr_t rounded;
        mpfr_init2(rounded, static_cast<mpfr_prec_t>(64 * ctx.limbs()));
        const bool fits = mpfr_set(rounded, r.get(), MPFR_RNDN) == 0;
        mpfr_clear(rounded);
        return fits;
    }
};

// A ball and a true point in it: exact a third of the time, else with a
// radius relative to its mid and the point on an edge or inside.
template <class Side>
std::pair<typename Side::Ball, Truth> random_ball(const Side& side, std::mt19937_64& rng, Range range) {
    typename Side::Ball ball = side.random_exact(rng, range);
    Exact point = Side::mid(ball);
    if (rng() % 3 != 0) {
        ball = Side::widened(ball, 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(side.max_shift())));
        Exact offset = Side::rad(ball);
        switch (rng() % 3) {
            case 0: mpfr_add(point.get(), point.get(), offset.get(), MPFR_RNDN); break;
            case 1: mpfr_sub(point.get(), point.get(), offset.get(), MPFR_RNDN); break;
            default: {
                mpfr_mul_si(offset.get(), offset.get(), static_cast<long>(rng() % 2049) - 1024, MPFR_RNDN);
                mpfr_div_2ui(offset.get(), offset.get(), 10, MPFR_RNDN);
                mpfr_add(point.get(), point.get(), offset.get(), MPFR_RNDN);
            }
        }
    }
    return {ball, Truth{point, point}};
}

struct Findings {
    long steps = 0;          // results checked
    long outside = 0;        // results whose ball missed the exact one
    long wrongly_exact = 0;  // exact balls of inexact results
    long missed_exact = 0;   // inexact balls of exact results that fit
};

// Runs `chains` chains of `steps` random operations.
template <class Side, BallPlant P>
Findings chains(const Side& side, int chains, int steps, std::uint64_t seed, Range range) {
    std::mt19937_64 rng(seed);
    Findings f;
    for (int c = 0; c < chains; ++c) {
        auto [acc, truth] = random_ball(side, rng, range);
        for (int s = 0; s < steps; ++s) {
            auto [operand, operand_truth] = random_ball(side, rng, range);
            const bool swap = rng() & 1;
            const auto& a = swap ? operand : acc;
            const auto& b = swap ? acc : operand;
            const Op op = static_cast<Op>(rng() % 5);
            Truth next;
            const bool defined = apply(op, swap ? operand_truth : truth, swap ? truth : operand_truth, next);
            const auto r = Side::template op<P>(op, a, b);
            if (is_unknown(r)) break;
            ++f.steps;
            if (!defined) {
                ++f.outside;  // a known ball for an undefined result
                break;
            }
            if (!encloses(Side::mid(r), Side::rad(r), next.lo, next.hi)) ++f.outside;
            if (is_exact(r) && !next.point()) ++f.wrongly_exact;
            const bool operands_exact = is_exact(a) && (op == Op::Sqrt || is_exact(b));
            if (operands_exact && !is_exact(r) && next.point() && side.must_be_exact(op, a, b, next.lo))
                ++f.missed_exact;
            acc = r;
            truth = next;
        }
    }
    return f;
}

void expect_sound(const Findings& f, const std::string& what) {
    EXPECT_GT(f.steps, 1000) << what;
    EXPECT_EQ(f.outside, 0) << what;
    EXPECT_EQ(f.wrongly_exact, 0) << what;
    EXPECT_EQ(f.missed_exact, 0) << what;
}

TEST(DoubleBall, EveryResultEnclosesTheExactOne) {
    const Precision doubles(2400);
    // Moderate values, and tiny ones whose products and quotients underflow.
    expect_sound(chains<Doubles, BallPlant::None>(Doubles{}, 100000, 6, 1, MODERATE), "moderate");
    expect_sound(chains<Doubles, BallPlant::None>(Doubles{}, 100000, 6, 2, TINY), "tiny");
}

TEST(BigBall, EveryResultEnclosesTheExactOne) {
    for (const unsigned bits : {128u, 256u, 1024u}) {
        const Bigs side{BigContext{bits}};
        const int count = bits > 256 ? 4000 : 20000;
        expect_sound(chains<Bigs, BallPlant::None>(side, count, 6, 1, MODERATE), side.name());
        // Far beyond the doubles' exponents: nothing underflows.
        expect_sound(chains<Bigs, BallPlant::None>(side, count / 2, 3, 2, WIDE), side.name() + ", wide");
    }
}

// Each weakened bound makes some result miss the exact one, or pass an
// inexact result for exact.
TEST(Balls, EveryPlantedFaultInTheBoundsIsCaught) {
    using Chains = Findings (*)(int, std::uint64_t, Range);
    const struct {
        BallPlant plant;
        const char* name;
        Chains doubles, bigs;
    } plants[] = {
        // clang-format off
        {BallPlant::SumDropsRadius, "sum drops a radius",
         [](int n, std::uint64_t s, Range r) { return chains<Doubles, BallPlant::SumDropsRadius>({}, n, 6, s, r); },
         [](int n, std::uint64_t s, Range r) { return chains<Bigs, BallPlant::SumDropsRadius>({}, n, 6, s, r); }},
        {BallPlant::ProductDropsCrossTerm, "product drops |am| br",
         [](int n, std::uint64_t s, Range r) { return chains<Doubles, BallPlant::ProductDropsCrossTerm>({}, n, 6, s, r); },
         [](int n, std::uint64_t s, Range r) { return chains<Bigs, BallPlant::ProductDropsCrossTerm>({}, n, 6, s, r); }},
        {BallPlant::HalvedRounding, "rounding term halved",
         [](int n, std::uint64_t s, Range r) { return chains<Doubles, BallPlant::HalvedRounding>({}, n, 6, s, r); },
         [](int n, std::uint64_t s, Range r) { return chains<Bigs, BallPlant::HalvedRounding>({}, n, 6, s, r); }},
        {BallPlant::QuotientDropsDivisor, "quotient drops its divisor's radius",
         [](int n, std::uint64_t s, Range r) { return chains<Doubles, BallPlant::QuotientDropsDivisor>({}, n, 6, s, r); },
         [](int n, std::uint64_t s, Range r) { return chains<Bigs, BallPlant::QuotientDropsDivisor>({}, n, 6, s, r); }},
        {BallPlant::RootDropsOperand, "root drops its operand's radius",
         [](int n, std::uint64_t s, Range r) { return chains<Doubles, BallPlant::RootDropsOperand>({}, n, 6, s, r); },
         [](int n, std::uint64_t s, Range r) { return chains<Bigs, BallPlant::RootDropsOperand>({}, n, 6, s, r); }},
        {BallPlant::NoUnderflowTerm, "no term for underflow",
         [](int n, std::uint64_t s, Range) { return chains<Doubles, BallPlant::NoUnderflowTerm>({}, n, 6, s, TINY); },
         nullptr},
        {BallPlant::ProductExactAnyRange, "Dekker's product trusted where it underflows",
         [](int n, std::uint64_t s, Range) { return chains<Doubles, BallPlant::ProductExactAnyRange>({}, n, 6, s, TINY); },
         nullptr},
        // clang-format on
    };
    for (const auto& p : plants) {
        for (const Chains run : {p.doubles, p.bigs}) {
            if (run == nullptr) continue;
            const Precision doubles(run == p.doubles ? 2400 : reference_bits);
            const Findings f = run(5000, 3, MODERATE);
            EXPECT_GT(f.outside + f.wrongly_exact, 0) << p.name << (run == p.doubles ? " (DoubleBall)" : " (BigBall)");
        }
    }
}

// --- The kernels --------------------------------------------------------

// The kernels' reference: MPFR's functions, each rounded once (pi too) at
// 1600 bits and more for tiny arguments and ratios, whose functions'
// first terms beyond the argument are tiny in comparison (cos x - 1, atan
// x - x): the exact value lies within |v| 2^-1500 of v, and a ball's
// finest detail is well inside that.
class Rounded {
public:
    explicit Rounded(mpfr_prec_t bits) { mpfr_init2(v_, bits); }
    ~Rounded() { mpfr_clear(v_); }
    Rounded(const Rounded&) = delete;
    Rounded& operator=(const Rounded&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

mpfr_prec_t kernel_bits(long tiny_exponent) { return 1600 + 3 * std::max(0L, -tiny_exponent); }

// v at `bits`: the exact value within |v| 2^-(bits - 100).
Truth rounded_truth(mpfr_ptr v, mpfr_prec_t bits) {
    Exact slack;
    mpfr_abs(slack.get(), v, MPFR_RNDU);
    mpfr_mul_2si(slack.get(), slack.get(), -(bits - 100), MPFR_RNDU);
    Truth t;
    mpfr_sub(t.lo.get(), v, slack.get(), MPFR_RNDD);
    mpfr_add(t.hi.get(), v, slack.get(), MPFR_RNDU);
    return t;
}

// sin and cos of d degrees, and atan2(y, x).
void reference_sincos(double d, Truth& s, Truth& c) {
    int e;
    std::frexp(d, &e);
    const mpfr_prec_t bits = kernel_bits(e);
    Rounded x(bits), rs(bits), rc(bits);
    mpfr_const_pi(x.get(), MPFR_RNDN);
    mpfr_mul_d(x.get(), x.get(), d, MPFR_RNDN);
    mpfr_div_ui(x.get(), x.get(), 180, MPFR_RNDN);
    mpfr_sin_cos(rs.get(), rc.get(), x.get(), MPFR_RNDN);
    s = rounded_truth(rs.get(), bits);
    c = rounded_truth(rc.get(), bits);
}
Truth reference_atan2(const Exact& y, const Exact& x) {
    const long ratio = mpfr_zero_p(y.get()) || mpfr_zero_p(x.get())
                           ? 0
                           : -std::abs(static_cast<long>(mpfr_get_exp(y.get()) - mpfr_get_exp(x.get())));
    const mpfr_prec_t bits = kernel_bits(ratio);
    Rounded r(bits);
    mpfr_atan2(r.get(), y.get(), x.get(), MPFR_RNDN);
    return rounded_truth(r.get(), bits);
}

template <class Side>
bool encloses_truth(const typename Side::Ball& b, const Truth& t) {
    return encloses(Side::mid(b), Side::rad(b), t.lo, t.hi);
}

// Whether rad > |v| 2^log2.
template <class Side>
bool wider_than(const typename Side::Ball& b, const Exact& v, long log2) {
    Exact limit;
    mpfr_abs(limit.get(), v.get(), MPFR_RNDN);
    mpfr_mul_2si(limit.get(), limit.get(), log2, MPFR_RNDN);
    return mpfr_greater_p(Side::rad(b).get(), limit.get()) != 0;
}

// Both sides' kernels, with a plant.
template <class Side, BallPlant P>
SinCos<typename Side::Context> side_sincos(const Side& side, double d) {
    if constexpr (std::is_same_v<Side, Doubles>) {
        return kernel_detail::sincos_double<P>(d);
    } else {
        return kernel_detail::sincos_big<P>(side.ctx, d);
    }
}
template <class Side, BallPlant P>
typename Side::Ball side_atan2(const Side& side, const typename Side::Ball& y, const typename Side::Ball& x) {
    if constexpr (std::is_same_v<Side, Doubles>) {
        return kernel_detail::atan2_double<P>(y, x);
    } else {
        return kernel_detail::atan2_big<P>(side.ctx, y, x);
    }
}

// The largest relative radius a kernel may give, as a power of 2: some
// units of the mids' last bit.
template <class Side>
long allowed(const Side& side, int units_log2) {
    if constexpr (std::is_same_v<Side, Doubles>) {
        return -53 + units_log2;
    } else {
        return -static_cast<long>(side.ctx.bits) + 8;
    }
}

// Whether a kernel's radius must be relative to the value v: not for 0,
// nor for DoubleBall below 2^-1005, where the doubles' underflow and the
// balls' absolute 2^-1060 begin to weigh (1e-300 degrees' sine, 2^-1002.9,
// is above).
template <class Side>
bool relative_size(const Side&, const Exact& v) {
    if (mpfr_zero_p(v.get())) return false;
    return !std::is_same_v<Side, Doubles> || mpfr_cmpabs(v.get(), Exact(0x1p-1005).get()) >= 0;
}

// The edges of sincos_degrees: multiples of 90 and 30, their neighbours,
// +-720, tiny arguments, and values about 45 (where the quarters meet).
std::vector<double> edge_degrees() {
    std::vector<double> d = {0.0,
                             -0.0,
                             1e-300,
                             -1e-300,
                             1e-20,
                             4.9e-320,
                             45.0,
                             -45.0,
                             135.0,
                             44.999999999999993,
                             45.000000000000007,
                             720.0,
                             -720.0,
                             719.99999999999989,
                             0x1.7ffffffffffffp+5,
                             0x1.6800000000001p+5,
                             22.5,
                             0.5,
                             1.0,
                             359.99999999999994};
    for (int k = -24; k <= 24; ++k) {
        const double m = 30.0 * k;
        d.push_back(m);
        if (k < 24) d.push_back(std::nextafter(m, 1000.0));
        if (k > -24) d.push_back(std::nextafter(m, -1000.0));
        if (k < 22) d.push_back(m + 45.0);
    }
    return d;
}

struct KernelFindings {
    long checked = 0, outside = 0, loose = 0, unknown = 0, exactness = 0;
};

template <class Side, BallPlant P>
KernelFindings sincos_findings(const Side& side, int random_count, std::uint64_t seed) {
    std::vector<double> arguments = edge_degrees();
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-720.0, 720.0);
    for (int i = 0; i < random_count; ++i) arguments.push_back(uniform(rng));
    KernelFindings f;
    for (const double d : arguments) {
        const auto sc = side_sincos<Side, P>(side, d);
        ++f.checked;
        if (is_unknown(sc.sin) || is_unknown(sc.cos)) {
            ++f.unknown;
            continue;
        }
        Exact x(d);
        Truth s, c;
        // A multiple of 90 gives an integer even rounded to the reference, and
        // any other double gives none.
        mpfr_div_ui(x.get(), x.get(), 90, MPFR_RNDN);
        if (mpfr_integer_p(x.get())) {
            const long q = mpfr_get_si(x.get(), MPFR_RNDN);
            const long k = ((q % 4) + 4) % 4;
            mpfr_set_si(s.lo.get(), k == 1 ? 1 : k == 3 ? -1 : 0, MPFR_RNDN);
            mpfr_set_si(c.lo.get(), k == 0 ? 1 : k == 2 ? -1 : 0, MPFR_RNDN);
            s.hi = s.lo;
            c.hi = c.lo;
            if (!is_exact(sc.sin) || !is_exact(sc.cos)) ++f.exactness;
        } else {
            reference_sincos(d, s, c);
        }
        for (const auto& [ball, value] : {std::pair{&sc.sin, &s}, std::pair{&sc.cos, &c}}) {
            if (!encloses_truth<Side>(*ball, *value)) ++f.outside;
            if (relative_size(side, value->lo) && wider_than<Side>(*ball, value->lo, allowed(side, 3))) ++f.loose;
        }
    }
    return f;
}

template <class Side>
void expect_tight(const KernelFindings& f, const std::string& what) {
    EXPECT_GT(f.checked, 100) << what;
    EXPECT_EQ(f.outside, 0) << what;
    EXPECT_EQ(f.loose, 0) << what;
    EXPECT_EQ(f.unknown, 0) << what;
    EXPECT_EQ(f.exactness, 0) << what;
}

TEST(Kernels, SineAndCosineOfDegreesEncloseTheirValues) {
    expect_tight<Doubles>(sincos_findings<Doubles, BallPlant::None>(Doubles{}, 50000, 1), "DoubleBall");
    for (const unsigned bits : {128u, 256u, 1024u}) {
        const Bigs side{BigContext{bits}};
        expect_tight<Bigs>(sincos_findings<Bigs, BallPlant::None>(side, bits > 256 ? 100 : 1000, 1), side.name());
    }
}

TEST(Kernels, SineAndCosineBeyond720DegreesAreUnknown) {
    for (const double d : {720.0000000000001, -721.0, 1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        const auto a = sincos_degrees(DoubleContext{}, d);
        EXPECT_TRUE(is_unknown(a.sin) && is_unknown(a.cos)) << d;
        const auto b = sincos_degrees(BigContext{128}, d);
        EXPECT_TRUE(is_unknown(b.sin) && is_unknown(b.cos)) << d;
    }
}

// atan2's cases: an exact (y, x) pair, or balls.
struct AngleCase {
    double y, x;
};

// The exact pairs: axes, quadrants' diagonals, tiny and huge ratios, the
// neighbourhood of +-pi.
std::vector<AngleCase> edge_angles() {
    std::vector<AngleCase> cases = {
        {0, 0},
        {0, 1},
        {0, -1},
        {1, 0},
        {-1, 0},
        {1, 1},
        {1, -1},
        {-1, -1},
        {-1, 1},
        {1e-20, 1},
        {-1e-20, 1},
        {1e-300, 1},
        {1, 1e-20},
        {1, -1e-20},
        {1e20, 1},
        {1e-20, -1},
        {-1e-20, -1},
        {3, 4},
        {-3, -4},
        {4, 3},
        {1e300, 1e-300},
        {1e-300, -1e300},
        {1, 0.96875},
        {0.96875, 1},
        {0.03125, 1},
        {0.03125 + 0x1p-60, 1},
        {0x1.0p-5 - 0x1p-60, 1},
        {0.09375, 1},
    };
    return cases;
}

template <class Side, BallPlant P>
KernelFindings atan2_findings(const Side& side, int random_count, std::uint64_t seed) {
    KernelFindings f;
    std::mt19937_64 rng(seed);
    auto check = [&](const typename Side::Ball& y, const typename Side::Ball& x, const Truth& ty, const Truth& tx,
                     bool exact) {
        const auto a = side_atan2<Side, P>(side, y, x);
        ++f.checked;
        if (is_unknown(a)) {
            ++f.unknown;
            return;
        }
        const Truth v = reference_atan2(ty.lo, tx.lo);
        if (!encloses_truth<Side>(a, v)) ++f.outside;
        if (exact && relative_size(side, v.lo) && wider_than<Side>(a, v.lo, allowed(side, 4))) ++f.loose;
        if (exact && mpfr_zero_p(v.lo.get()) && !is_exact_zero(a)) ++f.exactness;
    };
    for (const AngleCase& c : edge_angles()) {
        check(side.ctx.exact(c.y), side.ctx.exact(c.x), Truth{Exact(c.y), Exact(c.y)}, Truth{Exact(c.x), Exact(c.x)},
              true);
    }
    for (int i = 0; i < random_count; ++i) {
        // Exact points anywhere, and balls about them whose true points
        // lie on their edges.
        const bool exact = i % 2 == 0;
        auto [y, ty] = random_ball(side, rng, Range{-30, 30});
        auto [x, tx] = random_ball(side, rng, Range{-30, 30});
        if (exact) {
            y = Side::mid_ball(y);
            x = Side::mid_ball(x);
            ty = Truth{Side::mid(y), Side::mid(y)};
            tx = Truth{Side::mid(x), Side::mid(x)};
        }
        check(y, x, ty, tx, exact);
    }
    return f;
}

TEST(Kernels, ArctangentOfAQuotientEnclosesItsValue) {
    const auto expect = [](const KernelFindings& f, const std::string& what) {
        EXPECT_GT(f.checked, 100) << what;
        EXPECT_EQ(f.outside, 0) << what;
        EXPECT_EQ(f.loose, 0) << what;
        EXPECT_EQ(f.exactness, 0) << what;
        // Only balls that cross an axis where the angle jumps are unknown.
        EXPECT_LT(f.unknown, f.checked / 20) << what;
    };
    expect(atan2_findings<Doubles, BallPlant::None>(Doubles{}, 50000, 1), "DoubleBall");
    for (const unsigned bits : {128u, 256u, 1024u}) {
        const Bigs side{BigContext{bits}};
        expect(atan2_findings<Bigs, BallPlant::None>(side, bits > 256 ? 100 : 1000, 1), side.name());
    }
}

TEST(Kernels, EveryPlantedFaultInTheKernelsIsCaught) {
    constexpr BallPlant SHORT = BallPlant::SeriesShortNoRemainder, REDUCTION = BallPlant::ReductionExact,
                        ARGUMENT = BallPlant::AtanDropsArgument;
    const Bigs big{BigContext{128}};
    const struct {
        const char* name;
        long outside;
    } plants[] = {
        {"DoubleBall sincos, series short", sincos_findings<Doubles, SHORT>({}, 20000, 2).outside},
        {"DoubleBall sincos, reduction exact", sincos_findings<Doubles, REDUCTION>({}, 20000, 2).outside},
        {"DoubleBall atan2, series short", atan2_findings<Doubles, SHORT>({}, 20000, 2).outside},
        {"DoubleBall atan2, ratio's radius dropped", atan2_findings<Doubles, ARGUMENT>({}, 20000, 2).outside},
        {"BigBall sincos, series short", sincos_findings<Bigs, SHORT>(big, 1000, 2).outside},
        {"BigBall sincos, reduction exact", sincos_findings<Bigs, REDUCTION>(big, 1000, 2).outside},
        {"BigBall atan2, series short", atan2_findings<Bigs, SHORT>(big, 1000, 2).outside},
        {"BigBall atan2, ratio's radius dropped", atan2_findings<Bigs, ARGUMENT>(big, 1000, 2).outside},
    };
    for (const auto& p : plants) EXPECT_GT(p.outside, 0) << p.name;
}

TEST(Kernels, DegreesOfRadiansEncloseTheirValue) {
    const auto check = [](const auto& side) {
        using Side = std::decay_t<decltype(side)>;
        EXPECT_TRUE(is_exact_zero(degrees(side.ctx, side.ctx.exact(0.0)))) << side.name();
        std::mt19937_64 rng(3);
        long outside = 0;
        for (int i = 0; i < 2000; ++i) {
            auto [x, tx] = random_ball(side, rng, Range{-10, 3});
            const auto d = degrees(side.ctx, x);
            Rounded v(1600);
            mpfr_const_pi(v.get(), MPFR_RNDN);
            mpfr_div(v.get(), tx.lo.get(), v.get(), MPFR_RNDN);
            mpfr_mul_ui(v.get(), v.get(), 180, MPFR_RNDN);
            if (!encloses_truth<Side>(d, rounded_truth(v.get(), 1600))) ++outside;
        }
        EXPECT_EQ(outside, 0) << side.name();
    };
    check(Doubles{});
    check(Bigs{BigContext{128}});
    check(Bigs{BigContext{1024}});
}

// atan2 doubts only what it must: a sign it needs and cannot certify.
TEST(Kernels, ArctangentIsUnknownOnlyWhereASignIsUncertain) {
    const auto check = [](const auto& side) {
        const auto& ctx = side.ctx;
        const auto around = [&](double mid, int shift) { return side.widened(ctx.exact(mid), shift); };
        const auto straddling = [&]() { return ctx.exact(0.0) + around(0x1p-40, 0); };  // holds 0
        const struct {
            const char* name;
            bool unknown;
            typename std::decay_t<decltype(side)>::Ball y, x;
        } cases[] = {
            {"y unknown", true, ctx.unknown(), ctx.exact(1.0)},
            {"x unknown", true, ctx.exact(1.0), ctx.unknown()},
            {"y exact 0, x holds 0", true, ctx.exact(0.0), straddling()},
            {"x exact 0, y holds 0", true, straddling(), ctx.exact(0.0)},
            {"both hold 0", true, straddling(), straddling()},
            {"x < 0, y holds 0", true, straddling(), ctx.exact(-1.0)},
            {"x > 0, y holds 0", false, straddling(), ctx.exact(1.0)},
            {"|y| > |x|, y > 0, x holds 0", false, ctx.exact(1.0), straddling()},
            {"|y| > |x|, y < 0, x holds 0", false, ctx.exact(-1.0), straddling()},
            {"y exact 0, x > 0 inexact", false, ctx.exact(0.0), around(2.0, 10)},
            {"x exact 0, y < 0 inexact", false, around(-2.0, 10), ctx.exact(0.0)},
        };
        for (const auto& c : cases)
            EXPECT_EQ(is_unknown(atan2(ctx, c.y, c.x)), c.unknown) << side.name() << ": " << c.name;
        // The exact answers.
        EXPECT_TRUE(is_exact_zero(atan2(ctx, ctx.exact(0.0), ctx.exact(0.0))));
        EXPECT_TRUE(is_exact_zero(atan2(ctx, ctx.exact(0.0), around(3.0, 20))));
        EXPECT_FALSE(is_exact_zero(atan2(ctx, ctx.exact(0.0), ctx.exact(-3.0))));
    };
    check(Doubles{});
    check(Bigs{BigContext{256}});
}

// --- Conversions, constants and decisions -------------------------------

// The decimals that matter: tenths, the field's coefficients' scale, tiny
// and huge powers, exact integers and exact halves.
TEST(Balls, DecimalsAreEnclosedAndExactWhenTheyCan) {
    const struct {
        std::int64_t mantissa;
        int exponent;
        bool exact;  // in both balls
    } cases[] = {
        {1, -1, false},
        {-294048, -1, false},
        {25, -1, true},
        {-25, -1, true},
        {123456789, -9, false},
        {1, -9, false},
        {-7, -300, false},
        {3, -330, false},
        {9007199254740991, -20, false},
        {1, -400, false},
        {5, -1000, false},
        {1, 22, true},
        {1, 23, false},
        {-4, 300, false},
        {7, 0, true},
        {9007199254740991, 0, true},
        {0, -5, true},
        {0, 100000, true},
        {31, 2, true},
        {1, 308, false},
        {17, 1, true},
        {123, -2, false},
        {1, 400, false},
    };
    for (const auto& c : cases) {
        const magstation::detail::Decimal d{c.mantissa, c.exponent};
        // The exact value m 10^e, enclosed: 10^|e| is exact in the
        // reference, and so is the value (one division's two roundings).
        Truth t;
        Exact power, m;
        mpfr_ui_pow_ui(power.get(), 10, static_cast<unsigned long>(std::abs(c.exponent)), MPFR_RNDN);
        mpfr_set_sj(m.get(), c.mantissa, MPFR_RNDN);
        if (c.exponent >= 0) {
            mpfr_mul(t.lo.get(), m.get(), power.get(), MPFR_RNDN);
            t.hi = t.lo;
        } else {
            mpfr_div(t.lo.get(), m.get(), power.get(), MPFR_RNDD);
            mpfr_div(t.hi.get(), m.get(), power.get(), MPFR_RNDU);
        }
        const std::string what = std::to_string(c.mantissa) + "e" + std::to_string(c.exponent);
        const DoubleBall a = DoubleContext{}.decimal(d);
        if (c.exponent <= 300 || c.mantissa == 0) {
            EXPECT_FALSE(is_unknown(a)) << what;
            EXPECT_TRUE(encloses_truth<Doubles>(a, t)) << what;
            EXPECT_EQ(is_exact(a), c.exact) << what;
        } else {
            EXPECT_TRUE(is_unknown(a) || encloses_truth<Doubles>(a, t)) << what;
        }
        for (const unsigned bits : {128u, 256u}) {
            const BigBall b = BigContext{bits}.decimal(d);
            EXPECT_TRUE(encloses_truth<Bigs>(b, t)) << what << " at " << bits;
            const bool fits = c.exact || (c.exponent > 22 && c.exponent < 40);
            EXPECT_EQ(is_exact(b), fits) << what << " at " << bits;
        }
    }
    // Exponents beyond any double's or the reference's.
    const DoubleBall tiny = DoubleContext{}.decimal({1, -2147483647});
    EXPECT_TRUE(tiny.mid - tiny.rad <= 0 && tiny.mid + tiny.rad > 0);
    EXPECT_TRUE(certainly_positive(BigContext{128}.decimal({1, -2147483647})));
    EXPECT_TRUE(is_unknown(DoubleContext{}.decimal({-1, 2147483647})));
    EXPECT_TRUE(certainly_negative(BigContext{128}.decimal({-1, 2147483647})));
    // Tenths are within a unit of their double: 0.1 as tight as a double's
    // rounding.
    const DoubleBall tenth = DoubleContext{}.decimal({1, -1});
    EXPECT_EQ(tenth.mid, 0.1);
    EXPECT_LE(tenth.rad, 0x1p-56);
}

TEST(Balls, PiIsEnclosedAtEveryPrecision) {
    Exact lo, hi;
    mpfr_const_pi(lo.get(), MPFR_RNDD);
    mpfr_const_pi(hi.get(), MPFR_RNDU);
    const Truth pi{lo, hi};
    EXPECT_TRUE(encloses_truth<Doubles>(DoubleContext{}.pi(), pi));
    EXPECT_LE(DoubleContext{}.pi().rad, 0x1p-52);
    for (const unsigned bits : {64u, 128u, 192u, 256u, 512u, 1024u, 2048u}) {
        const BigBall b = BigContext{bits}.pi();
        EXPECT_TRUE(encloses_truth<Bigs>(b, pi)) << bits;
        EXPECT_FALSE(wider_than<Bigs>(b, lo, -static_cast<long>(bits) + 2)) << bits;
        // Cached, and the same again.
        const BigBall again = BigContext{bits}.pi();
        EXPECT_TRUE(mpfr_equal_p(Bigs::mid(again).get(), Bigs::mid(b).get())) << bits;
    }
}

TEST(Balls, ConversionsAreExactOrEnclosed) {
    const double values[] = {
        0.0, -0.0, 1.0, -2.5, 0x1p-1074, -0x1.fffffffffffffp-1023, 0x1p-1022, 0x1.fffffffffffffp+1023, 0.1, -29404.8};
    for (const double v : values) {
        const DoubleBall a = DoubleContext{}.exact(v);
        EXPECT_TRUE(is_exact(a) && a.mid == v) << v;
        for (const unsigned bits : {64u, 128u, 1024u}) {
            const BigBall b = BigContext{bits}.exact(v);
            EXPECT_TRUE(is_exact(b)) << v;
            EXPECT_EQ(mpfr_cmp_d(Bigs::mid(b).get(), v), 0) << v;
            EXPECT_EQ(to_double(b), v) << v;
        }
    }
    EXPECT_FALSE(std::signbit(DoubleContext{}.exact(-0.0).mid));
    for (const double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(is_unknown(DoubleContext{}.exact(v)));
        EXPECT_TRUE(is_unknown(BigContext{128}.exact(v)));
    }
    const std::int64_t integers[] = {0,
                                     1,
                                     -1,
                                     9007199254740992,
                                     -9007199254740992,
                                     9007199254740993,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t n : integers) {
        Exact e;
        mpfr_set_sj(e.get(), n, MPFR_RNDN);
        const Truth t{e, e};
        const DoubleBall a = DoubleContext{}.integer(n);
        EXPECT_TRUE(encloses_truth<Doubles>(a, t)) << n;
        EXPECT_EQ(is_exact(a), n >= -9007199254740992 && n <= 9007199254740992) << n;
        const BigBall b = BigContext{128}.integer(n);
        EXPECT_TRUE(is_exact(b) && encloses_truth<Bigs>(b, t)) << n;
    }
}

// BigBall's double is the mid rounded to nearest, ties to even, into the
// subnormals and to infinity.
TEST(BigBall, ItsDoubleIsTheMidRoundedToNearest) {
    std::mt19937_64 rng(4);
    long wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::size_t n = 1 + rng() % 3;
        std::vector<std::uint64_t> limbs(n);
        for (auto& limb : limbs) limb = rng();
        // Ties and their neighbours: the bits below a double's 53 all 0 but
        // the first.
        if (i % 4 == 0) {
            for (std::size_t k = 0; k + 1 < n; ++k) limbs[k] = 0;
            limbs[n - 1] = (limbs[n - 1] & ~std::uint64_t{0x7FF}) | 0x400;
            if (i % 8 == 0 && n > 1) limbs[0] = 1;
        }
        limbs[n - 1] |= std::uint64_t{1} << 63;
        const std::int64_t e = -1200 + static_cast<std::int64_t>(rng() % 2300) - static_cast<std::int64_t>(64 * n);
        const BigBall b = BigBall::from_parts(rng() & 1, e, limbs, Magnitude{});
        if (to_double(b) != mpfr_get_d(Bigs::mid(b).get(), MPFR_RNDN)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// An unknown operand gives an unknown result, and so does a divisor that
// holds 0 or a root's operand that reaches below 0; an exact 0 times a
// known ball is an exact 0; x - x is an exact 0.
template <class Side>
void expect_unknowns_and_zeros(const Side& side) {
    const auto& ctx = side.ctx;
    using Ball = typename Side::Ball;
    const Ball u = ctx.unknown(), one = ctx.exact(1.0), zero = ctx.exact(0.0), third = ctx.exact(1.0) / ctx.exact(3.0);
    const Ball holds_zero = zero + side.widened(ctx.exact(0x1p-20), 0);
    const Ball reaches_below = ctx.exact(1.0) + side.widened(ctx.exact(2.0), 0);  // [1 - 2, 1 + 2] around 1
    const struct {
        const char* name;
        Ball result;
        bool unknown;
    } cases[] = {
        {"u + 1", u + one, true},
        {"1 - u", one - u, true},
        {"u * 0", u * zero, true},
        {"0 * u", zero * u, true},
        {"1 / u", one / u, true},
        {"u / 1", u / one, true},
        {"-u", -u, true},
        {"sqrt(u)", sqrt(u), true},
        {"1 / 0", one / zero, true},
        {"0 / 0", zero / zero, true},
        {"1 / [holds 0]", one / holds_zero, true},
        {"sqrt(-1)", sqrt(-one), true},
        {"sqrt([reaches below 0])", sqrt(-reaches_below + ctx.exact(2.0)), true},
        {"sqrt([holds 0])", sqrt(holds_zero), true},
        {"0 * 1/3", zero * third, false},
        {"0 / 1/3", zero / third, false},
        {"1/3 - 1/3", third - third, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_unknown(c.result), c.unknown) << side.name() << ": " << c.name;
    EXPECT_TRUE(is_exact_zero(zero * third)) << side.name();
    EXPECT_TRUE(is_exact_zero(third * zero)) << side.name();
    EXPECT_TRUE(is_exact_zero(zero / third)) << side.name();
    EXPECT_TRUE(is_exact_zero(sqrt(zero))) << side.name();
    const Ball exact_third = ctx.decimal({3, -1});
    EXPECT_TRUE(is_exact_zero(exact_third - exact_third) || !is_exact(exact_third)) << side.name();
    EXPECT_TRUE(is_exact_zero(one - one)) << side.name();
    EXPECT_FALSE(is_exact(third - third)) << side.name();
    // No decision on an unknown ball.
    EXPECT_FALSE(certainly_positive(u) || certainly_negative(u) || is_exact(u) || is_exact_zero(u)) << side.name();
    EXPECT_FALSE(binary32_bits(u).has_value()) << side.name();
    EXPECT_FALSE(certainly_positive(holds_zero) || certainly_negative(holds_zero)) << side.name();
    EXPECT_TRUE(certainly_positive(third) && certainly_negative(-third)) << side.name();
    // A ball [0, 2m] has roots [0, sqrt(2m)], enclosed.
    const Ball touching = side.widened(ctx.exact(2.0), 1);  // 2 +- 1: not touching
    EXPECT_FALSE(is_unknown(sqrt(touching))) << side.name();
}

TEST(Balls, UnknownsAndZerosPropagate) {
    expect_unknowns_and_zeros(Doubles{});
    expect_unknowns_and_zeros(Bigs{BigContext{128}});
    expect_unknowns_and_zeros(Bigs{BigContext{1024}});
}

// A ball that touches 0 from above, [0, 2m]: its root encloses [0, sqrt(2m)].
TEST(Balls, TheRootOfABallThatTouchesZeroEnclosesItsRoots) {
    for (const double m : {1.0, 0.3, 1e-300, 5e300}) {
        const DoubleBall a{m, m};
        const DoubleBall r = sqrt(a);
        ASSERT_FALSE(is_unknown(r)) << m;
        EXPECT_EQ(r.mid - r.rad, 0.0) << m;  // from 0 exactly
        Exact top(m);
        mpfr_mul_2ui(top.get(), top.get(), 1, MPFR_RNDN);
        mpfr_sqrt(top.get(), top.get(), MPFR_RNDU);
        EXPECT_TRUE(encloses(Doubles::mid(r), Doubles::rad(r), Exact(0.0), top)) << m;
        const BigBall b = sqrt(BigBall::from_parts(false, -127, std::vector<std::uint64_t>{0, std::uint64_t{1} << 63},
                                                   Magnitude{std::uint64_t{1} << 31, -31}));  // [0, 2]
        ASSERT_FALSE(is_unknown(b));
        Exact root2(2.0);
        mpfr_sqrt(root2.get(), root2.get(), MPFR_RNDU);
        EXPECT_TRUE(encloses(Bigs::mid(b), Bigs::rad(b), Exact(0.0), root2));
    }
}

// --- binary32_bits ------------------------------------------------------

// The bits of the binary32 nearest to x (ties to even, an infinity beyond
// the largest), by MPFR.
std::uint32_t nearest_binary32(const Exact& x) {
    return std::bit_cast<std::uint32_t>(mpfr_get_flt(x.get(), MPFR_RNDN));
}

// Whether binary32_bits' answer for a ball given exactly is right: when it
// decides, both ends (so every point between) round to its bits; when it
// does not, they round to different ones, or one reaches beyond the
// binary32 range or below its least subnormal, where deciding is not
// asked for. An exact 0 is +0.
bool right_answer(std::optional<std::uint32_t> got, const Exact& mid, const Exact& rad) {
    if (mpfr_zero_p(mid.get()) && mpfr_zero_p(rad.get())) return got == std::optional<std::uint32_t>(0u);
    Exact lo, hi;
    mpfr_sub(lo.get(), mid.get(), rad.get(), MPFR_RNDN);
    mpfr_add(hi.get(), mid.get(), rad.get(), MPFR_RNDN);
    const bool agree = mpfr_sgn(lo.get()) == mpfr_sgn(hi.get()) && !mpfr_zero_p(lo.get()) &&
                       nearest_binary32(lo) == nearest_binary32(hi);
    if (got) return agree && *got == nearest_binary32(lo) && (*got & 0x7FFFFFFF) != 0x7F800000;
    Exact least;
    mpfr_set_ui_2exp(least.get(), 1, -149, MPFR_RNDN);
    const bool beyond = mpfr_cmpabs(lo.get(), least.get()) < 0 || mpfr_cmpabs(hi.get(), least.get()) < 0 ||
                        (nearest_binary32(hi) & 0x7FFFFFFF) == 0x7F800000;
    return !agree || beyond;
}

// Balls about binary32 values and the halfway points between them: exact
// ones on, just below and just above (by a double's unit, and for BigBall
// by far less), and balls that reach the halfway point or stop short.
template <class Side>
long binary32_disagreements(const Side& side, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint32_t> floats = {1,          2,          3,          0x7FFFFF,   0x800000,   0x800001,
                                         0x3F800000, 0x3F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFE, 0x4B000000, 0x33800000};
    for (int i = 0; i < count; ++i) floats.push_back(static_cast<std::uint32_t>(rng() % 0x7F7FFFFF) + 1);
    long wrong = 0;
    for (const std::uint32_t f : floats) {
        const double value = ball_detail::binary32_value(f);
        const double next = f + 1 < 0x7F800000u ? ball_detail::binary32_value(f + 1) : 0x1p128;
        const double halfway = value + (next - value) / 2;
        for (const double sign : {1.0, -1.0}) {
            for (const double centre : {value, halfway}) {
                for (int step = -2; step <= 2; ++step) {
                    // The mid: centre moved by `step` units of the double, or
                    // for BigBall of a bit 100 places further down.
                    Exact mid(sign * centre), unit(centre);
                    mpfr_mul_2si(unit.get(), unit.get(), std::is_same_v<Side, Doubles> ? -52 : -152, MPFR_RNDN);
                    mpfr_mul_si(unit.get(), unit.get(), step, MPFR_RNDN);
                    mpfr_add(mid.get(), mid.get(), unit.get(), MPFR_RNDN);
                    for (const int reach : {-1, 0, 1, 2, 60}) {
                        // Exact; or a radius that reaches to the halfway
                        // point (0), short of it or beyond.
                        typename Side::Ball ball = side.from_exact(mid);
                        if (reach >= 0) ball = Side::widened(ball, reach == 60 ? 60 : 24 + reach);
                        if (!right_answer(binary32_bits(ball), Side::mid(ball), Side::rad(ball))) ++wrong;
                    }
                }
            }
        }
    }
    // An exact 0 is +0, whatever its sign; a ball about 0 is undecided.
    if (binary32_bits(side.ctx.exact(-0.0)) != std::optional<std::uint32_t>(0u)) ++wrong;
    if (binary32_bits(side.ctx.exact(0.0) + Side::widened(side.ctx.exact(0x1p-200), 0))) ++wrong;
    return wrong;
}

TEST(Balls, Binary32BitsAreDecidedExactlyWhenEveryPointAgrees) {
    EXPECT_EQ(binary32_disagreements(Doubles{}, 3000, 5), 0);
    EXPECT_EQ(binary32_disagreements(Bigs{BigContext{128}}, 1000, 5), 0);
    EXPECT_EQ(binary32_disagreements(Bigs{BigContext{256}}, 300, 5), 0);
}

}  // namespace
}  // namespace magstation::dated
