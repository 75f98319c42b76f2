// The fast evaluation against the MPFR reference: every value it decides is
// the correctly rounded one, on the stress set and on random points, and
// versions of it with its bound planted wrong decide some of those values
// wrongly, which shows that the bound is what makes it right. Also its
// double-double position (position.hpp) within the bounds it claims.
#include "dated/fast_impl.hpp"
#include "dated/position.hpp"
#include "magstation/models.hpp"
#include "tests/dated/reference.hpp"
#include "tests/dated/stress/stress_set.hpp"

#include <gtest/gtest.h>

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using magstation::dated::FastPlant;
using magstation::dated::Point;

// Each model is prepared once and kept for the life of the process, found again by a linear search
// on its name. A returned reference lasts only until a call with a new name, since growing the
// vector may move its elements; `tally` uses it within a single call.
const magstation::detail::PreparedModel& prepared(const std::string& name) {
    static std::vector<std::pair<std::string, magstation::detail::PreparedModel>> models;
    for (auto& [n, m] : models) {
        if (n == name) return m;
    }
    magstation::detail::PreparedModel model;
    std::string error;
    const bool ok = magstation::detail::prepare(magstation::test::stress_model(name), model, error);
    // Not fatal: a failed preparation is recorded against the running test and the model is stored
    // all the same.
    EXPECT_TRUE(ok) << error;
    models.emplace_back(name, std::move(model));
    return models.back().second;
}

// `wrong` counts a part of `decided`, not a third outcome: `decided + undecided` is the number of
// values looked at.
struct Tally {
    long decided = 0, wrong = 0, undecided = 0;
};

// `Plant` picks the variant of the evaluation at compile time, so each variant goes through the
// same comparison. A value left undecided is never wrong, whatever its bits hold.
template <FastPlant Plant>
Tally tally(const std::string& model, const Point& p, const magstation::test::ReferenceValues& reference) {
    const auto outcome = magstation::dated::fast_evaluate<Plant>(prepared(model), p);
    Tally t;
    for (int q = 0; q < magstation::dated::QUANTITIES; ++q) {
        // Bit q of the mask stands for quantity q: a mask of 5 (binary 101) skips quantities 0 and
        // 2 and compares the others.
        if ((outcome.undecided >> q) & 1u) {
            ++t.undecided;
            continue;
        }
        ++t.decided;
        // Comparing bits rather than floats makes -0.0 in place of +0.0 count as wrong, which ==
        // would let pass.
        if (outcome.bits[static_cast<std::size_t>(q)] !=
            std::bit_cast<std::uint32_t>(reference.rounded[static_cast<std::size_t>(q)])) {
            ++t.wrong;
        }
    }
    return t;
}

void add(Tally& to, const Tally& t) {
    to.decided += t.decided;
    to.wrong += t.wrong;
    to.undecided += t.undecided;
}

struct Tallies {
    Tally library, no_bound, over_1024, over_64;
};

// The costly reference is computed once a point and shared by the four variants, so their tallies
// differ only by the plant.
Tallies stress_tallies() {
    const auto points =
        magstation::test::read_stress_set(std::string(MAGSTATION_SOURCE_DIR) + "/tests/dated/stress/stress_set.csv");
    Tallies t;
    for (const auto& s : points) {
        const Point p{s.latitude, s.longitude, s.height_km, s.year};
        const auto reference = magstation::test::reference_values(magstation::test::stress_model(s.model), s.latitude,
                                                                  s.longitude, s.height_km, s.year);
        add(t.library, tally<FastPlant::None>(s.model, p, reference));
        add(t.no_bound, tally<FastPlant::NoBound>(s.model, p, reference));
        add(t.over_1024, tally<FastPlant::BoundOver1024>(s.model, p, reference));
        add(t.over_64, tally<FastPlant::BoundOver64>(s.model, p, reference));
    }
    return t;
}

TEST(FastEvaluation, DecidesOnlyCorrectlyRoundedValuesAndPlantedBoundsAreCaught) {
    const Tallies t = stress_tallies();
    std::printf(
        "stress set: the library decides %ld values, %ld left to the higher stage; wrong: the library %ld, "
        "no bound %ld of %ld, the bound over 1024 %ld of %ld, over 64 %ld of %ld\n",
        t.library.decided, t.library.undecided, t.library.wrong, t.no_bound.wrong, t.no_bound.decided,
        t.over_1024.wrong, t.over_1024.decided, t.over_64.wrong, t.over_64.decided);
    EXPECT_EQ(t.library.wrong, 0);
    // These three need at least one wrong value each: without it the stress set could not tell a
    // bound that is too small from the real one, and the zero above would prove little.
    EXPECT_GT(t.no_bound.wrong, 0);
    EXPECT_GT(t.over_1024.wrong, 0);
    EXPECT_GT(t.over_64.wrong, 0);
}

// The seed is fixed and one generator runs on through both models, so the second model's points
// depend on how many draws the first one made.
TEST(FastEvaluation, RandomPointsOfEveryModelDecideRightAndMostlyAtOnce) {
    std::mt19937_64 random(42);
    for (const char* name : {"igrf14", "wmm2025"}) {
        const auto& model = magstation::test::stress_model(name);
        std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 360), height(-1, 1000),
            year(model.first_year, model.last_year);
        Tally t;
        long points_undecided = 0;
        const int count = MAGSTATION_EMULATED ? 300 : 3000;
        for (int i = 0; i < count; ++i) {
            const Point p{lat(random), lon(random), height(random), year(random)};
            const auto r = magstation::test::reference_values(model, p.latitude, p.longitude, p.height_km, p.year);
            const Tally one = tally<FastPlant::None>(name, p, r);
            add(t, one);
            // Counts points, not values: a point with three undecided values adds 3 to
            // `t.undecided` but 1 here.
            if (one.undecided > 0) ++points_undecided;
        }
        EXPECT_EQ(t.wrong, 0) << name;
        // About 1 point in 10^4 goes on to the higher stage; far fewer than 1 in 100 here.
        EXPECT_LT(points_undecided, count / 100) << name;
    }
}

// The double-double sine and cosine against MPFR: within the relative
// bound they claim.
TEST(FastPosition, DoubleDoubleSineAndCosineHoldTheirBounds) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-720, 720);
    // Chosen by hand because random draws would hardly hit them: multiples of 30 and 45 degrees,
    // whole turns either way, tiny angles and one just short of 90.
    std::vector<double> angles = {0, 30, 45, 60, 90, -90, 135, 180, 270, 360, 720, -720, 1e-100, -3e-120, 89.99999999};
    for (int i = 0; i < 20000; ++i) angles.push_back(angle(random));
    mpfr_t x, s, c, v;
    // The argument list is variadic and ends at a null pointer, which needs the cast to have the
    // pointer type MPFR reads.
    mpfr_inits2(300, x, s, c, v, static_cast<mpfr_ptr>(nullptr));
    double worst = 0;
    for (const double a : angles) {
        magstation::dated::dd::Value sine, cosine;
        ASSERT_TRUE(magstation::dated::dd::sincos_degrees(a, sine, cosine)) << a;
        // The exact values, with the reduction done exactly: a - 360 k in MPFR.
        mpfr_const_pi(x, MPFR_RNDN);
        mpfr_mul_d(x, x, a, MPFR_RNDN);
        mpfr_div_ui(x, x, 180, MPFR_RNDN);
        mpfr_sin_cos(s, c, x, MPFR_RNDN);
        // `std::pair` decays an `mpfr_t` to a pointer, so `exact` refers to `s` or `c` itself and
        // must only be read here.
        for (const auto& [value, exact] : {std::pair{sine, s}, std::pair{cosine, c}}) {
            // The two parts are added in MPFR, as a sum in double would round away what `lo`
            // carries.
            mpfr_set_d(v, value.hi, MPFR_RNDN);
            mpfr_add_d(v, v, value.lo, MPFR_RNDN);
            mpfr_sub(v, v, exact, MPFR_RNDN);
            // A relative error has no meaning at an exact zero, such as the sine of 0, so there
            // both parts must sum to exactly zero.
            if (mpfr_zero_p(exact)) {
                EXPECT_TRUE(mpfr_zero_p(v)) << a;
                continue;
            }
            mpfr_div(v, v, exact, MPFR_RNDN);
            const double error = std::fabs(mpfr_get_d(v, MPFR_RNDN));
            EXPECT_LE(error, value.rel) << a;
            // A claimed bound of 0 demands an error of 0 in the check above, and is left out here
            // to avoid dividing by it.
            if (value.rel > 0) worst = std::max(worst, error / value.rel);
        }
    }
    std::printf("the largest error is %.3g of the bound\n", worst);
    mpfr_clears(x, s, c, v, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
