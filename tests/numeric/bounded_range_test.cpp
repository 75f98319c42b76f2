// The range checks that stand in for the floating-point flags where a
// processor has none (WebAssembly): a product, quotient or root whose double
// or bound leaves the checked range is doubted, in one station's format and
// in lanes. Without the checks, and with no flags read, an underflow or an
// overflow is certified with a wrong answer: the cases below show that too.
#include "numeric/bounded.hpp"
#include "numeric/bounded_lanes.hpp"

#include <gtest/gtest.h>

#include <limits>

// The lanes' vectors stay inside this file's functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace magstation {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// An operation on two exact operands, and whether its result may stand.
// The operands are of any size: a checked computation's own doubles are 0
// or at least 2^-352 (bounded.hpp), so that their products never underflow
// to 0 unseen; these go beyond that, to show each end of the range.
struct Case {
    const char* what;
    char op;  // '*', '/' or 'r' (the root of a)
    double a, b;
    bool in_range;
};

// clang-format off
const Case CASES[] = {
    {"an ordinary product",                 '*', 3.0,      7.0,      true},
    {"an ordinary quotient",                '/', 1.0,      3.0,      true},
    {"a product with an exact zero",        '*', 0.0,      0x1p-290, true},
    {"a product at the least value",        '*', 0x1p-150, 0x1p-150, true},
    {"a product below the least value",     '*', 0x1p-200, 0x1p-200, false},
    {"a product beyond the largest value",  '*', 0x1p200,  0x1p200,  false},
    {"a product that overflows",            '*', 0x1p600,  0x1p600,  false},
    {"a quotient below the least value",    '/', 0x1p-200, 0x1p200,  false},
    {"a quotient that overflows",           '/', 0x1p600,  0x1p-600, false},
    {"a product of an infinity",            '*', INF,      2.0,      false},
    {"a product of a NaN",                  '*', INF - INF, 2.0,     false},
    {"a root beyond the largest value",     'r', 0x1p700,  0.0,      false},
    {"an ordinary root",                    'r', 2.0,      0.0,      true},
};
// clang-format on

template <class B>
B operate(const Case& c, B a, B b) {
    if (c.op == '*') return a * b;
    if (c.op == '/') return a / b;
    return B::root(a);
}

template <BoundPlant P>
bool doubted_alone(const Case& c) {
    using B = BoundedT<P>;
    bounded::set_doubt(false);
    operate(c, B::of(c.a, 0.0), B::of(c.b, 0.0));
    const bool doubted = bounded::doubted();
    bounded::set_doubt(false);
    return doubted;
}

template <BoundPlant P>
bool doubted_in_lanes(const Case& c) {
    using L = BoundedLanesT<P>;
    lanes::clear_doubt();
    // The case in lane 2, an ordinary product in the others.
    lanes::Doubles a = lanes::splat(3.0), b = lanes::splat(7.0);
    a[2] = c.a;
    b[2] = c.b;
    const L r = operate(c, L(a, lanes::Doubles{}), L(b, lanes::Doubles{}));
    static_cast<void>(r);
    const lanes::Mask doubted = lanes::doubted_lanes();
    EXPECT_EQ(doubted[0] | doubted[1] | doubted[3], 0) << c.what << ": an ordinary lane doubted";
    return doubted[2] != 0;
}

TEST(BoundedRange, ResultsOutsideTheRangeAreDoubted) {
    for (const Case& c : CASES) {
        EXPECT_EQ(doubted_alone<BoundPlant::RangeChecked>(c), !c.in_range) << c.what;
        EXPECT_EQ(doubted_in_lanes<BoundPlant::RangeChecked>(c), !c.in_range) << c.what << ", in lanes";
    }
}

// Without the checks, and with no flags read, squaring the smallest Real's
// square twice underflows to an exact 0, certified equal to 0, where the
// working format, with its wider range, holds 2^-1192. The checks doubt the
// chain at its second square, 2^-596. (An overflow needs no check: its
// bound is infinite, and no decision certifies it.)
TEST(BoundedRange, WithoutTheChecksAnUnderflowIsCertifiedWrongly) {
    const auto fourth_power_against_zero = [](auto real) {
        using B = decltype(real);
        bounded::set_doubt(false);
        const B square = real * real, fourth = square * square, eighth = fourth * fourth;
        const int order = B::order(B::of(0.0, 0.0), eighth);
        const bool certified = !bounded::doubted();
        bounded::set_doubt(false);
        return certified ? order : 99;  // 99: not certified
    };
    if constexpr (!bounded::WITHOUT_FLAGS) {
        EXPECT_EQ(fourth_power_against_zero(BoundedT<BoundPlant::None>(Real(0x1p-149f))), 0);
    }
    EXPECT_EQ(fourth_power_against_zero(BoundedT<BoundPlant::RangeChecked>(Real(0x1p-149f))), 99);
}

// A bound outside its range is doubted too, though its double is an exact
// 0: a bound below 2^-450 could lose its own terms to underflow.
TEST(BoundedRange, BoundsOutsideTheirRangeAreDoubted) {
    using B = BoundedT<BoundPlant::RangeChecked>;
    const struct {
        double e;
        bool in_range;
    } bounds[] = {{0.0, true}, {0x1p-60, true}, {0x1p-440, true}, {0x1p-460, false}, {0x1p460, false}, {INF, false}};
    for (const auto& c : bounds) {
        bounded::set_doubt(false);
        static_cast<void>(B::of(0.0, c.e) * B::of(1.0, 0.0));
        EXPECT_EQ(bounded::doubted(), !c.in_range) << c.e;
        bounded::set_doubt(false);
    }
}

}  // namespace
}  // namespace magstation
