// The bounded format in lanes, operation by operation, as bounded_test.cpp
// tests the scalar one: random chains of operations in every lane at once,
// against the working format, with the bound holding after every step; and
// each fault planted in a bound found. The recursion's bound per formula
// (FormulaT) is tested the same way on chains of its own operations.
#include "numeric/arithmetic.hpp"
#include "numeric/bounded_lanes.hpp"

#include "tests/numeric/random_real.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

// The test's functions pass lanes among themselves, all compiled alike.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace magstation {
namespace {

using lanes::LANES;

using testing::random_real;

// Reals of every lane, and the working format's copies of them.
template <BoundPlant P>
RealLanesT<P> random_lanes(std::mt19937_64& rng, Work (&exact)[LANES]) {
    Real r[LANES];
    for (int i = 0; i < LANES; ++i) {
        r[i] = random_real(rng);
        exact[i] = Work(r[i]);
    }
    return RealLanesT<P>::load(r);
}

// |exact - v| <= bound, up to the rounding of the difference itself.
bool within(Work exact, double v, double bound) {
    const Work gap = magnitude(exact - Work(v));
    return !(gap > Work(bound) + magnitude(exact) * Work(0x1p-62L));
}

// Chains of random operations in BoundedLanesT; the number of steps whose
// bound failed in a lane not doubted.
template <BoundPlant P>
long lane_violations(int chains, int steps, std::uint64_t seed) {
    using L = BoundedLanesT<P>;
    std::mt19937_64 rng(seed);
    long failed = 0;
    for (int c = 0; c < chains; ++c) {
        lanes::clear_doubt();
        Work acc_exact[LANES];
        L acc = random_lanes<P>(rng, acc_exact);
        for (int s = 0; s < steps; ++s) {
            Work r_exact[LANES], q_exact[LANES];
            const RealLanesT<P> r = random_lanes<P>(rng, r_exact);
            L operand = r;
            Work op_exact[LANES];
            for (int i = 0; i < LANES; ++i) op_exact[i] = r_exact[i];
            if (rng() & 1) {
                const RealLanesT<P> q = random_lanes<P>(rng, q_exact);
                operand = L(r) * L(q);  // inexact in double
                for (int i = 0; i < LANES; ++i) op_exact[i] = r_exact[i] * q_exact[i];
            }
            const bool swap = rng() & 1;
            const L& a = swap ? operand : acc;
            const L& b = swap ? acc : operand;
            Work next_exact[LANES];
            L next;
            const int op = static_cast<int>(rng() % 5);
            for (int i = 0; i < LANES; ++i) {
                const Work x = swap ? op_exact[i] : acc_exact[i], y = swap ? acc_exact[i] : op_exact[i];
                switch (op) {
                    case 0: next_exact[i] = x + y; break;
                    case 1: next_exact[i] = x - y; break;
                    case 2: next_exact[i] = x * y; break;
                    case 3: next_exact[i] = x / y; break;
                    default: next_exact[i] = square_root(magnitude(x)); break;
                }
            }
            switch (op) {
                case 0: next = a + b; break;
                case 1: next = a - b; break;
                case 2: next = a * b; break;
                case 3: next = a / b; break;
                default: next = L::root(L::of(lanes::magnitude(a.v), a.e)); break;
            }
            const lanes::Mask doubted = lanes::doubted_lanes();
            for (int i = 0; i < LANES; ++i)
                if (doubted[i] == 0 && !within(next_exact[i], next.v[i], next.e[i])) ++failed;
            acc = next;
            for (int i = 0; i < LANES; ++i) acc_exact[i] = next_exact[i];
        }
    }
    lanes::clear_doubt();
    return failed;
}

TEST(BoundedLanes, TheBoundHoldsAfterEveryOperation) { EXPECT_EQ(lane_violations<BoundPlant::None>(50000, 6, 3), 0); }

TEST(BoundedLanes, EveryPlantedFaultInTheBoundIsCaught) {
    const struct {
        const char* name;
        long (*run)(int, int, std::uint64_t);
    } plants[] = {
        {"no bound", &lane_violations<BoundPlant::Zero>},
        {"rounding term halved", &lane_violations<BoundPlant::HalvedRounding>},
        {"sum drops an operand's bound", &lane_violations<BoundPlant::SumDropsOperandBound>},
        {"product drops |a| eb", &lane_violations<BoundPlant::ProductDropsCrossTerm>},
        {"quotient drops the divisor's bound", &lane_violations<BoundPlant::QuotientDropsDivisor>},
        {"root drops its operand's bound", &lane_violations<BoundPlant::RootDropsOperand>},
    };
    for (const auto& p : plants) EXPECT_GT(p.run(50000, 6, 3), 0) << p.name;
}

// Chains of the recursion's operations (FormulaT): Reals combined by sums,
// differences and products, and by a scalar working value with a bound of
// its own; the number of steps whose bound failed.
template <BoundPlant P>
long formula_violations(int chains, int steps, std::uint64_t seed) {
    using S = FormulaRealT<P>;
    using F = FormulaT<P>;
    std::mt19937_64 rng(seed);
    long failed = 0;
    const auto check = [&](const auto& f, const Work(&exact)[LANES]) {
        const lanes::Doubles b = bound(f);
        for (int i = 0; i < LANES; ++i)
            if (!within(exact[i], f.v[i], b[i])) ++failed;
    };
    for (int c = 0; c < chains; ++c) {
        Work x[LANES], y[LANES], acc_exact[LANES];
        const S a(random_lanes<P>(rng, x)), b(random_lanes<P>(rng, y));
        F acc;
        switch (rng() % 4) {
            case 0:
                acc = a + b;
                for (int i = 0; i < LANES; ++i) acc_exact[i] = x[i] + y[i];
                break;
            case 1:
                acc = a - b;
                for (int i = 0; i < LANES; ++i) acc_exact[i] = x[i] - y[i];
                break;
            case 2:
                acc = a * b;
                for (int i = 0; i < LANES; ++i) acc_exact[i] = x[i] * y[i];
                break;
            default: {
                // A step factor: 2 / d in the working format, and its bounded double.
                const int d = 2 + static_cast<int>(rng() % 20);
                const Work factor = Work(2) / Work(d);
                const BoundedT<P> bounded_factor = BoundedT<P>(Real(2.0f)) / BoundedT<P>(d);
                for (int i = 0; i < LANES; ++i) acc_exact[i] = factor * y[i];
                check(bounded_factor * b, acc_exact);  // rounded at once, so the chain ends
                continue;
            }
        }
        check(acc, acc_exact);
        for (int s = 1; s < steps; ++s) {
            Work p[LANES], q[LANES];
            const S u(random_lanes<P>(rng, p)), v(random_lanes<P>(rng, q));
            const Real r = random_real(rng);
            switch (rng() % 5) {
                case 0:
                    acc = acc + (u - v);
                    for (int i = 0; i < LANES; ++i) acc_exact[i] = acc_exact[i] + (p[i] - q[i]);
                    break;
                case 1:
                    acc = acc - u * v;
                    for (int i = 0; i < LANES; ++i) acc_exact[i] = acc_exact[i] - p[i] * q[i];
                    break;
                case 2:
                    acc = acc * u;
                    for (int i = 0; i < LANES; ++i) acc_exact[i] = acc_exact[i] * p[i];
                    break;
                case 3:
                    acc = acc + r;
                    for (int i = 0; i < LANES; ++i) acc_exact[i] = acc_exact[i] + Work(r);
                    break;
                default:
                    acc = acc * r;
                    for (int i = 0; i < LANES; ++i) acc_exact[i] = acc_exact[i] * Work(r);
                    break;
            }
            check(acc, acc_exact);
        }
    }
    return failed;
}

TEST(FormulaBound, HoldsAfterEveryOperation) { EXPECT_EQ(formula_violations<BoundPlant::None>(100000, 6, 5), 0); }

TEST(FormulaBound, EveryPlantedFaultIsCaught) {
    EXPECT_GT(formula_violations<BoundPlant::Zero>(100000, 6, 5), 0) << "no bound";
    EXPECT_GT(formula_violations<BoundPlant::HalvedRounding>(100000, 6, 5), 0) << "rounding term halved";
    EXPECT_GT(formula_violations<BoundPlant::SumDropsOperandBound>(100000, 6, 5), 0) << "sum drops an operand";
}

// The rounding to Reals certifies a lane only when its whole interval rounds
// to one Real; a lane it cannot vouch for is doubted, and holds a harmless 1.
TEST(BoundedLanes, RoundingToRealsCertifiesOnlyWhatItCan) {
    using L = BoundedLanesT<BoundPlant::None>;
    const double one_and_half_ulp = 1.0 + 0x1p-24;  // halfway between 1 and the next Real
    const struct {
        double v, e;
        bool certified;
        float real;  // when certified
    } cases[] = {
        {1.25, 0.0, true, 1.25f},
        {1.25, 0x1p-40, true, 1.25f},
        {one_and_half_ulp, 0.0, true, 1.0f},  // exact: ties to even
        {one_and_half_ulp + 0x1p-40, 0x1p-45, true, 1.0f + 0x1p-23f},
        {one_and_half_ulp + 0x1p-40, 0x1p-38, false, 0},  // reaches the midpoint
        {0.0, 0.0, true, 0.0f},
        {-0.0, 0.0, true, -0.0f},
        {0x1p-60, 0x1p-59, false, 0},  // the sign is open
        {1e-40, 1e-50, false, 0},      // a denormal Real
        {3.5e38, 1.0, false, 0},       // beyond the Reals
    };
    for (const auto& c : cases) {
        lanes::clear_doubt();
        const L w(lanes::splat(c.v), lanes::splat(c.e));
        const RealLanesT<BoundPlant::None> r = to_real(w);
        const bool doubted = lanes::doubted_lanes()[0] != 0;
        EXPECT_EQ(!doubted, c.certified) << c.v << " +- " << c.e;
        if (c.certified)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(r.lane(0).stored()), std::bit_cast<std::uint32_t>(c.real)) << c.v;
        else
            EXPECT_EQ(r.lane(0).stored(), 1.0f) << c.v;
    }
    lanes::clear_doubt();
}

}  // namespace
}  // namespace magstation
