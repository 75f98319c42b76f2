// The C interface: a C program's results from four threads against the C++
// API's, bit for bit and fault for fault, and the fault numbers' texts.
#include "support/child.hpp"
#include "support/stations.hpp"

#include "magstation.h"
#include "magstation/quantities.hpp"
#include "magstation/station.hpp"
#include "magstation/version.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using magstation::Real;

// Holds the C calls to the C++ API computed in this process. One list of stations goes to a C
// program as bit patterns in hex, and its output is compared with lines built here in the same
// layout, either values in hex or a fault's number, code and text, so that one differing bit makes
// a line differ. The other cases call the C functions directly and check fault numbers, refusals
// and conversions against fixed values or the C++ results.
const std::string C_USER = MAGSTATION_BINARY_DIR "/tests/capi/c_user";

using Station = magstation::testing::HexStation;
using magstation::testing::hex_values;

// Compared as integers, floats agree only when each bit does; with == on the floats, -0 would pass
// for +0.
std::uint32_t bits(float f) { return magstation::testing::float_bits(f); }

// The fixed seed makes the list repeatable. The test sends this list to the C program and walks
// the same list again to check the answers, so the order of the entries is the order of the output
// lines.
std::vector<Station> stations() {
    std::vector<Station> list;
    std::mt19937 random(9);
    // Longitudes run past a full turn, so the same meridian turns up under two names, such as -170
    // and 190.
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), lon(-180.0f, 540.0f);
    for (int i = 0; i < 3000; ++i) list.push_back({lat(random), lon(random), 300.0f});
    // Latitudes that are no places on the globe: the first three are expected to end in a fault,
    // while 100 is computed like an ordinary number.
    for (float l : {180.0f, -180.0f, 1.3e11f, 100.0f}) list.push_back({l, 0.0f, 300.0f});
    // Altitudes at the edges of the range and refused ones beyond them.
    for (float alt : {-6378.137f, 5.3e18f, 1e19f, 0.0f, 35786.0f, -1000.0f, 1e6f}) list.push_back({45.0f, 10.0f, alt});
    list.push_back({0.0f, 10.0f, -6373.98095703125f});  // refused, where the fault would come in forming fh
    return list;
}

// The line the C program prints for a station, from the C++ API.
std::string expected_line(const Station& s) {
    const magstation::StationResult r = magstation::compute_station(Real(s.lat), Real(s.lon), Real(s.alt));
    char line[200];
    if (!r) {
        const magstation::Fault& f = r.fault;
        // Three families share one range of numbers. Floating-point faults start at 100 and
        // refusals at 9000; a maths function's fault takes its thousands from the function and its
        // last digits from the status. The table below has 1203 for anint's OVERFLOW: function 0
        // and status 3 give 1000 * (0 + 1) + 200 + 3.
        const int number = f.family() == magstation::Fault::Family::FloatingPoint ? 100 + static_cast<int>(f.fp_fault())
                           : f.family() == magstation::Fault::Family::Refusal
                               ? 9000 + static_cast<int>(f.refused())
                               : 1000 * (static_cast<int>(f.function()) + 1) + 200 + static_cast<int>(f.status());
        // Code and text are passed with their lengths, so the print does not depend on a NUL at
        // their end.
        std::snprintf(line, sizeof line, "fault %d %.*s %.*s", number, static_cast<int>(f.code().size()),
                      f.code().data(), static_cast<int>(f.text().size()), f.text().data());
        return line;
    }
    // The C program prints the fields of magstation_station in its order,
    // the catalogue's.
    float values[magstation::QUANTITY_COUNT];
    // The catalogue is walked through its member pointers, whereas c_user.c lists its 14 fields by
    // hand. A quantity added or moved in the catalogue must be followed there, or the computed
    // lines stop matching.
    for (std::size_t i = 0; i < magstation::QUANTITY_COUNT; ++i)
        values[i] = (r.values.*magstation::QUANTITIES[i].member).stored();
    return hex_values(values, std::size(values));
}

TEST(CInterface, FourThreadsAgreeWithTheCppApiBitForBit) {
    const std::vector<Station> list = stations();
    const auto run = magstation::testing::run_program(C_USER, {}, magstation::testing::hex_station_lines(list));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream out(run.out);
    std::string line;
    // The verdict on the threads must be read off first; otherwise each station would be compared
    // with the line before its own.
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "threads agree");
    long wrong = 0, faults = 0;
    // The program prints in input order whichever thread computed a station, so the next line
    // belongs to s. A missing line stops the test at once.
    for (const Station& s : list) {
        ASSERT_TRUE(std::getline(out, line));
        if (line.rfind("fault", 0) == 0) ++faults;
        const std::string expected = expected_line(s);
        // The count goes up only for a line that differs, and only the first ten are written out,
        // which keeps a broad failure readable.
        if (line != expected && ++wrong <= 10)
            ADD_FAILURE() << s.lat << ", " << s.lon << " at " << s.alt << ":\n  got  " << line << "\n  want "
                          << expected;
    }
    EXPECT_EQ(wrong, 0);
    // Counted from the program's own output: if a refusal vanished from both interfaces, the lines
    // would still agree but this number would not.
    EXPECT_EQ(faults, 7);  // 180, -180, 1.3e11 and four refused altitudes
}

TEST(CInterface, FaultNumbersAndTheirTexts) {
    struct Case {
        int number;
        const char* code;
        const char* text;
    };
    // The rows without a fault lie just outside the numbering: 113 follows 112, 9000 and 9006
    // enclose the refusals 9001 to 9005, and 8201 would be function 7 with status 1. These must
    // still give a string, since a null pointer fails EXPECT_STREQ.
    const Case cases[] = {
        {0, "", ""},
        {MAGSTATION_FAULT_INVALID, "M6101", "floating-point error: invalid"},
        {MAGSTATION_FAULT_DIVIDE_BY_ZERO, "M6103", "floating-point error: divide by 0"},
        {MAGSTATION_FAULT_OVERFLOW, "M6104", "floating-point error: overflow"},
        {MAGSTATION_FAULT_SQRT_DOMAIN, "M6201", "sqrt: DOMAIN error"},
        {MAGSTATION_FAULT_COS_TLOSS, "M6205", "cos: TLOSS error"},
        {MAGSTATION_FAULT_SIN_TLOSS, "M6205", "sin: TLOSS error"},
        {1203, "M6203", "anint: OVERFLOW error"},
        {112, "M6112", "floating-point error: explicitly generated"},
        {5, "?", "not a fault number"},
        {-1, "?", "not a fault number"},
        {8201, "?", "not a fault number"},
        {7207, "?", "not a fault number"},
        {113, "?", "not a fault number"},
        {MAGSTATION_FAULT_ALTITUDE, "E0001", "altitude outside -1000 ... 1000000 km"},
        {MAGSTATION_FAULT_LATITUDE, "E0002", "latitude is not a number"},
        {MAGSTATION_FAULT_LONGITUDE, "E0003", "longitude is not a number"},
        {MAGSTATION_FAULT_DATE, "E0004", "date outside the model"},
        {MAGSTATION_FAULT_POSITION, "E0005", "position not finite or out of range"},
        {9000, "?", "not a fault number"},
        {9006, "?", "not a fault number"},
        {10001, "?", "not a fault number"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(magstation_fault_code(c.number), c.code) << c.number;
        EXPECT_STREQ(magstation_fault_text(c.number), c.text) << c.number;
    }
    struct magstation_station s {};
    // Ties the constants to what a computation really returns, which the table alone does not
    // show.
    EXPECT_EQ(magstation_compute(180.0f, 0.0f, MAGSTATION_STATION_ALTITUDE_KM, &s), MAGSTATION_FAULT_SQRT_DOMAIN);
    EXPECT_EQ(magstation_compute(1.3e11f, 0.0f, 300.0f, &s), MAGSTATION_FAULT_COS_TLOSS);
    ASSERT_EQ(magstation_compute(40.0f, 250.0f, 300.0f, &s), 0);
    EXPECT_EQ(s.modip, 52.958f);
    EXPECT_EQ(s.fh, 1.352f);
}

// The altitudes refused, by the one call and the array call, whatever the
// latitude; the edges computed.
TEST(CInterface, AltitudesOutsideTheRangeAreRefused) {
    // The header's constants are compiled into callers, so their values are pinned here as plain
    // numbers.
    EXPECT_EQ(MAGSTATION_FAULT_ALTITUDE, 9001);
    EXPECT_EQ(MAGSTATION_ALTITUDE_MIN_KM, -1000.0f);
    EXPECT_EQ(MAGSTATION_ALTITUDE_MAX_KM, 1e6f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float altitude;
        bool accepted;
    };
    // The rows just outside are still distinct as floats: near 1e6 the spacing is 0.0625, so
    // 1.0000001e6f is stored as 1000000.125.
    const Case cases[] = {{-1000.0f, true},  {0.0f, true},          {300.0f, true},    {1e6f, true},
                          {-1000.1f, false}, {1.0000001e6f, false}, {-6371.0f, false}, {-7000.0f, false},
                          {1e15f, false},    {nan, false},          {inf, false},      {-inf, false}};
    const float latitudes[] = {40.0f, 180.0f, -12.5f};
    const float longitudes[] = {250.0f, 0.0f, 33.0f};
    for (const Case& c : cases) {
        struct magstation_station s {};
        const int fault = magstation_compute(40.0f, 250.0f, c.altitude, &s);
        EXPECT_EQ(fault, c.accepted ? 0 : MAGSTATION_FAULT_ALTITUDE) << c.altitude;
        // This station fails in sqrt at an accepted altitude. Getting the altitude's fault instead
        // shows that the refusal comes before the arithmetic.
        EXPECT_EQ(magstation_compute(180.0f, 0.0f, c.altitude, &s),
                  c.accepted ? MAGSTATION_FAULT_SQRT_DOMAIN : MAGSTATION_FAULT_ALTITUDE)
            << c.altitude;
        struct magstation_station out[3];
        // The library gives -1 for nothing, so an entry left unwritten shows.
        int faults[3] = {-1, -1, -1};
        const size_t faulted = magstation_compute_array(3, latitudes, longitudes, c.altitude, out, faults, 1);
        // One altitude serves the whole batch: when it is accepted only the middle station faults,
        // when it is refused all three do.
        EXPECT_EQ(faulted, c.accepted ? 1u : 3u) << c.altitude;
        EXPECT_EQ(faults[0], c.accepted ? 0 : MAGSTATION_FAULT_ALTITUDE) << c.altitude;
        EXPECT_EQ(faults[1], c.accepted ? MAGSTATION_FAULT_SQRT_DOMAIN : MAGSTATION_FAULT_ALTITUDE) << c.altitude;
        EXPECT_EQ(faults[2], c.accepted ? 0 : MAGSTATION_FAULT_ALTITUDE) << c.altitude;
    }
}

// A NaN coordinate, quiet or signalling, of either sign and any payload, is
// a missing value: refused by every call with the fault that names it, the
// altitude's refusal first, in a batch for its own station alone.
TEST(CInterface, NaNCoordinatesAreRefusedByName) {
    EXPECT_EQ(MAGSTATION_FAULT_LATITUDE, 9002);
    EXPECT_EQ(MAGSTATION_FAULT_LONGITUDE, 9003);
    // The last two are made from bits: 0x7FA00001 has its top fraction bit clear, hence
    // signalling, with a payload; 0xFFFFFFFF is negative and quiet with every payload bit set.
    const float nans[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN(), std::bit_cast<float>(0x7FA00001u),
                          std::bit_cast<float>(0xFFFFFFFFu)};
    for (const float nan : nans) {
        struct magstation_station s {};
        EXPECT_EQ(magstation_compute(nan, 250.0f, 300.0f, &s), MAGSTATION_FAULT_LATITUDE) << bits(nan);
        EXPECT_EQ(magstation_compute(40.0f, nan, 300.0f, &s), MAGSTATION_FAULT_LONGITUDE) << bits(nan);
        // With several bad arguments the order decides: altitude, then latitude, then longitude.
        EXPECT_EQ(magstation_compute(nan, nan, 300.0f, &s), MAGSTATION_FAULT_LATITUDE) << bits(nan);
        EXPECT_EQ(magstation_compute(nan, nan, 2e6f, &s), MAGSTATION_FAULT_ALTITUDE) << bits(nan);
        float a = 0, b = 0;
        EXPECT_EQ(magstation_to_geomagnetic(nan, 250.0f, &a, &b), MAGSTATION_FAULT_LATITUDE);
        EXPECT_EQ(magstation_to_geomagnetic(40.0f, nan, &a, &b), MAGSTATION_FAULT_LONGITUDE);
        EXPECT_EQ(magstation_to_geographic(nan, 0.0f, &a, &b), MAGSTATION_FAULT_LATITUDE);
        EXPECT_EQ(magstation_to_geographic(0.0f, nan, &a, &b), MAGSTATION_FAULT_LONGITUDE);

        // Beside computed stations in one group of lanes, and alone in a batch.
        const float latitudes[] = {40.0f, nan, 0.0f, 40.0f, -30.0f};
        const float longitudes[] = {250.0f, 250.0f, 0.0f, nan, 300.0f};
        struct magstation_station out[5];
        int faults[5] = {-1, -1, -1, -1, -1};
        EXPECT_EQ(magstation_compute_array(5, latitudes, longitudes, 300.0f, out, faults, 1), 2u);
        EXPECT_EQ(faults[1], MAGSTATION_FAULT_LATITUDE);
        EXPECT_EQ(faults[3], MAGSTATION_FAULT_LONGITUDE);
        // The neighbours must equal the single call's result byte for byte, so a NaN in one lane
        // may not disturb the others.
        for (int i : {0, 2, 4}) {
            ASSERT_EQ(faults[i], 0) << i;
            ASSERT_EQ(magstation_compute(latitudes[i], longitudes[i], 300.0f, &s), 0);
            EXPECT_EQ(std::memcmp(&s, &out[i], sizeof s), 0) << i;
        }
    }
    // Infinities are numbers: they reach the arithmetic, as before.
    struct magstation_station s {};
    // By the numbering above, 4205 is 1000 * (3 + 1) + 200 + 5: a maths function's fault, not a
    // refusal in the 9000s.
    EXPECT_EQ(magstation_compute(std::numeric_limits<float>::infinity(), 0.0f, 300.0f, &s), 4205);
}

TEST(CInterface, ConversionsAndVersion) {
    float gm_lat = 0, gm_long = 0, lat = 0, lon = 0;
    ASSERT_EQ(magstation_to_geomagnetic(40.0f, 250.0f, &gm_lat, &gm_long), 0);
    const auto g = magstation::to_geomagnetic(Real(40.0f), Real(250.0f));
    EXPECT_EQ(bits(gm_lat), bits(g->gm_lat.stored()));
    EXPECT_EQ(bits(gm_long), bits(g->gm_long.stored()));
    // Goes back from the C call's own output. Its bits were just compared with g, so both
    // interfaces start from the same point.
    ASSERT_EQ(magstation_to_geographic(gm_lat, gm_long, &lat, &lon), 0);
    const auto back = magstation::to_geographic(g->gm_lat, g->gm_long);
    EXPECT_EQ(bits(lat), bits(back->latitude.stored()));
    EXPECT_EQ(bits(lon), bits(back->longitude.stored()));
    EXPECT_EQ(magstation_to_geographic(1.3e11f, 0.0f, &lat, &lon), MAGSTATION_FAULT_COS_TLOSS);
    // Compares the string inside the library with the one this test was compiled with.
    EXPECT_STREQ(magstation_version(), MAGSTATION_VERSION_STRING);
}

}  // namespace
