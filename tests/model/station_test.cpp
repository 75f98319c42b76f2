// The station API as a user's program calls it: eight threads at once over a
// few thousand stations, faulting ones among them, against the reference
// computation of the same arithmetic; the callers' floating-point state and
// the fault signal's disposition kept; the program's own output intact.
#include "tests/model/reference.hpp"
#include "support/child.hpp"
#include "support/stations.hpp"

#include "magstation/station.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ref = magstation::reference;

const std::string API_USER = MAGSTATION_BINARY_DIR "/tests/model/api_user";

using Station = magstation::testing::HexStation;

std::uint32_t bits(float f) { return magstation::testing::float_bits(f); }

// The stations: a grid, random ones, the dialogue's faulting latitudes, and
// altitudes at the edges of the range and far outside it, which the library
// refuses before the field's arithmetic could fault in more than one way.
std::vector<Station> stations() {
    std::vector<Station> list;
    for (float lat = -90.0f; lat <= 90.0f; lat += 7.5f) {
        for (float lon = -180.0f; lon < 360.0f; lon += 15.0f) list.push_back({lat, lon, 300.0f});
    }
    std::mt19937 random(20261222u);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), lon(-180.0f, 540.0f);
    for (int i = 0; i < 2000; ++i) list.push_back({lat(random), lon(random), 300.0f});
    for (float l : {180.0f, -180.0f, 200.0f, 135.0f, 100.0f, -100.0f, 1.3e11f, 123041751040.0f, -2e11f}) {
        for (float lo : {0.0f, 90.0f, 250.0f}) list.push_back({l, lo, 300.0f});
    }
    list.push_back({0.0f, 1.3e11f, 300.0f});  // the longitude's cosine loses every digit
    // So near the centre that the total field is finite but 2.84 times it is
    // not: the fault would come in forming fh; the altitude is refused.
    list.push_back({0.0f, 10.0f, -6373.98095703125f});
    for (float alt : {0.0f, 110.5f, 35786.0f, 1e6f, -1000.0f, -1000.1f, 1.0000001e6f, 1e15f, 5.3e18f, 1e19f, 1e30f,
                      -6000.0f, -6356.752f, -6371.2f, -6378.137f, -3e38f}) {
        for (float l : {0.0f, 45.0f, 90.0f, -90.0f}) list.push_back({l, 10.0f, alt});
    }
    return list;
}

// The expected line of a station, as the API user prints it.
// The values in hex, in the order the API user prints them; fh (the fourth)
// left out when the fault came in forming it.
std::string values_line(const float (&all)[14], bool with_fh) {
    return magstation::testing::hex_values(all, 14, with_fh ? SIZE_MAX : 3);
}

std::string expected_line(const Station& s) {
    auto fault_line = [](const ref::Failure& f, bool) {
        std::string line = "fault M6";
        char digits[8];
        if (f.family == ref::Failure::FloatingPoint) {
            std::snprintf(digits, sizeof digits, "1%02d", f.number);
            const char* text = f.number == 1 ? "invalid" : f.number == 3 ? "divide by 0" : "overflow";
            line += std::string(digits) + " floating-point error: " + text;
        } else {
            std::snprintf(digits, sizeof digits, "20%d", f.number);
            const char* text = f.number == 1 ? ": DOMAIN error" : f.number == 3 ? ": OVERFLOW error" : ": TLOSS error";
            line += std::string(digits) + " " + f.function + text;
        }
        return line;
    };
    // The library refuses the altitude before any arithmetic.
    if (!(s.alt >= -1000.0f && s.alt <= 1e6f)) return "fault E0001 altitude outside -1000 ... 1000000 km";
    float gm_lat = 0, gm_long = 0;
    ref::Field f{};
    float rounded[4] = {};
    try {
        const ref::Geomagnetic g = ref::to_geomagnetic(s.lon, s.lat);
        gm_lat = g.gm_lat;
        gm_long = g.gm_long;
        f = ref::main_field(s.lat, s.lon, s.alt);
        rounded[0] = ref::round_thousandths(gm_lat);
        rounded[1] = ref::round_thousandths(gm_long);
        rounded[2] = ref::round_thousandths(f.modip);
        rounded[3] = ref::round_thousandths(f.dip);
    } catch (const ref::Failure& failure) {
        return fault_line(failure, false);
    }
    float all[14] = {rounded[0], rounded[1], rounded[2], 0.0f,   rounded[3], f.x_north, f.y_east,
                     f.z_down,   f.f_total,  f.dec,      gm_lat, gm_long,    f.modip,   f.dip};
    try {
        all[3] = ref::gyrofrequency(f.f_total);
    } catch (const ref::Failure& failure) {
        return fault_line(failure, true) + " after-rounding " + values_line(all, false);
    }
    return values_line(all, true);
}

std::vector<std::string> expected_lines(const std::vector<Station>& list) {
    std::vector<std::string> lines(list.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < list.size(); i = next++) lines[i] = expected_line(list[i]);
            ref::release_thread_caches();
        });
    }
    for (std::thread& t : threads) t.join();
    return lines;
}

// The user's program is run with either setting of the fast path: the
// exact path alone (0), and the fast path first (1).
void check_api_user(const char* fast_path) {
    SCOPED_TRACE(std::string("MAGSTATION_FAST_PATH=") + fast_path);
    setenv("MAGSTATION_FAST_PATH", fast_path, 1);
    const std::vector<Station> list = stations();
    const auto run = magstation::testing::run_program(API_USER, {}, magstation::testing::hex_station_lines(list));
    unsetenv("MAGSTATION_FAST_PATH");
    ASSERT_TRUE(run.exited) << "ended by signal " << run.status;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::istringstream out(run.out);
    std::string line;
    // The program's own first line, written before any call, is there.
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "before the calls");
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "fault signal disposition kept");
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "threads agree");
    for (int t = 0; t < 8; ++t) {
        ASSERT_TRUE(std::getline(out, line));
        EXPECT_EQ(line, "environment kept") << "thread " << t;
    }

    const std::vector<std::string> expected = expected_lines(list);
    long wrong = 0, after_rounding = 0;
    std::set<std::string> fault_codes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(std::getline(out, line)) << "station " << i;
        if (line.rfind("fault", 0) == 0) fault_codes.insert(line.substr(6, 5));
        if (line.find("after-rounding") != std::string::npos) ++after_rounding;
        if (line != expected[i] && ++wrong <= 20) {
            ADD_FAILURE() << "station " << list[i].lat << ", " << list[i].lon << " at " << list[i].alt
                          << " km:\n  got  " << line << "\n  want " << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0);
    // Faults of every kind that stations reach are among them. The
    // floating-point faults and the fault in forming fh, which only
    // altitudes far outside the range reached, do not come any more.
    EXPECT_EQ(fault_codes, (std::set<std::string>{"E0001", "M6201", "M6205"}));
    EXPECT_EQ(after_rounding, 0);
    EXPECT_FALSE(std::getline(out, line)) << "more lines than stations";
}

TEST(StationApi, EightThreadsGetTheReferenceBitsAndFaultsAndKeepTheirState) {
    check_api_user("0");
    check_api_user("1");
}

TEST(StationApi, TheStandardAltitudeGivesTheDialoguesStation) {
    // The default altitude is the dialogue's; the station 40, 250 stores the
    // values its worked example shows.
    const magstation::StationResult r = magstation::compute_station(magstation::Real(40.0f), magstation::Real(250.0f));
    ASSERT_TRUE(r.ok);
    const magstation::StationResult at_300 =
        magstation::compute_station(magstation::Real(40.0f), magstation::Real(250.0f), magstation::Real(300.0f));
    EXPECT_EQ(bits(r.values.f_total.stored()), bits(at_300.values.f_total.stored()));
    EXPECT_EQ(r.values.gm_lat.stored(), 48.224f);
    EXPECT_EQ(r.values.fh.stored(), 1.352f);
}

TEST(StationApi, NoFaultWithinTheDocumentedRanges) {
    // Latitudes -90 ... 90, longitudes of magnitude up to 1e9 degrees,
    // every altitude of the range, its edges included.
    using magstation::Real;
    long faults = 0;
    for (float lat = -90.0f; lat <= 90.0f; lat += 2.5f) {
        for (float lon :
             {-1e9f, -720.0f, -180.0f, -45.0f, 0.0f, 10.0f, 110.2f, 200.0f, 290.2f, 359.9f, 3600.5f, 1e9f}) {
            for (float alt :
                 {-1000.0f, -999.9f, -500.0f, 0.0f, 1.0f, 110.5f, 300.0f, 1000.0f, 35786.0f, 1e5f, 999999.9f, 1e6f}) {
                const magstation::StationResult r = magstation::compute_station(Real(lat), Real(lon), Real(alt));
                if (!r.ok && ++faults <= 10) {
                    ADD_FAILURE() << lat << ", " << lon << " at " << alt << " km: " << r.fault.code() << " "
                                  << r.fault.text();
                }
            }
        }
    }
    EXPECT_EQ(faults, 0);
}

TEST(StationApi, ConversionsBothWays) {
    using magstation::Real;
    const auto g = magstation::to_geomagnetic(Real(40.0f), Real(250.0f));
    ASSERT_TRUE(g.ok());
    const ref::Geomagnetic expected = ref::to_geomagnetic(250.0f, 40.0f);
    EXPECT_EQ(bits(g->gm_lat.stored()), bits(expected.gm_lat));
    EXPECT_EQ(bits(g->gm_long.stored()), bits(expected.gm_long));
    const auto back = magstation::to_geographic(g->gm_lat, g->gm_long);
    ASSERT_TRUE(back.ok());
    const ref::Geographic geographic = ref::to_geographic(expected.gm_long, expected.gm_lat);
    EXPECT_EQ(bits(back->latitude.stored()), bits(geographic.geolatitude));
    EXPECT_EQ(bits(back->longitude.stored()), bits(geographic.geolongitude));
    const auto lost = magstation::to_geographic(Real(1.3e11f), Real(0.0f));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.fault().code(), "M6205");
    EXPECT_EQ(lost.fault().text(), "cos: TLOSS error");
}

}  // namespace
