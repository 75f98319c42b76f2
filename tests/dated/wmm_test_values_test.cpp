// WMM2025's published test values: the 100 points that NOAA NCEI and BGS
// give with the model, X Y Z H F in nT to six decimals, and the inclination
// and declination in degrees to two. The reference's nearest doubles come
// within 2e-3 nT and 0.006 degrees of them, and so do the library's floats,
// allowing each float its own rounding (half an ulp: up to 0.002 nT above
// 32768 nT).
#include "tests/dated/reference.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dated/model_data.hpp"
#include "magstation/models.hpp"

namespace {

struct TestValue {
    double year, height_km, latitude, longitude;
    // X Y Z H F (nT), dip (inclination) and dec (declination) in degrees, as the file orders them.
    std::array<double, 7> published;
};

// The values' indices among the reference's quantities, and their tolerances.
constexpr std::array<std::size_t, 7> QUANTITY = {0, 1, 2, 3, 4, 6, 5};
constexpr std::array<double, 7> TOLERANCE = {2e-3, 2e-3, 2e-3, 2e-3, 2e-3, 0.006, 0.006};

std::vector<TestValue> test_values() {
    const std::string path = MAGSTATION_SOURCE_DIR "/data/WMM2025-test-values.csv";
    std::ifstream in(path);
    std::vector<TestValue> values;
    std::string line;
    std::getline(in, line);  // decimal_year,height_km,lat,lon,x_nT,y_nT,z_nT,h_nT,f_nT,incl_deg,decl_deg
    while (std::getline(in, line)) {
        TestValue v{};
        auto& p = v.published;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v.year, &v.height_km, &v.latitude,
                        &v.longitude, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]) != 11) {
            ADD_FAILURE() << path << ": not a test value: " << line;
            continue;
        }
        values.push_back(v);
    }
    EXPECT_EQ(values.size(), 100u) << path;
    return values;
}

std::string where(const TestValue& v, std::size_t i) {
    char text[200];
    std::snprintf(text, sizeof text, "%s at %g %g, %g km, %g", magstation::test::QUANTITY_NAMES[QUANTITY[i]],
                  v.latitude, v.longitude, v.height_km, v.year);
    return text;
}

TEST(WmmTestValues, TheReferenceComesWithinTheirPrecision) {
    const magstation::detail::ModelData* wmm = magstation::detail::builtin_model("wmm2025");
    ASSERT_NE(wmm, nullptr);
    magstation::test::Reference reference(*wmm);
    for (const TestValue& v : test_values()) {
        const auto r = reference.values(v.latitude, v.longitude, v.height_km, v.year);
        for (std::size_t i = 0; i < QUANTITY.size(); ++i) {
            EXPECT_NEAR(r.nearest[QUANTITY[i]], v.published[i], TOLERANCE[i]) << where(v, i);
        }
    }
}

TEST(WmmTestValues, TheLibraryComesWithinTheirPrecisionAndItsRounding) {
    const magstation::OpenedModel opened = magstation::field_model("wmm2025");
    ASSERT_TRUE(opened) << opened.error;
    for (const TestValue& v : test_values()) {
        const auto result = opened.model->compute(v.latitude, v.longitude, v.height_km, v.year);
        ASSERT_TRUE(result) << result.fault().code();
        const auto values = magstation::test::as_array(*result);
        for (std::size_t i = 0; i < QUANTITY.size(); ++i) {
            const float f = values[QUANTITY[i]];
            const double half_ulp = (static_cast<double>(std::nextafter(f, INFINITY)) - static_cast<double>(f)) / 2;
            EXPECT_NEAR(f, v.published[i], TOLERANCE[i] + half_ulp) << where(v, i);
        }
    }
}

}  // namespace
