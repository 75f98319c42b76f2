// The dated models' public calls: opening by name or file, what a model
// tells of itself, the refusals, the batch against the single call, the
// caller's floating-point state, and the exact cases at the poles.
#include "magstation/models.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using magstation::FieldModel;
using magstation::FieldValues;
using magstation::Refusal;
using magstation::Result;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Both models are opened on the first call, whichever name is asked for, and kept as copies for
// the rest of the run. Any name but "igrf14" gives WMM2025. The optional is dereferenced without a
// check here; the opening test is where a failure to open is reported with its message.
const FieldModel& model(const char* name) {
    static const FieldModel igrf = *magstation::field_model("igrf14").model;
    static const FieldModel wmm = *magstation::field_model("wmm2025").model;
    return std::string(name) == "igrf14" ? igrf : wmm;
}

// Comparing the pattern rather than the float tells +0 from -0, which == takes as equal.
std::uint32_t bits(magstation::Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

// A value added to FieldValues has to be added here too, or the comparisons below pass over it.
std::vector<std::uint32_t> all_bits(const FieldValues& v) {
    return {bits(v.x_north), bits(v.y_east), bits(v.z_down), bits(v.h),      bits(v.f_total), bits(v.dec),
            bits(v.dip),     bits(v.modip),  bits(v.fh),     bits(v.gm_lat), bits(v.gm_long)};
}

TEST(FieldModelOpening, BuiltInModelsTellNameDegreeAndRange) {
    struct Case {
        const char* name;
        int degree;
        double first, last;
    };
    // The years are whole numbers, exact in a double, so the ranges can be compared with plain
    // equality.
    for (const Case& c : {Case{"igrf14", 13, 1900.0, 2030.0}, Case{"wmm2025", 12, 2025.0, 2030.0}}) {
        const auto opened = magstation::field_model(c.name);
        ASSERT_TRUE(opened) << opened.error;
        EXPECT_EQ(opened.model->name(), c.name);
        EXPECT_EQ(opened.model->degree(), c.degree);
        EXPECT_EQ(opened.model->first_year(), c.first);
        EXPECT_EQ(opened.model->last_year(), c.last);
        EXPECT_TRUE(opened.error.empty());
    }
}

TEST(FieldModelOpening, UnknownNamesAndMissingFilesSayWhat) {
    const auto unknown = magstation::field_model("igrf13");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error.find("unknown model name 'igrf13'"), std::string::npos) << unknown.error;
    EXPECT_NE(unknown.error.find("igrf14, wmm2025"), std::string::npos) << unknown.error;

    // The expected message is the path as it was given, then the C library's text for ENOENT.
    const auto missing = magstation::field_model("/nonexistent/model.shc");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error, "/nonexistent/model.shc: No such file or directory");

    // A folder can fail at the open or only at the first read, depending on the system, so any
    // non-empty message is accepted.
    const auto folder = magstation::field_model("/");
    EXPECT_FALSE(folder);
    EXPECT_FALSE(folder.error.empty());
}

TEST(FieldModelOpening, AFileReadsAsTheBuiltInModelOfTheSameText) {
    const std::string path = std::string(MAGSTATION_BINARY_DIR) + "/tests/dated/wmm_copy.COF";
    {
        // The streams live only in this block: its end flushes and closes the copy before
        // field_model opens it below. Binary mode keeps the line ends as they are in the source.
        std::ifstream in(std::string(MAGSTATION_SOURCE_DIR) + "/data/WMM2025.COF", std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
    }
    const auto opened = magstation::field_model(path);
    ASSERT_TRUE(opened) << opened.error;
    // A model read from a file is named by the path it was opened with.
    EXPECT_EQ(opened.model->name(), path);
    const auto a = opened.model->compute(45.5, -73.5, 0.2, 2027.25);
    const auto b = model("wmm2025").compute(45.5, -73.5, 0.2, 2027.25);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(all_bits(*a), all_bits(*b));
}

TEST(FieldModelRefusals, PositionsAndDatesOutsideAreRefusedBeforeAnything) {
    struct Case {
        double latitude, longitude, height, year;
        Refusal refusal;
    };
    // 2020 lies inside IGRF14's range, so in the position rows nothing but the position can be
    // refused. Several rows sit just past a limit (90.000001 degrees, 2030.0000001). The last row
    // is wrong in both ways and expects Position, which fixes the order of the two checks.
    const Case cases[] = {
        {NaN, 0, 0, 2020, Refusal::Position},     {90.000001, 0, 0, 2020, Refusal::Position},
        {-INF, 0, 0, 2020, Refusal::Position},    {0, NaN, 0, 2020, Refusal::Position},
        {0, -180.5, 0, 2020, Refusal::Position},  {0, 360.5, 0, 2020, Refusal::Position},
        {0, INF, 0, 2020, Refusal::Position},     {0, 0, NaN, 2020, Refusal::Position},
        {0, 0, -1000.5, 2020, Refusal::Position}, {0, 0, 1e6 + 1, 2020, Refusal::Position},
        {0, 0, INF, 2020, Refusal::Position},     {0, 0, 0, 1899.999, Refusal::Date},
        {0, 0, 0, 2030.0000001, Refusal::Date},   {0, 0, 0, NaN, Refusal::Date},
        {0, 0, 0, -INF, Refusal::Date},           {NaN, 0, 0, NaN, Refusal::Position},
    };
    for (const Case& c : cases) {
        const auto r = model("igrf14").compute(c.latitude, c.longitude, c.height, c.year);
        ASSERT_FALSE(r) << c.latitude << " " << c.longitude << " " << c.height << " " << c.year;
        EXPECT_EQ(r.fault(), magstation::Fault::refusal(c.refusal));
    }
    EXPECT_EQ(magstation::Fault::refusal(Refusal::Date).code(), "E0004");
    EXPECT_EQ(magstation::Fault::refusal(Refusal::Date).text(), "date outside the model");
    EXPECT_EQ(magstation::Fault::refusal(Refusal::Position).code(), "E0005");
    EXPECT_EQ(magstation::Fault::refusal(Refusal::Position).text(), "position not finite or out of range");
    EXPECT_FALSE(model("wmm2025").compute(0, 0, 0, 2024.99));
    // Both ends of every range are accepted.
    for (const double year : {2025.0, 2030.0}) EXPECT_TRUE(model("wmm2025").compute(-90, -180, -1000, year));
    // Latitude, longitude and height are at their upper ends, with the date at its first, so the
    // loop above and this call cover both ends.
    EXPECT_TRUE(model("igrf14").compute(90, 360, 1e6, 1900.0));
}

TEST(FieldModelPoles, ExactValuesWhereTheFormulasMeetAnExactZero) {
    for (const char* name : {"igrf14", "wmm2025"}) {
        for (const double longitude : {0.0, 123.25, -180.0}) {
            const auto north = model(name).compute(90, longitude, 100, 2026.5);
            const auto south = model(name).compute(-90, longitude, 100, 2026.5);
            ASSERT_TRUE(north && south);
            // The modified dip is atan(inclination / sqrt(cos latitude)). At a pole the cosine is
            // 0, so the angle is 90 degrees with the sign of the downward field, whatever the
            // longitude.
            EXPECT_EQ(north->modip.stored(), 90.0f);
            EXPECT_EQ(south->modip.stored(), -90.0f);
            // Seen in the dipole's frame, a geographic pole lies on the meridian through both
            // poles: the direction is atan2(0, negative) = 180 in the north and atan2(0, positive)
            // = 0 in the south.
            EXPECT_EQ(north->gm_long.stored(), 180.0f);
            EXPECT_EQ(bits(south->gm_long), 0u);  // +0
        }
        // North turns with the meridian at the pole, the downward field does not.
        const auto a = model(name).compute(90, 0, 0, 2027);
        const auto b = model(name).compute(90, 90, 0, 2027);
        // Turning the axes about the vertical leaves z_down and the length of the horizontal field
        // as they were, so even the bits must agree, while x_north takes another share of the same
        // vector.
        EXPECT_EQ(bits(a->z_down), bits(b->z_down));
        EXPECT_EQ(bits(a->h), bits(b->h));
        EXPECT_NE(bits(a->x_north), bits(b->x_north));
        // The limit along the meridian: the nearest latitude below 90 gives
        // values within a hair of the pole's.
        const auto near = model(name).compute(std::nextafter(90.0, 0.0), 90, 0, 2027);
        // The step down from 90 is 2^-46 degrees, about 1.4e-14. A jump here would mean that the
        // polar case and the general formulas disagree.
        EXPECT_NEAR(near->x_north.stored(), b->x_north.stored(), 1e-3);
        EXPECT_NEAR(near->y_east.stored(), b->y_east.stored(), 1e-3);
    }
}

TEST(FieldModelBatch, EqualsTheSingleCallPointForPointOnAnyThreads) {
    // The fixed seed repeats the points from run to run, though the distributions may draw other
    // values under another standard library.
    std::mt19937_64 random(20270104);
    std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 360), height(-1, 1000), year(1900, 2030);
    const std::size_t count = 3000;
    std::vector<double> la(count), lo(count), he(count), ye(count);
    for (std::size_t i = 0; i < count; ++i) {
        la[i] = lat(random);
        lo[i] = lon(random);
        he[i] = height(random);
        ye[i] = year(random);
    }
    // The two refused points stand among good ones, so a refusal must neither stop the batch nor
    // shift the results after it. Index 13 puts a point exactly on the pole.
    la[7] = NaN;      // refused
    ye[11] = 2031.0;  // refused
    la[13] = 90.0;
    for (const unsigned threads : {0u, 1u, 5u}) {
        std::vector<Result<FieldValues>> results(count);
        // The batch returns the number of refused points: here the NaN latitude and the year 2031,
        // past the model's end in 2030.
        EXPECT_EQ(model("igrf14").compute(la, lo, he, ye, results, threads), 2u);
        for (std::size_t i = 0; i < count; ++i) {
            const auto single = model("igrf14").compute(la[i], lo[i], he[i], ye[i]);
            // Both must have succeeded or both been refused before either is dereferenced; a
            // refused entry must hold the same fault as the single call.
            ASSERT_EQ(static_cast<bool>(single), static_cast<bool>(results[i])) << i;
            if (single) {
                ASSERT_EQ(all_bits(*single), all_bits(*results[i])) << i;
            } else {
                EXPECT_EQ(single.fault(), results[i].fault());
            }
        }
    }
    // The shortest span bounds the work.
    std::vector<Result<FieldValues>> two(2);
    // The spans hold 5, 3000, 3000, 3000 and 2 entries, so two points are computed. The refused
    // ones are at 7 and 11, hence the count of 0.
    EXPECT_EQ(model("igrf14").compute(std::span(la).first(5), lo, he, ye, two, 1), 0u);
}

TEST(FieldModelState, TheCallersRoundingAndFlagsDoNotChangeTheBitsAndComeBack) {
    // Computed before the loop touches the rounding mode, as the bits every directed mode must
    // reproduce.
    const auto plain = model("igrf14").compute(-33.9, 18.4, 0.05, 2001.5);
    ASSERT_TRUE(plain);
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        // Clearing and then raising gives the call a known, non-empty set of flags, so a call that
        // wipes the caller's flags fails as surely as one that adds inexact.
        std::feclearexcept(FE_ALL_EXCEPT);
        // Raising overflow raises inexact beside it on some processors
        // (aarch64): the caller's flags are whatever this leaves.
        std::feraiseexcept(FE_OVERFLOW);
        const int flags_before = std::fetestexcept(FE_ALL_EXCEPT);
        const auto r = model("igrf14").compute(-33.9, 18.4, 0.05, 2001.5);
        // Mode and flags are read at once, before the test's own code can change them.
        const int round_after = std::fegetround();
        const int flags_after = std::fetestexcept(FE_ALL_EXCEPT);
        // Rounding to nearest comes back before the assertions, because a failed ASSERT_TRUE
        // returns at once and would leave the directed mode to the tests that follow.
        std::fesetround(FE_TONEAREST);
        ASSERT_TRUE(r);
        EXPECT_EQ(all_bits(*r), all_bits(*plain));
        EXPECT_EQ(round_after, mode);
        EXPECT_EQ(flags_after, flags_before);  // the caller's, and none of the call's
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
