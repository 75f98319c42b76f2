// The field model and the dipole conversion against known values.
#include "model/model.hpp"
#include "numeric/computation.hpp"

#include "magstation/station.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace magstation {
namespace {

Real R(float v) { return Real(v); }
// The float widens to double exactly, so EXPECT_EQ on D() compares the stored value itself, with 0
// and -0 counted as equal.
double D(Real r) { return static_cast<double>(r.stored()); }

struct Geomagnetic {
    Real gm_lat, gm_long;
};

Geomagnetic to_geomagnetic(float lat, float lon) {
    Real gm_lat, gm_long;
    geographic_to_geomagnetic(R(lat), R(lon), gm_lat, gm_long);
    return {gm_lat, gm_long};
}

struct Field {
    Real x_north, y_east, z_down, f_total, dip, dec, modip;
};

Field field(float lat, float lon) {
    // The altitude is fixed here, so the expected field values in the tests below hold only for
    // 300.
    const Real latitude = R(lat), longitude = R(lon), altitude = R(300.0f);
    Field f;
    main_field(latitude, longitude, altitude, f.x_north, f.y_east, f.z_down, f.f_total, f.dip, f.dec, f.modip);
    return f;
}

TEST(FieldCoefficients, BlocksByDegree) {
    EXPECT_EQ(FIELD_COEFF_COUNT, 144);
    EXPECT_EQ(D(field_coeffs[0]), 0.0);  // block 0 is entry 1 alone, and it is zero
    // First and last entries of a few blocks, as the table holds them.
    EXPECT_EQ(field_coeffs[1].stored(), 0.1506723f);     // entry 2, degree 1
    EXPECT_EQ(field_coeffs[120].stored(), 37.346634f);   // entry 121, last of degree 10
    // Degree n fills 2n+1 entries starting at entry n*n+1, which sits at index n*n. Degree 11
    // therefore starts at entry 122, index 121, and its 23 entries end at entry 144.
    EXPECT_EQ(field_coeffs[121].stored(), -0.5257398f);  // entry 122, first of degree 11
    EXPECT_EQ(field_coeffs[143].stored(), 1108.6394f);   // entry 144
}

TEST(ConvertGeomagnetic, KnownStations) {
    struct Case {
        float lat, lon;
        double gm_lat, gm_long;
    };
    // The last case is the antipode of the first: the latitude changes sign and the longitude
    // moves half a turn, 70.1672 + 180 = 250.1672.
    const Case cases[] = {
        {0, 0, 3.9135, 70.1672},
        {45, 90, 34.1934, 162.8312},
        {-30, 300, -18.7511, 8.9555},
        {0, 180, -3.9135, 250.1672},
    };
    for (const Case& c : cases) {
        const Geomagnetic g = to_geomagnetic(c.lat, c.lon);
        EXPECT_NEAR(D(g.gm_lat), c.gm_lat, 0.001) << c.lat << ", " << c.lon;
        EXPECT_NEAR(D(g.gm_long), c.gm_long, 0.001) << c.lat << ", " << c.lon;
    }
}

TEST(ConvertGeomagnetic, GeographicPolesGiveThePoleColatitude) {
    for (float lon : {0.0f, 45.0f, 123.0f, 290.2f, 359.0f}) {
        // At a geographic pole the cosine of the latitude is almost 0, so the longitude drops out
        // and 90 - 11.4 = 78.6 remains for whatever lon is passed.
        EXPECT_NEAR(D(to_geomagnetic(90, lon).gm_lat), 78.6, 0.001) << lon;
        EXPECT_NEAR(D(to_geomagnetic(-90, lon).gm_lat), -78.6, 0.001) << lon;
    }
}

TEST(ConvertGeomagnetic, AtTheDipolePoleTheLongitudeIsAnEdgeValue) {
    // The arcsine is +-pi/2 there and its cosine tiny and negative: the division
    // by it is large but finite, and the clamp makes the longitude 0, 180 or 360.
    const Geomagnetic g = to_geomagnetic(78.6f, 290.2f);
    // The arcsine is steep near 1: a sine one single-precision step lower would already give a
    // latitude about 0.02 degrees short of 90, outside this tolerance.
    EXPECT_NEAR(D(g.gm_lat), 90.0, 0.01);
    const double gm_long = D(g.gm_long);
    EXPECT_TRUE(gm_long == 0.0 || std::fabs(gm_long - 180.0) < 1e-4 || std::fabs(gm_long - 360.0) < 1e-4) << gm_long;
    EXPECT_TRUE(std::isfinite(gm_long));
}

TEST(ConvertGeomagnetic, RoundTripWithinTolerance) {
    for (int lat = -60; lat <= 60; lat += 5) {
        for (int lon = 0; lon < 360; lon += 10) {
            const Geomagnetic g = to_geomagnetic(static_cast<float>(lat), static_cast<float>(lon));
            Real gm_long = g.gm_long, gm_lat = g.gm_lat, back_lon, back_lat;
            geomagnetic_to_geographic(gm_lat, gm_long, back_lat, back_lon);
            EXPECT_NEAR(D(back_lat), lat, 0.0001) << lat << ", " << lon;
            double dlon = std::fabs(D(back_lon) - lon);
            // The difference is taken the shorter way round, so 359.98 for an input of 0 counts as
            // 0.02. The bound is wider than for latitude because an arccosine near 0 or 180
            // degrees turns one single-precision step of its argument into about 0.02 degrees.
            dlon = std::fmin(dlon, 360.0 - dlon);  // 0 may come back as 360
            EXPECT_LT(dlon, 0.1) << lat << ", " << lon;
            // The inputs of the reverse direction are left as they were.
            EXPECT_EQ(std::memcmp(&gm_lat, &g.gm_lat, sizeof gm_lat), 0);
            // Comparing bytes instead of values would also catch a change from 0 to -0.
            EXPECT_EQ(std::memcmp(&gm_long, &g.gm_long, sizeof gm_long), 0);
        }
    }
}

TEST(ConvertGeomagnetic, LeavesTheOtherPairUntouched) {
    Real latitude = R(40), longitude = R(250), gm_lat, gm_long;
    geographic_to_geomagnetic(latitude, longitude, gm_lat, gm_long);
    EXPECT_EQ(D(latitude), 40.0);
    EXPECT_EQ(D(longitude), 250.0);
}

TEST(MainField, KnownStations) {
    struct Case {
        float lat, lon;
        double x, y, z, f, dip, dec, modip;
    };
    // The columns depend on each other, which helps when replacing a row. In the first, f is the
    // root of the summed squares of x, y and z, and dec is the arcsine of y / sqrt(x*x + y*y),
    // -0.043076 / 0.243092, or -10.2066 degrees.
    const Case cases[] = {
        {0, 0, 0.239245, -0.043076, -0.101688, 0.263504, -22.7001, -10.2066, -21.6130},
        {45, 90, 0.217753, 0.006853, 0.436701, 0.488028, 63.4863, 1.8027, 52.8051},
        {-30, 300, 0.195255, -0.008926, -0.095280, 0.217445, -25.9877, -2.6173, -25.9843},
    };
    for (const Case& c : cases) {
        const Field f = field(c.lat, c.lon);
        EXPECT_NEAR(D(f.x_north), c.x, 2e-6);
        EXPECT_NEAR(D(f.y_east), c.y, 2e-6);
        EXPECT_NEAR(D(f.z_down), c.z, 2e-6);
        EXPECT_NEAR(D(f.f_total), c.f, 2e-6);
        EXPECT_NEAR(D(f.dip), c.dip, 0.001);
        EXPECT_NEAR(D(f.dec), c.dec, 0.001);
        EXPECT_NEAR(D(f.modip), c.modip, 0.001);
    }
}

TEST(MainField, PolesAndBeyond) {
    const Field north = field(90, 0);
    EXPECT_NEAR(D(north.f_total), 0.500557, 2e-6);
    EXPECT_NEAR(D(north.dip), 87.612, 0.002);
    EXPECT_EQ(D(north.modip), 90.0);  // the modified-dip ratio rounds to exactly 1
    for (float lon : {37.0f, 180.0f, 301.5f}) {
        const Field other = field(90, lon);
        EXPECT_EQ(D(other.z_down), D(north.z_down)) << lon;
        EXPECT_EQ(D(other.f_total), D(north.f_total)) << lon;
        EXPECT_EQ(D(other.dip), D(north.dip)) << lon;
    }
    const Field south = field(-90, 0);
    EXPECT_NEAR(D(south.f_total), 0.503586, 2e-6);
    EXPECT_NEAR(D(south.dip), -74.579, 0.002);
    EXPECT_EQ(D(south.modip), -90.0);

    // Past the pole the cosine of the latitude is negative, about -0.1736 at 100 degrees. The
    // modified-dip ratio is then 1.4836 / sqrt(2.2009 - 0.1736), about 1.042, which has no arcsine
    // until it is cut to 1.
    const Field beyond = field(100, 0);
    EXPECT_NEAR(D(beyond.dip), 85.001, 0.002);
    EXPECT_EQ(D(beyond.modip), 90.0);  // clamped
}

TEST(MainField, DeclinationStaysWithinQuarterTurn) {
    for (int lat = -90; lat <= 90; lat += 15) {
        for (int lon = 0; lon < 360; lon += 30) {
            const double dec = D(field(static_cast<float>(lat), static_cast<float>(lon)).dec);
            // An arcsine yields the declination, so a horizontal field pointing south of east or
            // west is folded back into this range.
            EXPECT_LE(std::fabs(dec), 90.0) << lat << ", " << lon;
        }
    }
}

TEST(Station, WorkedExampleAfterRounding) {
    const StationResult r = compute_station(R(40), R(250));
    ASSERT_TRUE(r.ok);
    const StationValues& v = r.values;
    EXPECT_EQ(v.gm_lat.stored(), 48.224f);
    EXPECT_EQ(v.gm_long.stored(), 312.083f);
    EXPECT_EQ(v.modip.stored(), 52.958f);
    EXPECT_EQ(v.dip.stored(), 66.446f);
    EXPECT_NEAR(D(v.f_total), 0.47614, 1e-5);
    EXPECT_EQ(v.fh.stored(), 1.352f);
    // The unrounded values are the model's own.
    const Geomagnetic g = to_geomagnetic(40, 250);
    const Field f = field(40, 250);
    EXPECT_EQ(v.gm_lat_raw.stored(), g.gm_lat.stored());
    EXPECT_EQ(v.gm_long_raw.stored(), g.gm_long.stored());
    EXPECT_EQ(v.modip_raw.stored(), f.modip.stored());
    EXPECT_EQ(v.dip_raw.stored(), f.dip.stored());
    EXPECT_EQ(v.dec.stored(), f.dec.stored());
    EXPECT_EQ(v.x_north.stored(), f.x_north.stored());
}

// Extreme stations: the fault of the function that failed.
TEST(Station, ExtremeLatitudesGiveTheFunctionsFault) {
    struct Case {
        float lat;
        const char* code;
        const char* text;
    };
    // At 180 degrees the cosine is -1 and outweighs the squared dip under the modified-dip root,
    // hence the sqrt error. 1.3e11 degrees is about 2.27e9 radians, past the 2^31 limit of the
    // trigonometric functions.
    const Case cases[] = {
        {180.0f, "M6201", "sqrt: DOMAIN error"},
        {-180.0f, "M6201", "sqrt: DOMAIN error"},
        {1.3e11f, "M6205", "cos: TLOSS error"},
    };
    for (const Case& c : cases) {
        const StationResult r = compute_station(R(c.lat), R(0));
        EXPECT_FALSE(r.ok) << c.lat;
        EXPECT_FALSE(r.faulted_forming_fh) << c.lat;
        EXPECT_EQ(r.fault.code(), c.code) << c.lat;
        EXPECT_EQ(r.fault.text(), c.text) << c.lat;
    }
}

TEST(Station, SmallestTotalLossLatitude) {
    // 123041751040 degrees is the first latitude whose radians reach 2^31.
    const Result<GeomagneticPosition> at = magstation::to_geomagnetic(R(123041751040.0f), R(0));
    ASSERT_FALSE(at.ok());
    EXPECT_EQ(at.fault(), Fault::math_function(Builtin::Cos, FunctionStatus::TotalLoss));
    // Floats of this size are 8192 degrees apart, about 143 radians, so the next one down falls
    // clearly below the limit.
    EXPECT_TRUE(magstation::to_geomagnetic(R(std::nextafter(123041751040.0f, 0.0f)), R(0)).ok());
}

}  // namespace
}  // namespace magstation
