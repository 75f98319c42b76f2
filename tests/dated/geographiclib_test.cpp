// GeographicLib's MagneticModel beside the MPFR reference and the library,
// on the same models: data/IGRF14.shc and data/WMM2025.COF, written into
// GeographicLib's format by geographiclib_model.py when the tests are built
// (cmake/geographiclib.cmake). GeographicLib evaluates them in its own
// double arithmetic, with its own geodetic conversion, summation and
// interpolation in time, so it is a check by a second hand of both the
// reference and the library: its doubles lie within 1e-6 nT (1e-8 degrees
// for the angles) of the reference's nearest doubles, and so within the
// library's floats' half ulp of those floats plus as much.
//
// GeographicLib's conventions: Bx is east, By north and Bz up, heights are
// in metres, and MagneticModel::FieldComponents gives H, F, D and I.
#include "tests/dated/reference.hpp"

#include <GeographicLib/MagneticModel.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dated/model_data.hpp"
#include "magstation/models.hpp"

namespace {

using namespace magstation;

// The folder of the models in GeographicLib's format, "" where the build
// had no python3 to write them.
const char* const MODEL_DIR = MAGSTATION_GEOGRAPHICLIB_MODEL_DIR;

struct ModelCase {
    const char* name;
    int degree;
    double first_year, last_year;
};
const ModelCase MODELS[] = {
    {"igrf14", 13, 1900.0, 2030.0},
    {"wmm2025", 12, 2025.0, 2030.0},
};

// GeographicLib's model of a name, or nullptr with the test failed.
std::unique_ptr<const GeographicLib::MagneticModel> load(const char* name) {
    try {
        return std::make_unique<const GeographicLib::MagneticModel>(name, MODEL_DIR);
    } catch (const std::exception& e) {
        ADD_FAILURE() << name << " does not load from " << MODEL_DIR << ": " << e.what();
        return nullptr;
    }
}

#define SKIP_WITHOUT_MODELS()                                                                             \
    do {                                                                                                  \
        if (std::string(MODEL_DIR).empty())                                                               \
            GTEST_SKIP() << "no python3 at configure time to write the models in GeographicLib's format " \
                            "(tests/dated/geographiclib_model.py)";                                       \
    } while (false)

struct Point {
    double latitude, longitude, height_km, year;
};

// The points of a model: its edges (the poles, the ends of the longitudes,
// the heights and the dates, IGRF's epochs where its last interval begins
// and inside, and a date between two epochs), then random ones over all of
// them.
std::vector<Point> points(const ModelCase& model, std::size_t random_count) {
    const double first = model.first_year, last = model.last_year;
    const double middle = 0.5 * (first + last);
    std::vector<Point> list = {
        {90.0, 0.0, 0.0, middle},      {-90.0, 0.0, 0.0, middle},     {90.0, -135.0, 1000.0, last},
        {-90.0, 75.0, -1.0, first},    {0.0, -180.0, 0.0, first},     {0.0, 360.0, 0.0, last},
        {45.0, 180.0, -1.0, last},     {-45.0, 359.5, 1000.0, first}, {12.5, 77.25, 500.0, 2025.0},
        {-33.9, 18.4, 0.0, 2027.5},    {89.999, 10.0, 300.0, middle}, {-0.001, -0.001, 0.0, middle},
        {60.0, -150.0, 100.0, 1945.0}, {-70.0, 140.0, 20.0, 1902.5},
    };
    std::mt19937_64 draw(0x67656f6c6962ULL);
    auto uniform = [&draw](double low, double high) {
        return low + (high - low) * (static_cast<double>(draw() >> 11) * 0x1p-53);
    };
    for (std::size_t i = 0; i < random_count; ++i) {
        const double latitude = uniform(-90.0, 90.0);
        const double longitude = uniform(-180.0, 360.0);
        const double height_km = uniform(-1.0, 1000.0);
        list.push_back({latitude, longitude, height_km, uniform(first, last)});
    }
    // IGRF's epochs are outside WMM2025's range.
    std::erase_if(list, [&](const Point& p) { return p.year < first || p.year > last; });
    return list;
}

constexpr std::size_t RANDOM_POINTS = 3000;

// The values compared, in the reference's order.
constexpr std::size_t COMPARED = 7;  // x_north y_east z_down h f_total dec dip
const char* const NAMES[COMPARED] = {"x_north", "y_east", "z_down", "h", "f_total", "dec", "dip"};
constexpr double NT_TOLERANCE = 1e-6;
constexpr double DEGREE_TOLERANCE = 1e-8;
constexpr double tolerance(std::size_t k) { return k < 5 ? NT_TOLERANCE : DEGREE_TOLERANCE; }

// GeographicLib's values at a point, in the reference's order.
std::array<double, COMPARED> geographiclib_values(const GeographicLib::MagneticModel& model, const Point& p) {
    double bx, by, bz, h, f, d, i;
    model(p.year, p.latitude, p.longitude, p.height_km * 1000.0, bx, by, bz);
    GeographicLib::MagneticModel::FieldComponents(bx, by, bz, h, f, d, i);
    return {by, bx, -bz, h, f, d, i};
}

// a - b; for the declination the difference of the two directions, in
// -180 ... 180, so that 180 and -180 are the same.
double difference(std::size_t k, double a, double b) { return k == 5 ? std::remainder(a - b, 360.0) : a - b; }

// The largest differences seen, where, and the largest share of its bound
// that a difference took.
struct Largest {
    std::array<double, COMPARED> difference{}, share{};
    std::array<Point, COMPARED> where{};

    void see(std::size_t k, double d, const Point& p, double bound) {
        if (std::fabs(d) > std::fabs(difference[k])) {
            difference[k] = d;
            where[k] = p;
        }
        share[k] = std::fmax(share[k], std::fabs(d) / bound);
    }
    void print(const char* label, std::size_t count) const {
        std::printf("%s, %zu points, largest differences (and share of the bound):\n", label, count);
        for (std::size_t k = 0; k < COMPARED; ++k) {
            const Point& p = where[k];
            std::printf("  %-8s %10.3e %s (%.3f) at (%.9g, %.9g, %.9g km, %.9g)\n", NAMES[k], difference[k],
                        k < 5 ? "nT " : "deg", share[k], p.latitude, p.longitude, p.height_km, p.year);
        }
    }
};

std::string show(const Point& p) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g km, %.17g)", p.latitude, p.longitude, p.height_km, p.year);
    return text;
}

// Half the gap from a float to the next one away from zero: how far the
// float nearest a real number may lie from it (a little more where the float
// is a power of two and the real number below it).
double half_ulp(float value) {
    const float magnitude = std::fabs(value);
    return 0.5 * (static_cast<double>(std::nextafter(magnitude, std::numeric_limits<float>::infinity())) -
                  static_cast<double>(magnitude));
}

class GeographicLibModel : public testing::TestWithParam<ModelCase> {};

// The written files load in GeographicLib with the model's degree (and full
// order), its range of dates and heights that cover -1 ... 1000 km, and
// agree with the model the library reads from the same file.
TEST_P(GeographicLibModel, ReloadsWithTheModelsDegreeAndDates) {
    SKIP_WITHOUT_MODELS();
    const ModelCase& c = GetParam();
    const auto model = load(c.name);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->MagneticModelName(), c.name);
    EXPECT_EQ(model->Degree(), c.degree);
    EXPECT_EQ(model->Order(), c.degree);
    EXPECT_EQ(model->MinTime(), c.first_year);
    EXPECT_EQ(model->MaxTime(), c.last_year);
    EXPECT_LE(model->MinHeight(), -1000.0);
    EXPECT_GE(model->MaxHeight(), 1000000.0);
    EXPECT_EQ(model->EquatorialRadius(), 6378137.0);
    EXPECT_EQ(model->Flattening(), 1 / 298.257223563);

    const detail::ModelData* data = detail::builtin_model(c.name);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->degree, c.degree);
    EXPECT_EQ(data->first_year, c.first_year);
    EXPECT_EQ(data->last_year, c.last_year);
}

// GeographicLib's doubles against the reference's nearest doubles: within
// 1e-6 nT for the components and intensities, 1e-8 degrees for the angles.
TEST_P(GeographicLibModel, AgreesWithTheReferencesNearestDoubles) {
    SKIP_WITHOUT_MODELS();
    const ModelCase& c = GetParam();
    const auto model = load(c.name);
    ASSERT_TRUE(model);
    const detail::ModelData* data = detail::builtin_model(c.name);
    ASSERT_NE(data, nullptr);

    const std::vector<Point> list = points(c, RANDOM_POINTS);
    Largest largest;
    int reported = 0;
    for (const Point& p : list) {
        const std::array<double, COMPARED> ours = geographiclib_values(*model, p);
        const test::ReferenceValues reference =
            test::reference_values(*data, p.latitude, p.longitude, p.height_km, p.year);
        for (std::size_t k = 0; k < COMPARED; ++k) {
            const double d = difference(k, ours[k], reference.nearest[k]);
            largest.see(k, d, p, tolerance(k));
            if (!(std::fabs(d) <= tolerance(k)) && reported++ < 20) {
                ADD_FAILURE() << c.name << " " << NAMES[k] << " at " << show(p) << ": GeographicLib "
                              << testing::PrintToString(ours[k]) << ", reference "
                              << testing::PrintToString(reference.nearest[k]) << ", difference " << d;
            }
        }
    }
    largest.print((std::string(c.name) + ": GeographicLib - reference").c_str(), list.size());
}

// GeographicLib's doubles against the library's floats: within the float's
// half ulp (the float is the one nearest the exact value) plus the
// tolerance above.
TEST_P(GeographicLibModel, AgreesWithTheLibrarysFloats) {
    SKIP_WITHOUT_MODELS();
    const ModelCase& c = GetParam();
    const auto model = load(c.name);
    ASSERT_TRUE(model);
    const OpenedModel opened = field_model(c.name);
    ASSERT_TRUE(opened) << opened.error;
    const FieldModel& library = *opened.model;

    const std::vector<Point> list = points(c, RANDOM_POINTS);
    Largest largest;
    int reported = 0;
    for (const Point& p : list) {
        const std::array<double, COMPARED> ours = geographiclib_values(*model, p);
        const Result<FieldValues> result = library.compute(p.latitude, p.longitude, p.height_km, p.year);
        ASSERT_TRUE(result.ok()) << c.name << " at " << show(p) << ": " << result.fault().code();
        const FieldValues& v = result.value();
        const std::array<float, COMPARED> floats = {v.x_north.stored(), v.y_east.stored(),  v.z_down.stored(),
                                                    v.h.stored(),       v.f_total.stored(), v.dec.stored(),
                                                    v.dip.stored()};
        for (std::size_t k = 0; k < COMPARED; ++k) {
            const double d = difference(k, ours[k], static_cast<double>(floats[k]));
            const double bound = half_ulp(floats[k]) + tolerance(k);
            largest.see(k, d, p, bound);
            if (!(std::fabs(d) <= bound) && reported++ < 20) {
                ADD_FAILURE() << c.name << " " << NAMES[k] << " at " << show(p) << ": GeographicLib "
                              << testing::PrintToString(ours[k]) << ", library " << testing::PrintToString(floats[k])
                              << ", difference " << d << ", half ulp " << half_ulp(floats[k]);
            }
        }
    }
    largest.print((std::string(c.name) + ": GeographicLib - library's floats").c_str(), list.size());
}

INSTANTIATE_TEST_SUITE_P(Models, GeographicLibModel, testing::ValuesIn(MODELS),
                         [](const testing::TestParamInfo<ModelCase>& param) { return std::string(param.param.name); });

}  // namespace
