// The model against the MPFR reference computation, bit for bit, at stations
// over the whole globe; and the reference itself against known values.
#include "tests/model/reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/model.hpp"
#include "numeric/computation.hpp"
#if defined(__x86_64__)
#include "numeric/x87.hpp"
#endif

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a predefined macro and Clang through __has_feature, hence the
// two branches. Either one makes stations() build a smaller list, since the whole suite runs over
// that list.
#define MAGSTATION_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check in the same expression.
#define MAGSTATION_UNDER_SANITIZER 1
#endif
#endif

namespace {

namespace ref = magstation::reference;

// Comparing bit patterns is stricter than == on floats: 0.0f and -0.0f count as different, and a
// NaN equals another NaN of the same pattern. The comparisons of model and reference go through
// this.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Nine significant digits are enough to tell any two floats apart, and the hexadecimal pattern
// shows how many units in the last place separate two values that look almost alike.
std::string show(float f) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g [%08x]", static_cast<double>(f), bits(f));
    return text;
}

std::string show_station(float a, float b) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.9g, %.9g)", static_cast<double>(a), static_cast<double>(b));
    return text;
}

// ---------------------------------------------------------------------------
// The reference's own primitives.

TEST(ReferencePrimitives, DegreesToRadiansIsTheRealNearestPiOver180) {
    // The Reals near 0.01745 are 2^-29 apart, about 1.9e-9. The six-digit constant 0.0174533 lies
    // four of these steps above the Real nearest pi/180, so the second check rules out a factor
    // derived from that shorter constant.
    EXPECT_EQ(bits(ref::deg_to_rad()), bits(0.017453292f));
    EXPECT_NE(bits(ref::deg_to_rad()), bits(0.0174533f));
}

TEST(ReferencePrimitives, StoreRoundsToNearestEvenWithSubnormals) {
    const float tiny = std::numeric_limits<float>::denorm_min();   // 2^-149
    const float least_normal = std::numeric_limits<float>::min();  // 2^-126
    struct Case {
        long double in;
        float out;
    };
    // Near 1 the Reals are 2^-23 apart, so 1 + 2^-24 is an exact tie and goes to the even
    // neighbour, 1. Adding 2^-60 takes it just past the tie and the result is 1 + 2^-23. A
    // rounding that went through double first would lose the 2^-60 and wrongly return 1.
    const Case cases[] = {
        {1.0L, 1.0f},
        {1.0L + 0x1p-24L, 1.0f},             // tie, to even
        {1.0L + 0x3p-24L, 1.0f + 0x1p-22f},  // tie, to even (upwards)
        {1.0L + 0x1p-24L + 0x1p-60L, 1.0f + 0x1p-23f},
        {0x1p-149L, tiny},
        {0x1.8p-149L, 2 * tiny},   // 1.5 units: tie, to even
        {0x1.4p-148L, 2 * tiny},   // 2.5 units: tie, to even
        {0x1.cp-148L, 4 * tiny},   // 3.5 units: tie, to even
        {0x1p-150L, 0.0f},         // half a unit: tie, to zero
        {0x1.000002p-150L, tiny},  // above half a unit
        {-0x1p-150L, -0.0f},
        {-0x1.8p-149L, -2 * tiny},
        {0x1p-126L - 0x1p-160L, least_normal},  // rounds up into the normal range
        {0x1p-126L - 0x1p-150L, least_normal},  // tie between the largest subnormal and 2^-126: even
        {0x1p-126L - 0x3p-151L, least_normal - tiny},
        {0x1.fffffep127L, std::numeric_limits<float>::max()},
        {0x1.fffffefp127L, std::numeric_limits<float>::max()},
        {-0.0L, -0.0f},
    };
    // The comparison is by bits so that the rows expecting -0.0f also check the sign of the zero;
    // EXPECT_EQ on the floats themselves would accept either zero.
    for (const Case& c : cases) {
        EXPECT_EQ(bits(ref::store_real(c.in)), bits(c.out)) << static_cast<double>(c.in);
    }
    // Against the processor's own conversion over the subnormal range and its border.
    std::mt19937_64 random(12345);
    // The seed is fixed, so the same 20000 values are tried on each run. Their exponents run from
    // -170 to -111, from far below half the least subnormal (2^-150), through the subnormals, and
    // well into the normal range above 2^-126.
    for (int i = 0; i < 20000; ++i) {
        // Setting the top bit makes the significand a full 64 bits, so x lies in [2^exponent,
        // 2^(exponent + 1)) and its low bits decide many of the roundings.
        std::uint64_t significand = random() | (1ull << 63);
        int exponent = -170 + static_cast<int>(random() % 60);
        // The significand lies between 2^63 and 2^64, so taking 63 off the exponent puts the
        // leading bit at 2^exponent. ldexp changes only the exponent, so no rounding happens
        // before the one under test.
        long double x = std::ldexp(static_cast<long double>(significand), exponent - 63);
        if (random() & 1) x = -x;
        ASSERT_EQ(bits(ref::store_real(x)), bits(static_cast<float>(x))) << static_cast<double>(x);
    }
}

TEST(ReferencePrimitives, StoreBeyondTheRealRangeIsAnOverflowFault) {
    // 0x1.ffffffp127 is the exact midpoint between the largest Real and 2^128. The tie goes to the
    // even side, which is 2^128, so it already overflows, while the slightly smaller
    // 0x1.fffffefp127 of the previous test still rounds down to the largest Real.
    for (long double x : {0x1p128L, 0x1.ffffffp127L, -0x1p130L, 1e40L}) {
        try {
            ref::store_real(x);
            // Reached only when the store returned, so a missing fault is reported as a failure
            // and doesn't pass silently.
            ADD_FAILURE() << "no fault for " << static_cast<double>(x);
        } catch (const ref::Failure& failure) {
            EXPECT_EQ(failure.family, ref::Failure::FloatingPoint);
            EXPECT_EQ(failure.number, 4);
        }
    }
}

TEST(ReferencePrimitives, AnintRoundsHalvesAwayFromZero) {
    struct Case {
        long double in, out;
    };
    // The halves separate this rounding from the processor's round-to-even: 62.5 must give 63,
    // where ties to even would give 62, and -748.5 must give -749, not -748.
    const Case cases[] = {{62.5L, 63.0L}, {-62.5L, -63.0L}, {0.4999L, 0.0L}, {1352.229L, 1352.0L},
                          {0.5L, 1.0L},   {-0.5L, -1.0L},   {2.4999L, 2.0L}, {-748.5L, -749.0L}};
    for (const Case& c : cases) EXPECT_EQ(ref::anint(c.in), c.out) << static_cast<double>(c.in);
    // A negative value that rounds to nothing keeps its sign. EXPECT_EQ treats both zeros as
    // equal, so the sign needs a check of its own; DialogueRoundings depends on the same rule for
    // -0.0004.
    EXPECT_TRUE(std::signbit(ref::anint(-0.4L)));
    EXPECT_EQ(ref::anint(-0.4L), 0.0L);
    EXPECT_EQ(ref::anint(0.0L), 0.0L);
    EXPECT_EQ(ref::anint(-0.0L), 0.0L);
}

TEST(ReferencePrimitives, SignTransfersTheSign) {
    // The result has the magnitude of the first argument and the sign of the second; the first
    // argument's own sign is dropped, so sign(-2, 0) is 2. A negative zero as second argument
    // counts as positive, which is where this differs from std::copysign.
    EXPECT_EQ(ref::sign(1.0L, 3.7L), 1.0L);
    EXPECT_EQ(ref::sign(1.0L, -1.2L), -1.0L);
    EXPECT_EQ(ref::sign(1.0L, -0.0L), 1.0L);
    EXPECT_EQ(ref::sign(-2.0L, 0.0L), 2.0L);
}

TEST(ReferencePrimitives, ArcsineAndArccosineAtTheirEnds) {
    // Both constants carry the same 64-bit significand, pi rounded to the working format; only the
    // exponent differs, so halving pi here is exact.
    const long double half_pi = 0xC.90FDAA22168C235p-3L;
    const long double pi = 0xC.90FDAA22168C235p-2L;
    EXPECT_EQ(ref::asin(1.0L), half_pi);
    EXPECT_EQ(ref::asin(-1.0L), -half_pi);
    EXPECT_EQ(ref::acos(0.0L), half_pi);
    EXPECT_EQ(ref::acos(-1.0L), pi);
    EXPECT_EQ(ref::acos(1.0L), 0.0L);
    // The 64-bit half_pi lies about 2.5e-20 above the true pi/2, so its cosine is that small
    // negative number and not zero. An argument reduction that used only the 64-bit pi would
    // return 0 and miss the bounds below.
    const long double c = ref::cos(half_pi);
    EXPECT_LT(c, -2.4e-20L);
    EXPECT_GT(c, -2.6e-20L);
    EXPECT_TRUE(std::signbit(ref::asin(-0.0L)));
}

TEST(ReferencePrimitives, ArcsineAndArccosineAreAccurate) {
    // The quotient form loses at most a few units of the last of 64 bits.
    // The arguments are doubles, exact in the working format whatever the
    // host's long double (a wider one would otherwise be rounded on the way).
    for (const double argument : {0.1, 0.5, 0.70710678, 0.7071068, 0.9, 0.999999, 1e-10, -0.3, -0.99}) {
        const long double x = argument;
        const long double eps = 0x1p-63L;  // of the 64-bit significand, whatever the host's long double
        // The bounds are absolute differences, not relative ones: 4 * 2^-63 is about 4.3e-19 for
        // the arcsine, and the arccosine is allowed twice that.
        EXPECT_LE(std::fabs(ref::asin(x) - std::asin(x)), 4 * eps) << static_cast<double>(x);
        EXPECT_LE(std::fabs(ref::acos(x) - std::acos(x)), 8 * eps) << static_cast<double>(x);
    }
}

TEST(ReferencePrimitives, FunctionErrors) {
    struct Case {
        long double (*function)(long double);
        long double argument;
        int status;
        const char* name;
    };
    // Sine and cosine refuse arguments from 2^31 = 2147483648 in magnitude, infinity included,
    // with status 5, while 2000000000 below still returns. The latitude 123041751040 in stations()
    // comes to about 2147483656 radians, just past this limit. An infinite argument to sqrt is an
    // overflow, status 3, not a domain error.
    const Case cases[] = {
        {ref::sqrt, -1.0L, 1, "sqrt"},
        {ref::sin, 2147483648.0L, 5, "sin"},
        {ref::cos, -2147483648.0L, 5, "cos"},
        {ref::asin, 1.0000001L, 1, "asin"},
        {ref::acos, -1.5L, 1, "acos"},
        {ref::sin, std::numeric_limits<long double>::infinity(), 5, "sin"},
        {ref::sqrt, std::numeric_limits<long double>::infinity(), 3, "sqrt"},
    };
    for (const Case& c : cases) {
        try {
            c.function(c.argument);
            ADD_FAILURE() << c.name << " returned for " << static_cast<double>(c.argument);
        } catch (const ref::Failure& failure) {
            EXPECT_EQ(failure.family, ref::Failure::MathFunction);
            EXPECT_EQ(failure.number, c.status) << c.name;
            // The name is compared as text, not as a pointer; fault_text later puts the same name
            // into the string that is matched against the model's fault.
            EXPECT_STREQ(failure.function, c.name);
        }
    }
    // Negative zero is not a domain error, and the result is a positive zero, whereas the IEEE
    // square root would return -0.0. Hence the separate sign check.
    EXPECT_EQ(ref::sqrt(-0.0L), 0.0L);
    EXPECT_FALSE(std::signbit(ref::sqrt(-0.0L)));
    // The true root would be 2^-8200, well inside the working format's range, so a zero here shows
    // that the argument itself was taken as zero.
    EXPECT_EQ(ref::sqrt(0x1p-16400L), 0.0L);  // a working-format denormal counts as zero
    EXPECT_TRUE(std::isfinite(ref::sin(2000000000.0L)));
}

// ---------------------------------------------------------------------------
// The reference's model against the published values.

TEST(ReferenceModel, GeomagneticCoordinatesAtTheListedStations) {
    struct Case {
        float lat, lon, gm_lat, gm_long;
    };
    // The first and last rows are antipodes of each other: the geomagnetic latitude changes sign
    // (3.9135 and -3.9135) and the longitude moves by 180 degrees (70.1672 and 250.1672).
    const Case cases[] = {
        {0.0f, 0.0f, 3.9135f, 70.1672f},
        {45.0f, 90.0f, 34.1934f, 162.8312f},
        {-30.0f, 300.0f, -18.7511f, 8.9555f},
        {0.0f, 180.0f, -3.9135f, 250.1672f},
    };
    for (const Case& c : cases) {
        // The conversion takes the longitude first, while the table and show_station put the
        // latitude first. Swapping the two would still compile, since both are floats.
        ref::Geomagnetic g = ref::to_geomagnetic(c.lon, c.lat);
        EXPECT_NEAR(g.gm_lat, c.gm_lat, 0.001) << show_station(c.lat, c.lon);
        EXPECT_NEAR(g.gm_long, c.gm_long, 0.001) << show_station(c.lat, c.lon);
    }
    // All meridians meet at a geographic pole, so the geomagnetic latitude there may not depend on
    // the longitude passed in. It is 78.6 degrees, the geographic latitude of the geomagnetic
    // pole, with the sign of the pole.
    for (float lon : {0.0f, 45.0f, 110.2f, 180.0f, 290.2f, 359.0f}) {
        EXPECT_NEAR(ref::to_geomagnetic(lon, 90.0f).gm_lat, 78.6, 0.001) << lon;
        EXPECT_NEAR(ref::to_geomagnetic(lon, -90.0f).gm_lat, -78.6, 0.001) << lon;
    }
}

TEST(ReferenceModel, AtTheDipolePoleTheLongitudeIsOneOfItsLimits) {
    // At the pole itself a longitude has no defined value, so the test accepts 0, 180 or 360 and
    // pins down only the latitude.
    ref::Geomagnetic g = ref::to_geomagnetic(290.2f, 78.6f);
    EXPECT_NEAR(g.gm_lat, 90.0, 0.01);
    EXPECT_TRUE(g.gm_long == 0.0f || std::fabs(g.gm_long - 180.0f) < 1e-3f || std::fabs(g.gm_long - 360.0f) < 1e-3f)
        << g.gm_long;
    // The reverse direction: a point that maps onto the geographic north pole.
    ref::Geographic back = ref::to_geographic(180.0f, 78.6f);
    // The latitude must be exactly 90, but the longitude may come out on either half of the
    // meridian through the geomagnetic pole: 110.2 and 290.2 are 180 degrees apart.
    EXPECT_EQ(back.geolatitude, 90.0f);
    EXPECT_TRUE(std::fabs(back.geolongitude - 110.2f) < 1e-3f || std::fabs(back.geolongitude - 290.2f) < 1e-3f)
        << back.geolongitude;
}

TEST(ReferenceModel, RoundTripBetweenSixtySouthAndNorth) {
    // Steps of 7.5 and 15 are exact in binary, so the additions gather no error, latitude 60 is
    // reached exactly and the loop includes it.
    for (float lat = -60.0f; lat <= 60.0f; lat += 7.5f) {
        for (float lon = 0.0f; lon < 360.0f; lon += 15.0f) {
            ref::Geomagnetic g = ref::to_geomagnetic(lon, lat);
            ref::Geographic back = ref::to_geographic(g.gm_long, g.gm_lat);
            EXPECT_NEAR(back.geolatitude, lat, 0.0001) << show_station(lat, lon);
            // Wraps the difference into -180 to 180, so that 359.95 against 0 counts as a small
            // error: 359.95 + 540 = 899.95, the remainder by 360 is 179.95, and less 180 that is
            // -0.05. The 540 is 360 + 180; it keeps the dividend positive, since fmod takes the
            // dividend's sign.
            double dlon = std::fmod(static_cast<double>(back.geolongitude) - lon + 540.0, 360.0) - 180.0;
            EXPECT_NEAR(dlon, 0.0, 0.1) << show_station(lat, lon);
        }
    }
}

TEST(ReferenceModel, MainFieldAtTheListedStations) {
    struct Case {
        float lat, lon;
        ref::Field expected;
    };
    // The rows are consistent in themselves: f_total is the length of (x, y, z), dec the angle of
    // y to x, and dip the angle of z to the horizontal part. The modip values fit asin(dip /
    // sqrt(dip^2 + cos(lat))) with dip in radians: in the first row -0.39619 / sqrt(0.15697 + 1) =
    // -0.36834, whose arcsine is -21.613 degrees.
    const Case cases[] = {
        {0.0f, 0.0f, {0.239245f, -0.043076f, -0.101688f, 0.263504f, -22.7001f, -10.2066f, -21.6130f}},
        {45.0f, 90.0f, {0.217753f, 0.006853f, 0.436701f, 0.488028f, 63.4863f, 1.8027f, 52.8051f}},
        {-30.0f, 300.0f, {0.195255f, -0.008926f, -0.095280f, 0.217445f, -25.9877f, -2.6173f, -25.9843f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show_station(c.lat, c.lon));
        // main_field takes the latitude first, the opposite of to_geomagnetic and to_geographic.
        ref::Field f = ref::main_field(c.lat, c.lon, 300.0f);
        EXPECT_NEAR(f.x_north, c.expected.x_north, 0.000002);
        EXPECT_NEAR(f.y_east, c.expected.y_east, 0.000002);
        EXPECT_NEAR(f.z_down, c.expected.z_down, 0.000002);
        EXPECT_NEAR(f.f_total, c.expected.f_total, 0.000002);
        EXPECT_NEAR(f.dip, c.expected.dip, 0.001);
        EXPECT_NEAR(f.dec, c.expected.dec, 0.001);
        EXPECT_NEAR(f.modip, c.expected.modip, 0.001);
    }
}

TEST(ReferenceModel, MainFieldAtThePolesAndBeyond) {
    // The baseline for the vertical component, which at a pole must be the same for each
    // longitude. The north and east components turn with the meridian chosen, so they and dec are
    // left out of the checks.
    const ref::Field north0 = ref::main_field(90.0f, 0.0f, 300.0f);
    for (float lon : {0.0f, 73.0f, 180.0f, 290.2f, 359.5f}) {
        SCOPED_TRACE(lon);
        ref::Field n = ref::main_field(90.0f, lon, 300.0f);
        EXPECT_NEAR(n.z_down, north0.z_down, 0.000002);
        EXPECT_NEAR(n.f_total, 0.500557, 0.000002);
        EXPECT_NEAR(n.dip, 87.612, 0.002);
        // Exact equality: with the cosine of the latitude practically zero, dip / sqrt(dip^2 +
        // cos(lat)) becomes 1, whatever the dip is.
        EXPECT_EQ(n.modip, 90.0f);
        ref::Field s = ref::main_field(-90.0f, lon, 300.0f);
        EXPECT_NEAR(s.f_total, 0.503586, 0.000002);
        EXPECT_NEAR(s.dip, -74.579, 0.002);
        EXPECT_EQ(s.modip, -90.0f);
    }
    // Past the pole the cosine is negative and the same ratio would exceed 1: with dip 1.4836
    // radians and cosine -0.1736 it is about 1.04. The expected result is still 90, not a domain
    // error of the arcsine.
    ref::Field beyond = ref::main_field(100.0f, 0.0f, 300.0f);
    EXPECT_NEAR(beyond.dip, 85.001, 0.002);
    EXPECT_EQ(beyond.modip, 90.0f);
    // At latitude 180 the cosine is -1, so the sum under the root is negative unless the dip
    // exceeds one radian. The fault must come from sqrt, not from a later function.
    try {
        ref::main_field(180.0f, 0.0f, 300.0f);
        ADD_FAILURE() << "latitude 180 returned";
    } catch (const ref::Failure& failure) {
        EXPECT_EQ(failure.family, ref::Failure::MathFunction);
        EXPECT_EQ(failure.number, 1);
        EXPECT_STREQ(failure.function, "sqrt");
    }
}

TEST(ReferenceModel, WorkedStationFortyTwoHundredFifty) {
    // The two calls take the station in opposite orders: longitude 250 first here, latitude 40
    // first for the field.
    ref::Geomagnetic g = ref::to_geomagnetic(250.0f, 40.0f);
    ref::Field f = ref::main_field(40.0f, 250.0f, 300.0f);
    EXPECT_EQ(ref::round_thousandths(g.gm_lat), 48.224f);
    EXPECT_EQ(ref::round_thousandths(g.gm_long), 312.083f);
    EXPECT_EQ(ref::round_thousandths(f.dip), 66.446f);
    EXPECT_EQ(ref::round_thousandths(f.modip), 52.958f);
    EXPECT_NEAR(f.f_total, 0.47614, 0.00001);
    // f_total near 0.47614 times 2840 is about 1352.2, which anint takes to 1352, and a thousandth
    // of that is 1.352. The quotient is rounded to the same Real as the literal, so exact equality
    // is a fair test.
    EXPECT_EQ(ref::gyrofrequency(f.f_total), 1.352f);
}

TEST(ReferenceModel, DialogueRoundings) {
    // 0.0625 is exact in binary, so the scaled value is exactly 62.5 and the half goes away from
    // zero to 63. Rounding to even would give 0.062.
    EXPECT_EQ(ref::round_thousandths(0.0625f), 0.063f);
    EXPECT_EQ(ref::round_thousandths(-0.0625f), -0.063f);
    EXPECT_EQ(bits(ref::round_thousandths(-0.0004f)), bits(-0.0f));  // anint gives a negative zero
    EXPECT_EQ(bits(ref::round_thousandths(0.0004f)), bits(0.0f));
    // At this station f_total is 0.263504, and 0.263504 * 2840 = 748.35, which rounds to 748.
    EXPECT_EQ(ref::gyrofrequency(ref::main_field(0.0f, 0.0f, 300.0f).f_total), 0.748f);
}

TEST(ReferenceModel, CoefficientsMatchTheModelsTable) {
    int differing = 0;
    // The loop runs to the model's own count but also indexes the reference's array of 144, so
    // FIELD_COEFF_COUNT must not exceed 144.
    for (int k = 0; k < magstation::FIELD_COEFF_COUNT; ++k) {
        if (bits(magstation::field_coeffs[k].stored()) != bits(ref::coefficients[k])) {
            ++differing;
            ADD_FAILURE() << "entry " << k + 1 << ": model " << show(magstation::field_coeffs[k].stored())
                          << ", reference " << show(ref::coefficients[k]);
        }
    }
    EXPECT_EQ(differing, 0);
}

// ---------------------------------------------------------------------------
// The model against the reference.

// What one computation gives: its values, or the fault that would end the run.
struct Outcome {
    // Left empty when a fault is set. It can also be empty without a fault, for the stations that
    // expected_field_at_other_altitudes leaves out.
    std::vector<float> values;
    // A fault is held as text and compared as text, so both sides must build it with fault_text
    // for equal faults to match.
    std::optional<std::string> fault;
};

// A floating-point fault is identified by its number alone; the function's name is added only for
// a math-function error. The reference carries an empty name for the first kind and the model's
// side passes a null pointer, and neither shows in the text.
std::string fault_text(bool floating_point, int number, const char* function) {
    std::string text = floating_point ? "floating-point fault " : "math-function status ";
    text += std::to_string(number);
    if (!floating_point && function != nullptr) text += std::string(" in ") + function;
    return text;
}

// Turns a thrown Failure into the same text that model_outcome makes. Any other standard exception
// gets a prefix that fault_text never produces, so it shows up as a mismatch. Catching it here
// matters because this also runs in the threads of for_every_station, where an escaping exception
// would terminate the program.
template <class F>
Outcome reference_outcome(F&& compute) {
    Outcome o;
    try {
        o.values = compute();
    } catch (const ref::Failure& failure) {
        bool fp = failure.family == ref::Failure::FloatingPoint;
        o.fault = fault_text(fp, failure.number, failure.function);
    } catch (const std::exception& error) {
        o.fault = std::string("reference failed: ") + error.what();
    }
    return o;
}

// Runs the computation under catch_faults and keeps the first `count` of the eight values, so
// `count` may not exceed eight. If a fault is reported, nothing from the array is kept, even if
// some of it was already written.
template <class F>
Outcome model_outcome(std::size_t count, F&& compute) {
    Outcome o;
    std::array<float, 8> values{};
    std::optional<magstation::Fault> fault = magstation::catch_faults([&] {
        compute(values);
        magstation::give_results(values);
    });
    if (fault) {
        const bool fp = fault->family() == magstation::Fault::Family::FloatingPoint;
        // The model's enumerators are compared with the reference's plain numbers through this
        // cast, so their values must follow the numbering described for ref::Failure; a
        // renumbering would make matching faults look different.
        const int number = fp ? static_cast<int>(fault->fp_fault()) : static_cast<int>(fault->status());
        const std::string name(magstation::builtin_name(fault->function()));
        o.fault = fault_text(fp, number, fp ? nullptr : name.c_str());
    } else {
        o.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return o;
}

// Counts the mismatches of each output and keeps the first few for the report.
class Comparison {
public:
    // The counters are sized from names_, not from the parameter, which has been moved from by
    // then. This works because names_ is declared before counts_, and members are initialised in
    // declaration order.
    explicit Comparison(std::vector<std::string> names) : names_(std::move(names)), counts_(names_.size(), 0) {}

    // `where` gives the text that names the case, made only for a mismatch.
    template <class Where>
    void check(Where&& where, const Outcome& model, const Outcome& reference) {
        ++compared_;
        // Once either side faults there are no values to compare on that side. Two equal fault
        // texts count as agreement, while a fault against a normal return differs because an empty
        // optional never equals a filled one.
        if (model.fault || reference.fault) {
            if (model.fault != reference.fault) {
                ++fault_mismatches_;
                note(where() + ": model " + (model.fault ? *model.fault : "returns") + ", reference " +
                     (reference.fault ? *reference.fault : "returns"));
            }
            return;
        }
        // The names decide how many values are compared, so each Outcome must hold at least that
        // many, in the same order; at() throws if one is too short. A single station can add to
        // several counters.
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (bits(model.values.at(i)) != bits(reference.values.at(i))) {
                ++counts_[i];
                note(where() + " " + names_[i] + ": model " + show(model.values[i]) + ", reference " +
                     show(reference.values[i]));
            }
        }
    }

    // Adds up differing outputs, not stations: a field that differs in all seven values adds
    // seven, a fault mismatch one.
    long total() const {
        long t = fault_mismatches_;
        for (long c : counts_) t += c;
        return t;
    }

    std::string summary() const {
        std::ostringstream out;
        out << total() << " mismatches in " << compared_ << " computations:";
        for (std::size_t i = 0; i < names_.size(); ++i) out << " " << names_[i] << " " << counts_[i] << ",";
        out << " fault or no fault " << fault_mismatches_;
        if (!examples_.empty()) out << "\nfirst mismatches:\n" << examples_;
        return out.str();
    }

private:
    void note(const std::string& line) {
        // The report keeps the first 40 lines, so that a general disagreement over tens of
        // thousands of stations stays readable. The counters elsewhere are not capped.
        if (++noted_ <= 40) examples_ += "  " + line + "\n";
    }

    std::vector<std::string> names_;
    std::vector<long> counts_;
    long compared_ = 0;
    long fault_mismatches_ = 0;
    long noted_ = 0;
    std::string examples_;
};

// Moves x by n neighbouring Reals, upwards for positive n; at most one of the two loops runs. The
// direction is along the number line, not away from zero: one step up from 90 lies outside the
// pole, one step up from -90 lies inside it.
float ulps_away(float x, int n) {
    for (; n > 0; --n) x = std::nextafter(x, std::numeric_limits<float>::infinity());
    for (; n < 0; ++n) x = std::nextafter(x, -std::numeric_limits<float>::infinity());
    return x;
}

// Latitude first, as the brace-initialised entries in stations() rely on. The geomagnetic tests
// reuse the type for a pair (gm_lat, gm_long) in the same order.
struct Station {
    float lat, lon;
};

// The stations: a regular grid over the globe, random Reals, and the places
// where the arithmetic is delicate.
std::vector<Station> stations() {
#ifdef MAGSTATION_UNDER_SANITIZER
    // Gives a grid of 31 latitudes by 61 longitudes, 1891 stations.
    constexpr float GRID_STEP = 6.0f;
    constexpr int RANDOM_COUNT = 300;
#else
    // Gives a grid of 121 latitudes by 241 longitudes, 29161 stations.
    constexpr float GRID_STEP = 1.5f;
    constexpr int RANDOM_COUNT = 5000;
#endif
    std::vector<Station> list;
    // Each coordinate is computed from its index, not by repeated addition, and both steps are
    // exact in binary, so the grid lands exactly on -90, 0, 90 and 360. Longitudes 0 and 360 both
    // occur.
    for (int i = 0; - 90.0f + static_cast<float>(i) * GRID_STEP <= 90.0f; ++i) {
        for (int k = 0; static_cast<float>(k) * GRID_STEP <= 360.0f; ++k) {
            list.push_back({-90.0f + static_cast<float>(i) * GRID_STEP, static_cast<float>(k) * GRID_STEP});
        }
    }
    // The seed is fixed and the standard defines the generator's sequence. The scaling is written
    // out because the results of std::uniform_real_distribution differ between libraries.
    std::mt19937 random(20240601u);
    auto uniform = [&](float low, float high) {
        // Dropping 8 of the 32 bits leaves 24, which is just what a float's significand holds. The
        // unit therefore runs from 0 up to 1 - 2^-24 and never reaches 1.
        float unit = static_cast<float>(random() >> 8) * 0x1p-24f;  // exact
        return low + (high - low) * unit;
    };
    // Braces evaluate their elements from left to right, so the latitude is drawn before the
    // longitude. Changing the order, or drawing in between, changes the stations that follow.
    for (int n = 0; n < RANDOM_COUNT; ++n) list.push_back({uniform(-90.0f, 90.0f), uniform(-360.0f, 720.0f)});

    // The poles, and the Reals just inside and outside them.
    for (float pole : {90.0f, -90.0f}) {
        for (int k = -3; k <= 3; ++k) {
            for (float lon : {0.0f, 37.5f, 110.2f, 180.0f, 290.2f, 345.0f}) list.push_back({ulps_away(pole, k), lon});
        }
    }
    // Beyond the poles, up to the latitudes where the modified dip's square root fails.
    for (float lat : {100.0f, -100.0f, 91.0f, 95.5f, 120.0f, 135.0f, 180.0f, 200.0f, -180.0f}) {
        for (float lon : {0.0f, 90.0f, 250.0f}) list.push_back({lat, lon});
    }
    // Longitudes outside 0 ... 360.
    for (float lon : {-0.0f, -0.5f, -69.8f, -180.0f, -360.0f, -1000.25f, 360.0f, 360.5f, 430.0f, 720.0f, 1e4f,
                      123456.7f, 1e6f, 3.3e8f, 1e9f, -7.5e8f}) {
        for (float lat : {0.0f, 40.0f, -66.6f}) list.push_back({lat, lon});
    }
    // The geomagnetic pole, its antipode, and the Reals around them.
    for (int i = -3; i <= 3; ++i) {
        for (int k = -3; k <= 3; ++k) {
            list.push_back({ulps_away(78.6f, i), ulps_away(290.2f, k)});
            list.push_back({ulps_away(-78.6f, i), ulps_away(110.2f, k)});
            // -69.8 is the same meridian as 290.2, but the Reals there are four times as dense
            // (2^-17 against 2^-15 degrees), so the steps reach other points around the pole.
            list.push_back({ulps_away(78.6f, i), ulps_away(-69.8f, k)});
        }
    }
    for (float d : {1e-4f, 1e-3f, 0.01f, 0.1f}) {
        // These offsets go on where the three-step neighbourhood stops: 1e-4 degrees is about 13
        // spacings of the Reals near 78.6.
        list.push_back({78.6f + d, 290.2f});
        list.push_back({78.6f - d, 290.2f});
        list.push_back({78.6f, 290.2f + d});
        list.push_back({78.6f, 290.2f - d});
    }
    // The meridians where the geomagnetic longitude is near 0 and 180.
    for (float lat = -89.0f; lat <= 89.0f; lat += 4.25f) {
        for (int k = -2; k <= 2; ++k) {
            list.push_back({lat, ulps_away(290.2f, k)});
            list.push_back({lat, ulps_away(110.2f, k)});
        }
    }
    // Latitudes large enough to lose precision in the sine and cosine, or all of it.
    for (float lat : {7.7e9f, 1.2e11f, 123041751040.0f, -123041751040.0f, 2e11f}) list.push_back({lat, 0.0f});
    return list;
}

constexpr float STATION_ALTITUDE_KM = 300.0f;
constexpr float OTHER_ALTITUDES[] = {0.0f, 110.5f, 1000.0f, 35786.0f};
constexpr std::size_t ALTITUDE_SAMPLE = 53;  // every 53rd station is also taken at the other altitudes

const std::vector<Station>& station_list() {
    // Built once, on first use. The results of for_every_station are matched to stations by index
    // alone, so all users must see this one list in this one order.
    static const std::vector<Station> list = stations();
    return list;
}

// The reference is slow: its results for all stations are computed on
// several threads, once per kind and only when a test asks for them.
template <class F>
std::vector<Outcome> for_every_station(F&& compute) {
    const std::vector<Station>& list = station_list();
    // Sized in full before the threads start, so each thread writes only to its own elements, with
    // no lock and no reallocation under the others.
    std::vector<Outcome> results(list.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands each index to exactly one thread, and a thread that meets slow
        // stations simply takes fewer of them. Each thread draws one index past the end before it
        // stops.
        for (std::size_t i = next++; i < list.size(); i = next++)
            results[i] = reference_outcome([&] { return compute(list[i], i); });
        // MPFR keeps its cached constants per thread, so the release must run on the worker
        // itself, after its last computation; calling it after the joins would free only the
        // caller's cache.
        ref::release_thread_caches();
    };
    // hardware_concurrency may return 0 when the number is unknown; the lower bound then still
    // gives one thread, without which the results would stay empty.
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
    // The threads work through references to this function's locals, so all of them must be joined
    // before it returns.
    for (std::thread& t : threads) t.join();
    return results;
}

// gm_long, gm_lat, and the inputs, which stay as they were.
std::vector<float> reference_to_geomagnetic(const Station& s) {
    // The longitude comes first in the result as well. The order must match the `out` of
    // model_to_geomagnetic and the names given to Comparison, and the round trip relies on gm_lat
    // being at index 1.
    ref::Geomagnetic g = ref::to_geomagnetic(s.lon, s.lat);
    return {g.gm_long, g.gm_lat, s.lon, s.lat};
}
// A station taken as (gm_lat, gm_long): geolongitude, geolatitude, and the inputs.
std::vector<float> reference_to_geographic(const Station& s) {
    ref::Geographic g = ref::to_geographic(s.lon, s.lat);
    return {g.geolongitude, g.geolatitude, s.lon, s.lat};
}
// Seven values in the order of ref::Field, the same order as in model_main_field.
std::vector<float> reference_field(const Station& s, float altitude) {
    ref::Field f = ref::main_field(s.lat, s.lon, altitude);
    return {f.x_north, f.y_east, f.z_down, f.f_total, f.dip, f.dec, f.modip};
}

// The local static keeps the results for the life of the process, so the two tests that use them
// share one computation, and a filtered run that needs neither doesn't pay for it.
const std::vector<Outcome>& expected_geomagnetic() {
    static const std::vector<Outcome> results =
        for_every_station([](const Station& s, std::size_t) { return reference_to_geomagnetic(s); });
    return results;
}

const std::vector<Outcome>& expected_geographic() {
    static const std::vector<Outcome> results =
        for_every_station([](const Station& s, std::size_t) { return reference_to_geographic(s); });
    return results;
}

// Each station's geomagnetic position, taken back; empty where the forward conversion faults.
const std::vector<Outcome>& expected_round_trip() {
    static const std::vector<Outcome> results = for_every_station([](const Station& s, std::size_t) {
        std::vector<float> forward = reference_to_geomagnetic(s);
        // The forward result is (gm_long, gm_lat) while Station holds the latitude first, hence
        // index 1 before index 0. If the forward conversion throws, this line is not reached and
        // the outcome is that fault.
        std::vector<float> back = reference_to_geographic(Station{forward[1], forward[0]});
        return back;
    });
    return results;
}

const std::vector<Outcome>& expected_field() {
    static const std::vector<Outcome> results =
        for_every_station([](const Station& s, std::size_t) { return reference_field(s, STATION_ALTITUDE_KM); });
    return results;
}

// For a sample of the stations, the field at each of the other altitudes, one after another.
const std::vector<Outcome>& expected_field_at_other_altitudes() {
    static const std::vector<Outcome> results = for_every_station([](const Station& s, std::size_t i) {
        std::vector<float> all;
        // A station outside the sample gives an empty list without a fault, so a reader must apply
        // the same test on the index before using the values.
        if (i % ALTITUDE_SAMPLE != 0) return all;
        for (float altitude : OTHER_ALTITUDES) {
            std::vector<float> f = reference_field(s, altitude);
            // Seven values for each altitude in the order of OTHER_ALTITUDES, 28 in all, so those
            // of altitude a begin at 7 * a. A fault at one altitude ends the lambda and stands for
            // the whole station.
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    });
    return results;
}

using magstation::Real;

Outcome model_to_geomagnetic(float lat, float lon) {
    return model_outcome(4, [lat, lon](std::array<float, 8>& out) {
        // The outputs start at -7, so one that the conversion failed to set would appear as that
        // value in the comparison. The inputs are read back afterwards, which shows whether the
        // call changed them.
        Real geolongitude(lon), geolatitude(lat), gm_long(-7.0f), gm_lat(-7.0f);
        // The model takes latitude before longitude for inputs and outputs alike, the reverse of
        // the reference; the line that fills `out` puts the longitudes first again.
        magstation::geographic_to_geomagnetic(geolatitude, geolongitude, gm_lat, gm_long);
        out = {gm_long.stored(), gm_lat.stored(), geolongitude.stored(), geolatitude.stored()};
    });
}

Outcome model_to_geographic(float gm_lat_in, float gm_long_in) {
    return model_outcome(4, [gm_lat_in, gm_long_in](std::array<float, 8>& out) {
        Real geolongitude(-7.0f), geolatitude(-7.0f), gm_long(gm_long_in), gm_lat(gm_lat_in);
        magstation::geomagnetic_to_geographic(gm_lat, gm_long, geolatitude, geolongitude);
        out = {geolongitude.stored(), geolatitude.stored(), gm_long.stored(), gm_lat.stored()};
    });
}

Outcome model_main_field(float lat, float lon, float altitude) {
    return model_outcome(7, [lat, lon, altitude](std::array<float, 8>& out) {
        Real geolatitude(lat), geolongitude(lon), altitude_km(altitude);
        Real x_north, y_east, z_down, f_total, dip, dec, modip;
        magstation::main_field(geolatitude, geolongitude, altitude_km, x_north, y_east, z_down, f_total, dip, dec,
                               modip);
        // The eighth element is only a filler for the fixed array; the count of 7 leaves it out.
        out = {x_north.stored(), y_east.stored(), z_down.stored(), f_total.stored(),
               dip.stored(),     dec.stored(),    modip.stored(),  0.0f};
    });
}

class ModelMatchesReference : public ::testing::Test {
protected:
    // The dialogue's trapping control word: a fault that escaped a
    // computation would end the test.
#if defined(__x86_64__)
    static void SetUpTestSuite() { magstation::x87::load_control_word(magstation::x87::TRAPPING_CONTROL_WORD); }
    // Runs after the last test of this suite, so that suites run later in the same process don't
    // inherit the trapping control word.
    static void TearDownTestSuite() { magstation::x87::load_control_word(0x037f); }
#endif
    static const std::vector<Station>& list() { return station_list(); }
};

std::string station_text(const Station& s) { return "station " + show_station(s.lat, s.lon); }

TEST_F(ModelMatchesReference, GeographicToGeomagnetic) {
    const std::vector<Outcome>& expected = expected_geomagnetic();
    Comparison comparison({"gm_long", "gm_lat", "geolongitude (input)", "geolatitude (input)"});
    for (std::size_t i = 0; i < list().size(); ++i) {
        const Station s = list()[i];
        comparison.check([&] { return station_text(s); }, model_to_geomagnetic(s.lat, s.lon), expected[i]);
    }
    EXPECT_EQ(comparison.total(), 0) << comparison.summary();
}

TEST_F(ModelMatchesReference, GeomagneticToGeographic) {
    // Each station taken as a geomagnetic position (gm_lat, gm_long), and each
    // station's geomagnetic position taken back.
    const std::vector<Outcome>& expected = expected_geographic();
    const std::vector<Outcome>& round_trip = expected_round_trip();
    const std::vector<Outcome>& forward = expected_geomagnetic();
    Comparison comparison({"geolongitude", "geolatitude", "gm_long (input)", "gm_lat (input)"});
    for (std::size_t i = 0; i < list().size(); ++i) {
        const Station s = list()[i];
        comparison.check([&] { return "gm_lat, gm_long " + show_station(s.lat, s.lon); },
                         model_to_geographic(s.lat, s.lon), expected[i]);
        // Where the forward conversion faults there is no position to take back, and round_trip[i]
        // holds the forward fault, not one of the reverse conversion.
        if (forward[i].fault) continue;
        // The model is given the reference's forward result, not its own, so an error in the
        // model's forward conversion can't show up here as a second mismatch. The indices swap the
        // longitude-first result into a Station.
        const Station b{forward[i].values[1], forward[i].values[0]};
        comparison.check([&] { return "gm_lat, gm_long " + show_station(b.lat, b.lon) + " of " + station_text(s); },
                         model_to_geographic(b.lat, b.lon), round_trip[i]);
    }
    EXPECT_EQ(comparison.total(), 0) << comparison.summary();
}

TEST_F(ModelMatchesReference, ConversionReadsItsInputsBeforeWritingOutputs) {
    // The outputs written into the inputs' own variables give the same results.
    long wrong = 0;
    for (std::size_t n = 0; n < list().size(); n += 97) {
        const Station s = list()[n];
        for (int direction : {0, 1}) {
            Outcome separate = direction == 0 ? model_to_geomagnetic(s.lat, s.lon) : model_to_geographic(s.lat, s.lon);
            // A fault leaves no values to compare with; whether the fault itself is right is
            // checked by the two conversion tests above.
            if (separate.fault) continue;
            std::array<float, 2> aliased{};
            auto fault = magstation::catch_faults([&] {
                Real lon(s.lon), lat(s.lat);
                if (direction == 0) {
                    // The same two variables serve as inputs and outputs. If the conversion wrote
                    // one result before its last use of the inputs, the rest would be computed
                    // from the overwritten value and differ from the separate call.
                    magstation::geographic_to_geomagnetic(lat, lon, lat, lon);
                } else {
                    magstation::geomagnetic_to_geographic(lat, lon, lat, lon);
                }
                aliased = {lon.stored(), lat.stored()};
                magstation::give_results(aliased);
            });
            // The fault is tested first, since the array holds only its initial zeros if the
            // conversion didn't finish. Both arrays have the longitude at 0 and the latitude at 1.
            if (fault || bits(aliased[0]) != bits(separate.values[0]) || bits(aliased[1]) != bits(separate.values[1])) {
                ++wrong;
                ADD_FAILURE() << "direction " << direction << ", " << station_text(s);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ModelMatchesReference, MainField) {
    const std::vector<Outcome>& expected = expected_field();
    const std::vector<Outcome>& other_altitudes = expected_field_at_other_altitudes();
    Comparison comparison({"x_north", "y_east", "z_down", "f_total", "dip", "dec", "modip"});
    for (std::size_t i = 0; i < list().size(); ++i) {
        const Station s = list()[i];
        comparison.check([&] { return station_text(s); }, model_main_field(s.lat, s.lon, STATION_ALTITUDE_KM),
                         expected[i]);
        // Must stay ahead of the inner loop and use the same condition as
        // expected_field_at_other_altitudes, whose entries for the other stations are empty.
        if (i % ALTITUDE_SAMPLE != 0) continue;
        // The other altitudes: a fault of the station's first altitude holds for all of them.
        for (std::size_t a = 0; a < std::size(OTHER_ALTITUDES); ++a) {
            Outcome reference = other_altitudes[i];
            if (!reference.fault) {
                auto first = reference.values.begin() + static_cast<std::ptrdiff_t>(7 * a);
                reference.values.assign(first, first + 7);
            }
            const float altitude = OTHER_ALTITUDES[a];
            comparison.check([&] { return station_text(s) + " altitude " + show(altitude); },
                             model_main_field(s.lat, s.lon, altitude), reference);
        }
    }
    EXPECT_EQ(comparison.total(), 0) << comparison.summary();
}

TEST_F(ModelMatchesReference, MainFieldReadsItsInputsFirst) {
    long wrong = 0;
    for (std::size_t n = 0; n < list().size(); n += 89) {
        const Station s = list()[n];
        Outcome separate = model_main_field(s.lat, s.lon, STATION_ALTITUDE_KM);
        if (separate.fault) continue;
        std::array<float, 7> aliased{};
        auto fault = magstation::catch_faults([&] {
            // Latitude, longitude and altitude are overwritten by the first three outputs.
            Real lat(s.lat), lon(s.lon), alt(STATION_ALTITUDE_KM), f_total, dip, dec, modip;
            // After the call lat holds x_north, lon y_east and alt z_down. That is why `aliased`
            // lists them first and can be compared index by index with the separate call.
            magstation::main_field(lat, lon, alt, lat, lon, alt, f_total, dip, dec, modip);
            aliased = {lat.stored(), lon.stored(), alt.stored(),  f_total.stored(),
                       dip.stored(), dec.stored(), modip.stored()};
            magstation::give_results(aliased);
        });
        bool ok = !fault;
        // Stops at the first differing output, so a station counts once however many of its values
        // are wrong.
        for (std::size_t i = 0; ok && i < aliased.size(); ++i) ok = bits(aliased[i]) == bits(separate.values[i]);
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << station_text(s);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The dialogue's roundings, v = anint(v * 1000) / 1000 and
// fh = anint(f_total * 2840) / 1000, as the station computation makes them.
float model_thousandths(float v) { return magstation::thousandths(Real(v)).stored(); }
float model_gyrofrequency(float f_total) { return magstation::gyrofrequency(Real(f_total)).stored(); }

TEST_F(ModelMatchesReference, DialogueRoundingsOfTheModelsResults) {
    // The roundings of the model's own results at every station (the results
    // themselves are compared above): gm_lat, gm_long, dip and modip to
    // thousandths, and fh from f_total.
    Comparison comparison({"gm_lat", "gm_long", "dip", "modip", "fh"});
    for (const Station& s : list()) {
        Outcome gm = model_to_geomagnetic(s.lat, s.lon);
        Outcome field = model_main_field(s.lat, s.lon, STATION_ALTITUDE_KM);
        // Needs both computations: a fault in either leaves some of the five inputs missing.
        if (gm.fault || field.fault) continue;
        // Picks gm_lat and gm_long from the longitude-first conversion result, then dip, modip and
        // f_total from the field. Both sides round these same model values, so a mismatch here
        // belongs to the rounding alone.
        const float in[5] = {gm.values[1], gm.values[0], field.values[4], field.values[6], field.values[3]};
        Outcome model = model_outcome(5, [&](std::array<float, 8>& out) {
            out = {model_thousandths(in[0]),
                   model_thousandths(in[1]),
                   model_thousandths(in[2]),
                   model_thousandths(in[3]),
                   model_gyrofrequency(in[4]),
                   0.0f,
                   0.0f,
                   0.0f};
        });
        Outcome reference = reference_outcome([&] {
            return std::vector<float>{ref::round_thousandths(in[0]), ref::round_thousandths(in[1]),
                                      ref::round_thousandths(in[2]), ref::round_thousandths(in[3]),
                                      ref::gyrofrequency(in[4])};
        });
        comparison.check([&] { return station_text(s); }, model, reference);
    }
    EXPECT_EQ(comparison.total(), 0) << comparison.summary();
}

TEST_F(ModelMatchesReference, DialogueRoundingsAtHalves) {
    // Values whose scaled product lies at or next to a half, and around zero.
    Comparison comparison({"thousandths", "fh"});
    std::vector<float> values;
    // Most values put a scaled product at or near a half: 48.2245 * 1000 = 48224.5, (1 / 5680) *
    // 2840 = 0.5, and 0.17623239 * 2840 is just under 500.5. Each value goes through both
    // roundings, whichever one it was picked for.
    for (float v : {0.0625f, -0.0625f, 0.0005f, -0.0005f, 0.0004f, -0.0004f, 1.0f / 5680.0f, 0.352f, 48.2245f,
                    -48.2245f, 312.0835f, 0.17623239f, 90.0f, -90.0f, 359.9995f, 0.0f, -0.0f}) {
        // Two steps to each side catch the switch itself: 0.0625 gives 62.5 and rounds to 63,
        // while the Real just below it must give 62. Around zero the same steps are the smallest
        // subnormals of both signs.
        for (int k = -2; k <= 2; ++k) values.push_back(ulps_away(v, k));
    }
    for (float v : values) {
        Outcome model = model_outcome(2, [&](std::array<float, 8>& out) {
            out = {model_thousandths(v), model_gyrofrequency(v), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        });
        Outcome reference = reference_outcome([&] {
            return std::vector<float>{ref::round_thousandths(v), ref::gyrofrequency(v)};
        });
        comparison.check([&] { return "value " + show(v); }, model, reference);
    }
    EXPECT_EQ(comparison.total(), 0) << comparison.summary();
}

}  // namespace
