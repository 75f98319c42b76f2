// The lifted bounds that make underflow harmless where a processor has no
// floating-point flags (WebAssembly): a product, quotient or root lifts a
// bound that is not 0 to at least 2^-450, in one station's format and in
// lanes. Without the lifting, and with no flags read, an underflow is
// certified with a wrong answer: the cases below show that too.
#include "numeric/bounded.hpp"
#include "numeric/bounded_lanes.hpp"

#include <gtest/gtest.h>

// The lanes' vectors stay inside this file's functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace magstation {
namespace {

// An operation on two operands (a double and its bound each), and whether
// its bound must come out 0 (exact) or at least 2^-450. The operands are
// ones a lifted computation can hold: a bound 0 or at least 2^-450, an
// exact double 0 or at least 2^-298 (bounded.hpp, "Without flags").
struct Case {
    const char* what;
    char op;  // '*', '/' or 'r' (the root of a)
    double a, ae, b, be;
    bool exact;
};

// clang-format off
const Case CASES[] = {
    {"an ordinary product",              '*', 3.0,      0.0,      7.0,      0.0, false},
    {"an ordinary quotient",             '/', 1.0,      0.0,      3.0,      0.0, false},
    {"an ordinary root",                 'r', 2.0,      0.0,      0.0,      0.0, false},
    {"a product with an exact zero",     '*', 0.0,      0.0,      0x1p-290, 0.0, true},
    {"a quotient of an exact zero",      '/', 0.0,      0.0,      3.0,      0.0, true},
    {"a tiny product",                   '*', 0x1p-200, 0.0,      0x1p-200, 0.0, false},
    {"a tiny quotient",                  '/', 0x1p-200, 0.0,      0x1p200,  0.0, false},
    {"a zero with a tiny bound",         '*', 0.0,      0x1p-460, 1.0,      0.0, false},
    {"a product that underflows",        '*', 0x1p-800, 0x1p-450, 0x1p-290, 0.0, false},
};
// clang-format on

template <class B>
B operate(const Case& c, B a, B b) {
    if (c.op == '*') return a * b;
    if (c.op == '/') return a / b;
    return B::root(a);
}

// Exact: 0; otherwise at least 2^-450 where lifted. Unlifted bounds of the
// tiny cases stay below it.
template <BoundPlant P>
void expect_bounds_of(const Case& c, double e, const char* where) {
    if (c.exact) {
        EXPECT_EQ(e, 0.0) << c.what << where;
    } else if (lifts_bounds<P>) {
        EXPECT_GE(e, bounded::BOUND_LEAST) << c.what << where;
    } else {
        EXPECT_GT(e, 0.0) << c.what << where;
    }
}

template <BoundPlant P>
void check_cases() {
    for (const Case& c : CASES) {
        using B = BoundedT<P>;
        bounded::set_doubt(false);
        expect_bounds_of<P>(c, operate(c, B::of(c.a, c.ae), B::of(c.b, c.be)).e, "");
        EXPECT_FALSE(bounded::doubted()) << c.what;

        // The case in lane 2, an ordinary product in the others.
        using L = BoundedLanesT<P>;
        lanes::clear_doubt();
        lanes::Doubles a = lanes::splat(3.0), ae{}, b = lanes::splat(7.0), be{};
        a[2] = c.a, ae[2] = c.ae, b[2] = c.b, be[2] = c.be;
        const L r = operate(c, L(a, ae), L(b, be));
        expect_bounds_of<P>(c, r.e[2], ", in lanes");
        EXPECT_EQ(r.e[0], r.e[1]);
        EXPECT_EQ(r.e[1], r.e[3]);
        const lanes::Mask doubted = lanes::doubted_lanes();
        EXPECT_EQ(doubted[0] | doubted[1] | doubted[2] | doubted[3], 0) << c.what << ", in lanes";
    }
}

TEST(BoundedLifted, BoundsThatAreNotZeroAreLifted) {
    check_cases<BoundPlant::LiftedBounds>();
    if constexpr (!bounded::WITHOUT_FLAGS) check_cases<BoundPlant::None>();
}

// Without the lifting, and with no flags read, squaring the smallest Real's
// square twice underflows to an exact 0, certified equal to 0, where the
// working format, with its wider range, holds 2^-1192. With it, the last
// square's bound is 2^-450, and the comparison with 0 is doubted.
TEST(BoundedLifted, WithoutTheLiftingAnUnderflowIsCertifiedWrongly) {
    const auto eighth_power_against_zero = [](auto real) {
        using B = decltype(real);
        bounded::set_doubt(false);
        const B square = real * real, fourth = square * square, eighth = fourth * fourth;
        const int order = B::order(B::of(0.0, 0.0), eighth);
        const bool certified = !bounded::doubted();
        bounded::set_doubt(false);
        return certified ? order : 99;  // 99: not certified
    };
    if constexpr (!bounded::WITHOUT_FLAGS) {
        EXPECT_EQ(eighth_power_against_zero(BoundedT<BoundPlant::None>(Real(0x1p-149f))), 0);
    }
    EXPECT_EQ(eighth_power_against_zero(BoundedT<BoundPlant::LiftedBounds>(Real(0x1p-149f))), 99);

    // An overflowed product, lifted or not, is an infinity with an
    // infinite bound, which no comparison certifies; nor a NaN from it.
    const auto certified_against_one = [](auto product) {
        using B = decltype(product);
        bounded::set_doubt(false);
        B::order(B::of(1.0, 0.0), product);
        B::order(B::of(1.0, 0.0), product - product);
        const bool certified = !bounded::doubted();
        bounded::set_doubt(false);
        return certified;
    };
    using Unchecked = BoundedT<BoundPlant::None>;
    using Checked = BoundedT<BoundPlant::LiftedBounds>;
    EXPECT_FALSE(certified_against_one(Unchecked::of(0x1p600, 0) * Unchecked::of(0x1p600, 0)));
    EXPECT_FALSE(certified_against_one(Checked::of(0x1p600, 0) * Checked::of(0x1p600, 0)));
}

}  // namespace
}  // namespace magstation
