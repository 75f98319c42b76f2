// Finds the stress set: for a model, a quantity and a random longitude,
// height and date, the latitude (a double) at which the quantity's exact
// value comes nearest a midpoint between two consecutive floats, the one
// nearest its value at a random latitude. A secant on the reference's
// nearest doubles comes within some ulps of the latitude, then a bisection
// on the reference's roundings, between two latitudes on either side of the
// midpoint, down to two consecutive doubles, of which the nearer is kept.
// The points kept are those within 1e-14 of their midpoint (most are within
// 1e-16). Regenerate the fixture from a build of the tests with
//
//   ./build/release/tests/dated/make_stress_set tests/dated/stress/stress_set.csv
//
// (the same points on every machine: the reference is correctly rounded
// throughout and the random numbers are libstdc++'s mt19937_64).
#include "tests/dated/reference.hpp"
#include "tests/dated/stress/stress_set.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using magstation::test::QUANTITIES;
using magstation::test::Reference;
using magstation::test::ReferenceValues;
using magstation::test::StressPoint;

constexpr int POINTS_PER_QUANTITY = 10;  // for each model
constexpr int ATTEMPTS_PER_QUANTITY = 200;
constexpr double KEPT_DISTANCE = 1e-14;

std::optional<StressPoint> attempt(Reference& reference, const magstation::detail::ModelData& model,
                                   std::string_view name, int quantity, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double longitude = -180.0 + 540.0 * unit(random);
    const double height = -1.0 + 1001.0 * unit(random);
    const double year = model.first_year + (model.last_year - model.first_year) * unit(random);
    const double start = -89.5 + 179.0 * unit(random);
    const auto q = static_cast<std::size_t>(quantity);
    auto at = [&](double latitude) { return reference.values(latitude, longitude, height, year); };

    const ReferenceValues first = at(start);
    const float f = first.rounded[q];
    const float neighbour = first.nearest[q] > static_cast<double>(f)
                                ? std::nextafter(f, std::numeric_limits<float>::infinity())
                                : std::nextafter(f, -std::numeric_limits<float>::infinity());
    const double midpoint = (static_cast<double>(f) + static_cast<double>(neighbour)) / 2;
    const float below = std::min(f, neighbour), above = std::max(f, neighbour);
    if (!std::isfinite(midpoint)) return std::nullopt;

    // The secant on the nearest doubles.
    double a = start, fa = first.nearest[q] - midpoint;
    double b = start + 1e-6, fb = at(b).nearest[q] - midpoint;
    for (int i = 0; i < 60 && fb != 0.0 && fb != fa; ++i) {
        const double c = b - fb * (b - a) / (fb - fa);
        if (!(std::fabs(c) <= 90.0) || std::fabs(c - start) > 1.0) return std::nullopt;
        if (c == b) break;
        a = b;
        fa = fb;
        b = c;
        fb = at(b).nearest[q] - midpoint;
    }
    // The side of the midpoint, told by the rounding: +1 above, -1 below, 0 neither float.
    auto side = [&](const ReferenceValues& r) {
        if (r.rounded[q] == above) return 1;
        if (r.rounded[q] == below) return -1;
        return 0;
    };
    const int side_b = side(at(b));
    if (side_b == 0) return std::nullopt;
    // Steps of growing size each way until the side changes.
    double other = b;
    bool found = false;
    for (double direction : {1.0, -1.0}) {
        double step = std::fabs(std::nextafter(b, 100.0) - b);
        for (int i = 0; i < 80 && !found; ++i, step *= 2) {
            const double y = b + direction * step;
            if (!(std::fabs(y) <= 90.0)) break;
            const int s = side(at(y));
            if (s == -side_b) {
                other = y;
                found = true;
            }
            if (s == 0) break;
        }
        if (found) break;
    }
    if (!found) return std::nullopt;
    // Bisection down to two consecutive doubles.
    double lo = std::min(b, other), hi = std::max(b, other);
    int side_lo = side(at(lo));
    while (std::nextafter(lo, hi) != hi) {
        const double m = lo + (hi - lo) / 2;
        if (m <= lo || m >= hi) break;
        const int s = side(at(m));
        if (s == 0) return std::nullopt;
        if (s == side_lo) {
            lo = m;
        } else {
            hi = m;
        }
    }
    const ReferenceValues at_lo = at(lo), at_hi = at(hi);
    const bool take_lo = at_lo.distance[q] <= at_hi.distance[q];
    const double latitude = take_lo ? lo : hi;
    const double distance = take_lo ? at_lo.distance[q] : at_hi.distance[q];
    if (!(distance < KEPT_DISTANCE)) return std::nullopt;
    return StressPoint{std::string(name), quantity, latitude, longitude, height, year, distance};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_stress_set FIXTURE.csv\n");
        return 2;
    }
    try {
        std::vector<StressPoint> points;
        std::mt19937_64 random(20250101);
        const std::array<std::string_view, 3> names = {"igrf14", "wmm2025", magstation::test::THIRD_MODEL};
        for (std::string_view name : names) {
            const magstation::detail::ModelData& model = magstation::test::stress_model(name);
            Reference reference(model);
            for (int q = 0; q < QUANTITIES; ++q) {
                int kept = 0;
                for (int i = 0; i < ATTEMPTS_PER_QUANTITY && kept < POINTS_PER_QUANTITY; ++i) {
                    if (auto p = attempt(reference, model, name, q, random)) {
                        points.push_back(*p);
                        ++kept;
                    }
                }
                std::fprintf(stderr, "%s %s: %d points\n", std::string(name).c_str(),
                             magstation::test::QUANTITY_NAMES[static_cast<std::size_t>(q)], kept);
            }
        }
        std::ofstream out(argv[1]);
        out << "# The stress set: points where a value lies within 1e-14 of a midpoint between two floats.\n"
               "# Made by tests/dated/stress/make_stress_set.cpp (its comment says how); numbers in C's %a.\n"
            << magstation::test::stress_header() << "\n";
        for (const auto& p : points) out << magstation::test::stress_line(p) << "\n";
        if (!out) {
            std::fprintf(stderr, "make_stress_set: %s cannot be written\n", argv[1]);
            return 1;
        }
        std::fprintf(stderr, "%zu points\n", points.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_stress_set: %s\n", e.what());
        return 1;
    }
    return 0;
}
