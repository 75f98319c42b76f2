// The bounded format's bound, operation by operation: chains of random
// operations are done at once in the bounded format and in the working
// format, and the working format's value must lie within the bound of the
// double after every step. The same test run on versions with a fault
// planted in the bound must find the fault.
#include "numeric/arithmetic.hpp"
#include "numeric/bounded.hpp"

#include "tests/numeric/random_real.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace magstation {
namespace {

using testing::random_real;

// The working format's value and the bounded one, side by side.
template <BoundPlant P>
struct Pair {
    Work exact;
    BoundedT<P> bounded;
};

// |exact - v| <= e, up to the rounding of the difference itself.
template <BoundPlant P>
bool within(const Pair<P>& p) {
    const Work v = Work(p.bounded.v);
    const Work gap = magnitude(p.exact - v);
    const Work slack = magnitude(p.exact) * Work(0x1p-62L);
    return !(gap > Work(p.bounded.e) + slack);
}

// Runs `chains` chains of `steps` random operations; returns the number of
// steps whose bound failed to hold. Chains that raise the doubt (a divisor
// or a root whose interval reaches 0) are left.
template <BoundPlant P>
long violations(int chains, int steps, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    long failed = 0;
    for (int c = 0; c < chains; ++c) {
        bounded::set_doubt(false);
        const Real first = random_real(rng);
        Pair<P> acc{Work(first), BoundedT<P>(first)};
        for (int s = 0; s < steps; ++s) {
            const Real r = random_real(rng);
            // The operand is a Real, or a product of two (inexact in
            // double, so carrying a bound of its own).
            Pair<P> operand{Work(r), BoundedT<P>(r)};
            if (rng() & 1) {
                const Real q = random_real(rng);
                operand = {operand.exact * Work(q), operand.bounded * BoundedT<P>(q)};
            }
            const bool swap = rng() & 1;
            const Pair<P>& a = swap ? operand : acc;
            const Pair<P>& b = swap ? acc : operand;
            Pair<P> next;
            switch (rng() % 5) {
                case 0: next = {a.exact + b.exact, a.bounded + b.bounded}; break;
                case 1: next = {a.exact - b.exact, a.bounded - b.bounded}; break;
                case 2: next = {a.exact * b.exact, a.bounded * b.bounded}; break;
                case 3: next = {a.exact / b.exact, a.bounded / b.bounded}; break;
                default: {
                    const Pair<P> m{magnitude(a.exact), BoundedT<P>::of(bounded::magnitude(a.bounded.v), a.bounded.e)};
                    next = {square_root(m.exact), BoundedT<P>::root(m.bounded)};
                    break;
                }
            }
            if (bounded::doubted()) break;
            if (!within(next)) ++failed;
            acc = next;
        }
    }
    bounded::set_doubt(false);
    return failed;
}

TEST(BoundedFormat, TheBoundHoldsAfterEveryOperation) { EXPECT_EQ(violations<BoundPlant::None>(200000, 6, 1), 0); }

TEST(BoundedFormat, EveryPlantedFaultInTheBoundIsCaught) {
    const struct {
        BoundPlant plant;
        const char* name;
        long (*run)(int, int, std::uint64_t);
    } plants[] = {
        {BoundPlant::Zero, "no bound", &violations<BoundPlant::Zero>},
        {BoundPlant::HalvedRounding, "rounding term halved", &violations<BoundPlant::HalvedRounding>},
        {BoundPlant::SumDropsOperandBound, "sum drops an operand's bound",
         &violations<BoundPlant::SumDropsOperandBound>},
        {BoundPlant::ProductDropsCrossTerm, "product drops |a| eb", &violations<BoundPlant::ProductDropsCrossTerm>},
        {BoundPlant::QuotientDropsDivisor, "quotient drops the divisor's bound",
         &violations<BoundPlant::QuotientDropsDivisor>},
        {BoundPlant::RootDropsOperand, "root drops its operand's bound", &violations<BoundPlant::RootDropsOperand>},
    };
    for (const auto& p : plants) EXPECT_GT(p.run(200000, 6, 1), 0) << p.name;
}

// Constants carry their distance from the double; exact ones have none.
TEST(BoundedFormat, ConstantsCarryTheirRepresentationError) {
    using B = BoundedT<BoundPlant::None>;
    EXPECT_EQ(B(0.5L).e, 0.0);
    EXPECT_EQ(B(2147483648.0L).e, 0.0);
    const long double pi = 0xc.90fdaa22168c235p-2L;
    const B b(pi);
    const long double gap = pi - static_cast<long double>(b.v);
    EXPECT_GT(gap, 0.0L);
    EXPECT_GE(static_cast<long double>(b.e), gap);
    EXPECT_LT(static_cast<long double>(b.e), 2 * gap);
}

// A sum of exact operands that is exact in double stays exact: the
// thousandths rounding's x +- 0.5 depends on it.
TEST(BoundedFormat, AnExactSumStaysExact) {
    using B = BoundedT<BoundPlant::None>;
    EXPECT_EQ((B(Real(90000.0f)) + B(Real(0.5f))).e, 0.0);
    const B inexact = B(Real(1.0f)) + B(Real(0x1p-60f));
    EXPECT_GT(inexact.e, 0.0);
    EXPECT_LE(inexact.e, 0x1p-59);
}

}  // namespace
}  // namespace magstation
