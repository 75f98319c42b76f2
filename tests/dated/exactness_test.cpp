// The dated models' values against the MPFR reference, bit for bit: random
// points of the three kinds of model (igrf14 from its .shc, wmm2025 from its
// .COF, and IGRF-14 rewritten as a .COF file that the test writes and the
// library reads), the stress set, and the reference's own checks.
//
// The random points: MAGSTATION_EXACTNESS_POINTS of them in all (10^6 when
// it is unset), split over the 15 shards Shards/RandomPoints.*/0 ... /14,
// which CTest runs as tests of their own (in parallel with -j). A point
// takes some 110 us (the reference 108, the library's two calls 3), so a
// shard 7 s; under qemu-user 1.3 ms, a shard 90 s (MAGSTATION_EMULATED
// changes nothing: each build's run is 10^6 points). The long run, 10^8
// points, takes some 3 hours of one processor, 13 minutes on 15; CTest's
// timeout (600 s a test) is too short for its shards, so run them straight,
// all at once:
//
//   seq 0 14 | MAGSTATION_EXACTNESS_POINTS=100000000 xargs -P 15 -I{} build/release/tests/dated/dated_tests
//       --gtest_filter=Shards/RandomPoints.*/{}
//
// (one command line).
#include "tests/dated/plain_double.hpp"
#include "tests/dated/reference.hpp"
#include "tests/dated/stress/stress_set.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "magstation/models.hpp"

namespace {

using magstation::FieldModel;
using magstation::FieldValues;
using magstation::Result;
using magstation::detail::ModelData;
using magstation::test::as_array;
using magstation::test::QUANTITIES;
using magstation::test::QUANTITY_NAMES;
using magstation::test::Reference;
using magstation::test::ReferenceValues;

constexpr int SHARDS = 15;
constexpr std::size_t DEFAULT_POINTS = 1000000;
const std::array<std::string_view, 3> MODELS = {"igrf14", "wmm2025", magstation::test::THIRD_MODEL};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::size_t total_points() {
    const char* text = std::getenv("MAGSTATION_EXACTNESS_POINTS");
    if (text == nullptr || *text == '\0') return DEFAULT_POINTS;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*end != '\0') throw std::invalid_argument("MAGSTATION_EXACTNESS_POINTS is not a count of points");
    return static_cast<std::size_t>(n);
}

// The third model's file, written once in this process's own temporary
// place, and removed at exit.
class ThirdModelFile {
public:
    ThirdModelFile()
        : path_(::testing::TempDir() + "magstation-" + std::to_string(::getpid()) + "-" +
                std::string(magstation::test::THIRD_MODEL)) {
        const ModelData* igrf14 = magstation::detail::builtin_model("igrf14");
        if (igrf14 == nullptr) throw std::runtime_error("no built-in igrf14");
        std::ofstream out(path_);
        out << magstation::test::third_model_text(*igrf14);
        if (!out) throw std::runtime_error(path_ + ": cannot be written");
    }
    ~ThirdModelFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The library's model of a name of MODELS.
const FieldModel& library_model(std::string_view name) {
    static const ThirdModelFile third;
    static std::map<std::string, FieldModel, std::less<>> opened;
    auto found = opened.find(name);
    if (found != opened.end()) return found->second;
    const std::string path = name == magstation::test::THIRD_MODEL ? third.path() : std::string(name);
    magstation::OpenedModel model = magstation::field_model(path);
    if (!model) throw std::runtime_error("field_model(" + path + "): " + model.error);
    return opened.emplace(std::string(name), *model.model).first->second;
}

struct Point {
    double latitude, longitude, height_km, year;
};

// A point of the model's dates: uniform latitudes, longitudes, heights and
// dates, with the exact poles, equator, ends of the longitudes and of the
// dates among them now and then.
Point random_point(std::mt19937_64& random, double first_year, double last_year) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> hundred(0, 99);
    Point p{};
    switch (hundred(random)) {
        case 0: p.latitude = 90.0; break;
        case 1: p.latitude = -90.0; break;
        case 2: p.latitude = 0.0; break;
        default: p.latitude = -90.0 + 180.0 * unit(random);
    }
    switch (hundred(random)) {
        case 0: p.longitude = -180.0; break;
        case 1: p.longitude = 360.0; break;
        case 2: p.longitude = 0.0; break;
        default: p.longitude = -180.0 + 540.0 * unit(random);
    }
    p.height_km = hundred(random) == 0 ? 0.0 : -1.0 + 1001.0 * unit(random);
    switch (hundred(random)) {
        case 0: p.year = first_year; break;
        case 1: p.year = last_year; break;
        default: p.year = first_year + (last_year - first_year) * unit(random);
    }
    return p;
}

std::string describe(std::string_view model, const Point& p) {
    char text[300];
    std::snprintf(text, sizeof text, "%s at latitude %a, longitude %a, height_km %a, year %a",
                  std::string(model).c_str(), p.latitude, p.longitude, p.height_km, p.year);
    return text;
}

// The quantities in which the library's values differ from the reference's
// roundings, described, or "" when none does.
std::string differences(const std::array<float, QUANTITIES>& library, const ReferenceValues& reference) {
    std::string out;
    for (std::size_t q = 0; q < library.size(); ++q) {
        if (bits(library[q]) == bits(reference.rounded[q])) continue;
        char text[300];
        std::snprintf(text, sizeof text, "\n  %s: library %a [%08x], reference %a [%08x] (distance %.3g)",
                      QUANTITY_NAMES[q], static_cast<double>(library[q]), bits(library[q]),
                      static_cast<double>(reference.rounded[q]), bits(reference.rounded[q]), reference.distance[q]);
        out += text;
    }
    return out;
}

// Counts the points at which a call's values differ from the reference,
// reporting the first few.
class Mismatches {
public:
    void check(std::string_view call, std::string_view model, const Point& p, const Result<FieldValues>& result,
               const ReferenceValues& reference) {
        std::string what;
        if (!result) {
            what = "\n  refused: " + std::string(result.fault().code()) + " " + std::string(result.fault().text());
        } else {
            what = differences(as_array(*result), reference);
        }
        if (what.empty()) return;
        if (++count_ <= 10) ADD_FAILURE() << call << ": " << describe(model, p) << what;
    }
    int count() const { return count_; }

private:
    int count_ = 0;
};

// ---------------------------------------------------------------------------
// Random points.

class RandomPoints : public ::testing::TestWithParam<int> {};

TEST_P(RandomPoints, TheLibraryEqualsTheReferenceBitForBit) {
    const int shard = GetParam();
    const std::size_t total = total_points();
    const std::size_t in_shard = total / SHARDS + (static_cast<std::size_t>(shard) < total % SHARDS ? 1 : 0);
    // The batch call on the library's threads in even shards, on the calling thread in odd ones.
    const unsigned threads = shard % 2 == 0 ? 0 : 1;
    constexpr std::size_t BATCH = 512;
    Mismatches mismatches;
    double reference_seconds = 0;
    std::size_t done = 0;
    for (std::size_t i = 0; i < MODELS.size(); ++i) {
        const std::string_view name = MODELS[i];
        const FieldModel& model = library_model(name);
        Reference reference(magstation::test::stress_model(name));
        std::mt19937_64 random(1000003u * static_cast<unsigned>(shard) + static_cast<unsigned>(i));
        std::size_t count = in_shard / MODELS.size() + (i < in_shard % MODELS.size() ? 1 : 0);
        std::vector<double> latitude, longitude, height, year;
        std::vector<Result<FieldValues>> batch;
        while (count > 0) {
            const std::size_t n = std::min(count, BATCH);
            count -= n;
            latitude.resize(n);
            longitude.resize(n);
            height.resize(n);
            year.resize(n);
            batch.assign(n, Result<FieldValues>(FieldValues{}));
            for (std::size_t k = 0; k < n; ++k) {
                const Point p = random_point(random, model.first_year(), model.last_year());
                latitude[k] = p.latitude;
                longitude[k] = p.longitude;
                height[k] = p.height_km;
                year[k] = p.year;
            }
            EXPECT_EQ(model.compute(latitude, longitude, height, year, batch, threads), 0u);
            for (std::size_t k = 0; k < n; ++k) {
                const Point p{latitude[k], longitude[k], height[k], year[k]};
                const auto start = std::chrono::steady_clock::now();
                const ReferenceValues exact = reference.values(p.latitude, p.longitude, p.height_km, p.year);
                reference_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                mismatches.check("compute", name, p, model.compute(p.latitude, p.longitude, p.height_km, p.year),
                                 exact);
                mismatches.check("batch compute", name, p, batch[k], exact);
            }
            done += n;
        }
    }
    EXPECT_EQ(mismatches.count(), 0) << "points and calls that differ from the reference, of " << done;
    std::printf("shard %d: %zu points, the reference %.1f us a point\n", shard, done,
                done == 0 ? 0.0 : 1e6 * reference_seconds / static_cast<double>(done));
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomPoints, ::testing::Range(0, SHARDS));

// ---------------------------------------------------------------------------
// The stress set.

const std::vector<magstation::test::StressPoint>& stress_set() {
    static const auto points =
        magstation::test::read_stress_set(MAGSTATION_SOURCE_DIR "/tests/dated/stress/stress_set.csv");
    return points;
}

TEST(StressSet, EveryPointIsWithinItsDistanceOfAMidpointAndEveryValueOfEveryModelHasSome) {
    std::map<std::pair<std::string, int>, int> covered;
    double largest = 0;
    for (const auto& s : stress_set()) {
        const auto q = static_cast<std::size_t>(s.quantity);
        const ReferenceValues r = magstation::test::reference_values(magstation::test::stress_model(s.model),
                                                                     s.latitude, s.longitude, s.height_km, s.year);
        const Point p{s.latitude, s.longitude, s.height_km, s.year};
        EXPECT_LT(r.distance[q], 1e-14) << describe(s.model, p) << " " << QUANTITY_NAMES[q];
        EXPECT_NEAR(r.distance[q], s.distance, 1e-9 * s.distance) << describe(s.model, p) << " " << QUANTITY_NAMES[q];
        largest = std::max(largest, r.distance[q]);
        ++covered[{s.model, s.quantity}];
    }
    for (std::string_view model : MODELS) {
        for (int q = 0; q < QUANTITIES; ++q) {
            EXPECT_GE((covered[{std::string(model), q}]), 5)
                << model << " " << QUANTITY_NAMES[static_cast<std::size_t>(q)];
        }
    }
    std::printf("%zu stress points, the largest distance %.3g\n", stress_set().size(), largest);
}

TEST(StressSet, TheLibraryEqualsTheReferenceAtEveryPoint) {
    Mismatches mismatches;
    for (std::string_view name : MODELS) {
        const FieldModel& model = library_model(name);
        std::vector<double> latitude, longitude, height, year;
        std::vector<ReferenceValues> exact;
        for (const auto& s : stress_set()) {
            if (s.model != name) continue;
            latitude.push_back(s.latitude);
            longitude.push_back(s.longitude);
            height.push_back(s.height_km);
            year.push_back(s.year);
            exact.push_back(magstation::test::reference_values(magstation::test::stress_model(name), s.latitude,
                                                               s.longitude, s.height_km, s.year));
        }
        std::vector<Result<FieldValues>> batch(latitude.size(), Result<FieldValues>(FieldValues{}));
        EXPECT_EQ(model.compute(latitude, longitude, height, year, batch), 0u);
        for (std::size_t k = 0; k < latitude.size(); ++k) {
            const Point p{latitude[k], longitude[k], height[k], year[k]};
            mismatches.check("compute", name, p, model.compute(p.latitude, p.longitude, p.height_km, p.year), exact[k]);
            mismatches.check("batch compute", name, p, batch[k], exact[k]);
        }
    }
    EXPECT_EQ(mismatches.count(), 0);
}

TEST(StressSet, APlainDoubleEvaluationGetsManyWrong) {
    std::size_t wrong = 0;
    std::map<std::string, magstation::test::PlainDouble> plain;
    for (const auto& s : stress_set()) {
        const auto q = static_cast<std::size_t>(s.quantity);
        const ModelData& data = magstation::test::stress_model(s.model);
        auto it = plain.try_emplace(s.model, data).first;
        const ReferenceValues r =
            magstation::test::reference_values(data, s.latitude, s.longitude, s.height_km, s.year);
        if (bits(it->second.rounded(s.latitude, s.longitude, s.height_km, s.year)[q]) != bits(r.rounded[q])) ++wrong;
    }
    const std::size_t all = stress_set().size();
    std::printf("the plain double evaluation rounds %zu of %zu stress points wrong\n", wrong, all);
    EXPECT_GE(10 * wrong, all) << wrong << " of " << all;
}

// ---------------------------------------------------------------------------
// The plain double evaluation itself: right to double precision, so that
// what it gets wrong at the stress points is their nearness to a midpoint.

TEST(PlainDouble, AgreesWithTheReferenceToSomeUlpsOfADouble) {
    // The largest differences allowed: nT, degrees and MHz.
    constexpr std::array<double, QUANTITIES> TOLERANCE = {1e-9,  1e-9,  1e-9,  1e-9,  1e-9, 1e-10,
                                                          1e-11, 1e-11, 1e-13, 1e-11, 1e-10};
    for (std::string_view name : MODELS) {
        const ModelData& data = magstation::test::stress_model(name);
        const magstation::test::PlainDouble plain(data);
        Reference reference(data);
        std::mt19937_64 random(7);
        std::size_t same = 0, all = 0;
        for (int i = 0; i < 2000; ++i) {
            const Point p = random_point(random, data.first_year, data.last_year);
            const auto v = plain.values(p.latitude, p.longitude, p.height_km, p.year);
            const auto f = plain.rounded(p.latitude, p.longitude, p.height_km, p.year);
            const ReferenceValues r = reference.values(p.latitude, p.longitude, p.height_km, p.year);
            for (std::size_t q = 0; q < v.size(); ++q) {
                EXPECT_NEAR(v[q], r.nearest[q], TOLERANCE[q]) << describe(name, p) << " " << QUANTITY_NAMES[q];
                same += bits(f[q]) == bits(r.rounded[q]);
                ++all;
            }
        }
        EXPECT_GE(same, all - all / 1000) << name;
    }
}

// ---------------------------------------------------------------------------
// The reference itself.

TEST(Reference, ItsErrorBoundsHoldAgainstFourTimesThePrecision) {
    for (std::string_view name : MODELS) {
        const ModelData& data = magstation::test::stress_model(name);
        Reference reference(data);
        std::mt19937_64 random(11);
        double largest = 0;
        for (int i = 0; i < 200; ++i) {
            const Point p = random_point(random, data.first_year, data.last_year);
            for (long precision : {256L, 512L}) {
                const auto ratios = reference.bound_ratios(p.latitude, p.longitude, p.height_km, p.year, precision);
                for (std::size_t q = 0; q < ratios.size(); ++q) {
                    EXPECT_LT(ratios[q], 1.0)
                        << describe(name, p) << " " << QUANTITY_NAMES[q] << " at " << precision << " bits";
                    largest = std::max(largest, ratios[q]);
                }
            }
        }
        std::printf("%s: the largest error is %.3g of its bound\n", std::string(name).c_str(), largest);
    }
}

TEST(Reference, RaisedFromALowPrecisionItFindsTheSameValues) {
    // Started at 64 bits, where its bound (some 1e-13 relatively) decides no
    // double's rounding nor a stress point's float, the reference raises its
    // precision at every point, to the values it finds from 256 bits.
    for (std::string_view name : MODELS) {
        const ModelData& data = magstation::test::stress_model(name);
        Reference low(data, 64), usual(data);
        long points = 0;
        for (const auto& s : stress_set()) {
            if (s.model != name) continue;
            ++points;
            const ReferenceValues a = low.values(s.latitude, s.longitude, s.height_km, s.year);
            const ReferenceValues b = usual.values(s.latitude, s.longitude, s.height_km, s.year);
            const Point p{s.latitude, s.longitude, s.height_km, s.year};
            EXPECT_EQ(differences(a.rounded, b), "") << describe(name, p);
            EXPECT_EQ(a.nearest, b.nearest) << describe(name, p);
            const auto ratios = low.bound_ratios(s.latitude, s.longitude, s.height_km, s.year, 64);
            EXPECT_LT(*std::max_element(ratios.begin(), ratios.end()), 1.0) << describe(name, p);
        }
        EXPECT_EQ(low.raised_count(), points) << name;
        EXPECT_EQ(usual.raised_count(), 0) << name;
    }
}

TEST(Reference, ThePolesExactValuesAndLimitsAlongTheMeridian) {
    const ModelData& igrf14 = magstation::test::stress_model("igrf14");
    struct Case {
        double latitude, longitude;
        float modip, gm_long;
    };
    // clang-format off
    const Case cases[] = {
        { 90.0,    0.0,  90.0f, 180.0f},
        { 90.0,  -45.5,  90.0f, 180.0f},
        { 90.0,  360.0,  90.0f, 180.0f},
        {-90.0,    0.0, -90.0f,   0.0f},
        {-90.0,  137.25, -90.0f,  0.0f},
        {-90.0, -180.0, -90.0f,   0.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ReferenceValues at = magstation::test::reference_values(igrf14, c.latitude, c.longitude, 300.0, 2015.5);
        EXPECT_EQ(bits(at.rounded[7]), bits(c.modip)) << c.latitude << " " << c.longitude;
        EXPECT_EQ(bits(at.rounded[10]), bits(c.gm_long)) << c.latitude << " " << c.longitude;
        // x_north, y_east and dec are the limits along the meridian: a
        // micro-degree away they differ by some 1e-4 nT and 1e-6 degrees.
        const double near_pole = c.latitude > 0 ? 90.0 - 1e-6 : -90.0 + 1e-6;
        const ReferenceValues near = magstation::test::reference_values(igrf14, near_pole, c.longitude, 300.0, 2015.5);
        for (std::size_t q : {0u, 1u, 2u, 3u, 4u}) EXPECT_NEAR(at.nearest[q], near.nearest[q], 1e-2) << q;
        EXPECT_NEAR(at.nearest[5], near.nearest[5], 1e-5);
    }
    // Along another meridian, x_north and y_east are another limit: the
    // horizontal field turned by the change of longitude.
    const ReferenceValues a = magstation::test::reference_values(igrf14, 90.0, 0.0, 300.0, 2015.5);
    const ReferenceValues b = magstation::test::reference_values(igrf14, 90.0, 90.0, 300.0, 2015.5);
    EXPECT_NEAR(a.nearest[3], b.nearest[3], 1e-9);   // the same h
    EXPECT_NEAR(b.nearest[0], -a.nearest[1], 1e-9);  // north along 90 E is west along 0
    EXPECT_NEAR(b.nearest[1], a.nearest[0], 1e-9);
}

TEST(Reference, IgrfAsACofFileHasIgrfsExactValuesFrom2020To2025) {
    // g(2020) + (t - 2020) (g(2025) - g(2020)) / 5 is the .shc's interpolation exactly.
    const ModelData& shc = magstation::test::stress_model("igrf14");
    const ModelData& cof = magstation::test::stress_model(magstation::test::THIRD_MODEL);
    EXPECT_EQ(cof.first_year, 2020.0);
    EXPECT_EQ(cof.last_year, 2025.0);
    std::mt19937_64 random(13);
    for (int i = 0; i < 200; ++i) {
        const Point p = random_point(random, 2020.0, 2025.0);
        const ReferenceValues a = magstation::test::reference_values(shc, p.latitude, p.longitude, p.height_km, p.year);
        const ReferenceValues b = magstation::test::reference_values(cof, p.latitude, p.longitude, p.height_km, p.year);
        for (std::size_t q = 0; q < a.rounded.size(); ++q) {
            EXPECT_EQ(bits(a.rounded[q]), bits(b.rounded[q])) << describe("igrf14", p) << " " << QUANTITY_NAMES[q];
            EXPECT_EQ(a.nearest[q], b.nearest[q]) << describe("igrf14", p) << " " << QUANTITY_NAMES[q];
        }
    }
}

TEST(Reference, ExactZerosOfAFileWithoutHTermsAreThoseOfTheLibrary) {
    // Without h terms, y_east is exactly 0 on the meridian 0 (sin(m lambda)
    // = 0), so dec is exactly 0 or 180; and with h11 = 0 the meridian 0 is
    // the dipole's, so gm_long is exactly 0 or 180 too. Each 0 is +0.0.
    const std::string text =
        "    2020.0            NO-H         01/01/2020\n"
        "  1  0  -29404.8        0.0       5.7        0.0\n"
        "  1  1   -1450.9        0.0       7.4        0.0\n"
        "  2  0   -2499.6        0.0     -11.0        0.0\n"
        "  2  1    2982.0        0.0      -7.0        0.0\n"
        "  2  2    1677.0        0.0      -2.1        0.0\n"
        "999999999999999999999999999999999999999999999999\n";
    const std::string path = ::testing::TempDir() + "magstation-" + std::to_string(::getpid()) + "-no-h.COF";
    std::ofstream(path) << text;
    ModelData data;
    std::string error;
    ASSERT_TRUE(magstation::detail::read_coefficients(path, text, data, error)) << error;
    const magstation::OpenedModel opened = magstation::field_model(path);
    std::remove(path.c_str());
    ASSERT_TRUE(opened) << opened.error;
    for (double latitude : {-90.0, -60.5, -1e-300, 0.0, 33.25, 89.9, 90.0}) {
        for (double longitude : {0.0, 123.0}) {
            const ReferenceValues r = magstation::test::reference_values(data, latitude, longitude, 100.0, 2022.5);
            const Point p{latitude, longitude, 100.0, 2022.5};
            if (longitude == 0.0) {
                EXPECT_EQ(bits(r.rounded[1]), 0u) << describe("no h", p);
                EXPECT_TRUE(bits(r.rounded[5]) == 0u || r.rounded[5] == 180.0f) << describe("no h", p);
                EXPECT_TRUE(bits(r.rounded[10]) == 0u || r.rounded[10] == 180.0f) << describe("no h", p);
            }
            const auto library = opened.model->compute(latitude, longitude, 100.0, 2022.5);
            ASSERT_TRUE(library) << describe("no h", p);
            EXPECT_EQ(differences(as_array(*library), r), "") << describe("no h", p);
        }
    }
}

TEST(Reference, RefusesWhatTheLibraryRefuses) {
    const ModelData& wmm = magstation::test::stress_model("wmm2025");
    const double nan = std::nan("");
    auto above = [](double x) { return std::nextafter(x, INFINITY); };
    auto below = [](double x) { return std::nextafter(x, -INFINITY); };
    struct Case {
        double latitude, longitude, height_km, year;
    };
    // clang-format off
    const Case cases[] = {
        {above(90), 0, 0, 2026}, {below(-90), 0, 0, 2026}, {nan, 0, 0, 2026},
        {0, below(-180), 0, 2026}, {0, above(360), 0, 2026}, {0, nan, 0, 2026},
        {0, 0, below(-1000), 2026}, {0, 0, above(1000000), 2026}, {0, 0, nan, 2026},
        {0, 0, 0, below(2025)}, {0, 0, 0, above(2030)}, {0, 0, 0, nan},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_THROW(magstation::test::reference_values(wmm, c.latitude, c.longitude, c.height_km, c.year),
                     std::invalid_argument)
            << c.latitude << " " << c.longitude << " " << c.height_km << " " << c.year;
    }
    EXPECT_NO_THROW(magstation::test::reference_values(wmm, -90, -180, -1000, 2025));
    EXPECT_NO_THROW(magstation::test::reference_values(wmm, 90, 360, 1000000, 2030));
}

}  // namespace
