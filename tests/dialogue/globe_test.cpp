// The program's printed results over the globe, against the independent
// reference computation of the same arithmetic: every result line of every
// station must be right to the byte.
#include "magstation/text.hpp"
#include "model/reference.hpp"
#include "support/child.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace magstation {
namespace {

// Feeds a fixed list of stations through one run of the program as a single redirected dialogue,
// then rebuilds the whole expected output from the reference model and compares the two as one
// string. The input loop and the expectation loop walk the same vector, so the order of stations
// ties each answer to its question. A station that stopped the run early would fail the status
// check before any text is compared.
const std::string PROGRAM = MAGSTATION_BINARY_DIR "/dialogue/magstation";

// A FixedField of width 8: the fixed-point text right-justified, or asterisks.
std::string field(float value, int decimals) {
    char text[FIXED_TEXT_MAX];
    const std::size_t n = fixed_point_text(Real(value), decimals, text);
    // Tested before the subtraction below, since 8 - n is unsigned and would wrap; "48.22" has n =
    // 5 and gets three blanks.
    if (n > 8) return std::string(8, '*');
    return std::string(8 - n, ' ') + std::string(text, n);
}

struct Station {
    float lat, lon;
};

std::vector<Station> globe() {
    std::vector<Station> stations;
    // Latitudes run from -90 to 90 by 3 and longitudes from -12 to 366 by 18, so both ends pass
    // the 0 to 360 range.
    for (int i = -30; i <= 30; ++i) {
        for (int j = -2; j <= 62; j += 3)
            stations.push_back({3.0f * static_cast<float>(i), 6.0f * static_cast<float>(j)});
    }
    for (float lat : {90.0f, -90.0f, 89.999f, -89.999f, 100.0f, -100.0f, 78.6f, -78.6f}) {
        for (float lon : {0.0f, 110.2f, 290.2f, 359.999f, -45.0f, 1000.0f}) stations.push_back({lat, lon});
    }
    // The constant seed repeats the same stations on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261222);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), lon(-180.0f, 540.0f);
    for (int i = 0; i < 1500; ++i) stations.push_back({lat(random), lon(random)});
    return stations;
}

TEST(Globe, EveryResultLineAgreesWithTheReference) {
    const std::vector<Station> stations = globe();
    std::string input;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        char line[64];
        // Nine significant digits identify a float uniquely, so the program starts from the value
        // the reference gets.
        std::snprintf(line, sizeof line, "%.9g,%.9g\n%s\n", static_cast<double>(stations[i].lat),
                      static_cast<double>(stations[i].lon), i + 1 < stations.size() ? "y" : "n");
        input += line;
    }
    const auto run = testing::run_program(PROGRAM, {}, input);
    ASSERT_EQ(run.status, 0) << testing::visible(run.err);

    std::string expected;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        // The argument order differs: longitude comes first here, latitude first in main_field.
        const auto g = reference::to_geomagnetic(s.lon, s.lat);
        const auto f = reference::main_field(s.lat, s.lon, 300.0f);
        expected += std::string(i == 0 ? "" : " ") +
                    "\r\nNOTE:  GEOLATITUDE -90.0 -  90.0\r\n      GEOLONGITUDE   0.0 - 360.0\r\n"
                    "GEOLATITUDE,GEOLONGITUDE(DEG.) = " +
                    "  GMlat, GMlong = " + field(reference::round_thousandths(g.gm_lat), 2) +
                    field(reference::round_thousandths(g.gm_long), 2) +
                    " (Deg.)\r\n MODIFIED DIP =" + field(reference::round_thousandths(f.modip), 2) +
                    " (Deg.)\r\n fH=" + field(reference::gyrofrequency(f.f_total), 3) +
                    " (MHz)\r\n DIP=" + field(reference::round_thousandths(f.dip), 3) +
                    " (Deg.)\r\n\r\nDo you want to continue for another station (Y/N)?";
    }
    expected += "\r\n";
    if (run.out == expected) return;
    // Show the first station that differs.
    std::size_t at = 0;
    while (at < run.out.size() && at < expected.size() && run.out[at] == expected[at]) ++at;
    // Starts up to 200 bytes before the difference; the test keeps the unsigned subtraction from
    // wrapping, and from never exceeds either string's length, which substr requires.
    const std::size_t from = at > 200 ? at - 200 : 0;
    FAIL() << "output differs at byte " << at << "\nprogram:   " << testing::visible(run.out.substr(from, 300))
           << "\nreference: " << testing::visible(expected.substr(from, 300));
}

}  // namespace
}  // namespace magstation
