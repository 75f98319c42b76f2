// The stations of tests/web/node/stations.txt through the C interface, one
// by one and in batches, and through the WebAssembly module's call for an
// altitude per station (web/module/stations.cpp): their results and fault
// numbers have the digest the file pins, which the module's Node tests pin
// for the wasm build, so that the two builds are bit for bit the same.
#include "tests/tools/sha256.hpp"

#include "magstation.h"
#include "../../web/module/stations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads a list of stations from a text file, partly written out and partly generated from a seed,
// and computes it in three ways: one call a station, one array call for each distinct altitude,
// and one call taking an altitude per station. Each way yields fault numbers and results in the
// list's order, which are hashed together with the inputs and compared with the digest in the same
// file. The generator, the order of its draws and the order of hashing are all part of that
// digest, so changing any of them changes it.
const std::string FIXTURE = MAGSTATION_WEB_TESTS_DIR "/stations.txt";

// The three vectors run in parallel: index i in each belongs to station i.
struct StationList {
    std::vector<float> latitude, longitude, altitude;
    std::string digest;
};

// A number as the list writes it: read as a double, then rounded to a float.
float number(const std::string& text) {
    // NaN is spelled out here so that its bit pattern, which goes into the digest, doesn't depend
    // on how strtod forms one.
    if (text == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<float>::infinity();
    if (text == "-inf") return -std::numeric_limits<float>::infinity();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole word must be a number: for "12x" strtod stops at the x and the test fails.
    EXPECT_TRUE(end != nullptr && *end == '\0') << text;
    return static_cast<float>(value);
}

// Set from a bulk line's seed before the first draw. It must not be zero, since shifts and
// exclusive ors of zero give zero for ever.
std::uint32_t state;
std::uint32_t next() {  // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A whole number in -limit ... limit, over 65536.
float scaled(std::int64_t limit) {
    // Both ends can be drawn: for limit 95 the span is 12451841, so remainders 0 ... 12451840 less
    // 6225920 give -95 ... 95. The span must stay below 2^32, the reach of one draw, which keeps
    // limit under 32768.
    const std::int64_t span = 2 * limit * 65536 + 1;
    const std::int64_t k = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(span)) - limit * 65536;
    // The division is exact in double; only the cast rounds, and only for magnitudes that need
    // more than a float's 24 bits, such as longitudes beyond 256.
    return static_cast<float>(static_cast<double>(k) / 65536.0);
}

// Each line is handled by its first word, in file order. An altitudes line must come before a bulk
// line, which picks from the altitudes gathered so far.
StationList read_list() {
    StationList list;
    std::ifstream in(FIXTURE);
    EXPECT_TRUE(in) << FIXTURE;
    std::vector<float> altitudes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        // Skips blank lines and remarks; the failed read is tested first, so kind[0] is looked at
        // only when there is a word.
        if (!(words >> kind) || kind[0] == '#') continue;
        if (kind == "station") {
            std::string lat, lon, alt;
            words >> lat >> lon >> alt;
            list.latitude.push_back(number(lat));
            list.longitude.push_back(number(lon));
            list.altitude.push_back(number(alt));
        } else if (kind == "altitudes") {
            std::string a;
            while (words >> a) altitudes.push_back(number(a));
        } else if (kind == "bulk") {
            unsigned long count = 0, seed = 0;
            words >> count >> seed;
            state = static_cast<std::uint32_t>(seed);
            for (unsigned long i = 0; i < count; ++i) {
                // Three draws a station, in separate statements to fix their order: latitude,
                // longitude, altitude. Swapping them would generate other stations.
                list.latitude.push_back(scaled(95));
                list.longitude.push_back(scaled(720));
                list.altitude.push_back(altitudes.at(next() % altitudes.size()));
            }
        } else if (kind == "digest") {
            words >> list.digest;
        } else {
            ADD_FAILURE() << "stations.txt: " << line;
        }
    }
    return list;
}

// The file is read once, at the first call, so its read failures are reported in whichever test
// runs first.
const StationList& stations() {
    static const StationList list = read_list();
    return list;
}

struct Outcome {
    std::vector<magstation_station> results;
    std::vector<int> faults;
};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A computed station adds 18 words: three inputs, the fault number 0 and 14 results. A faulted one
// adds only the first four, so whatever its results hold can't change the digest.
std::string digest(const StationList& list, const Outcome& outcome) {
    magstation::testing::Sha256 sha;
    for (std::size_t i = 0; i < list.latitude.size(); ++i) {
        sha.add_u32(bits(list.latitude[i]));
        sha.add_u32(bits(list.longitude[i]));
        sha.add_u32(bits(list.altitude[i]));
        sha.add_u32(static_cast<std::uint32_t>(outcome.faults[i]));
        if (outcome.faults[i] != 0) continue;
        // The cast compiles only while the struct is exactly as large as 14 floats, so an added
        // field is noticed here.
        const auto floats = std::bit_cast<std::array<float, 14>>(outcome.results[i]);
        for (float f : floats) sha.add_u32(bits(f));
    }
    return sha.hex();
}

Outcome one_by_one(const StationList& list) {
    const std::size_t n = list.latitude.size();
    Outcome o{std::vector<magstation_station>(n), std::vector<int>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        o.faults[i] = magstation_compute(list.latitude[i], list.longitude[i], list.altitude[i], &o.results[i]);
    }
    return o;
}

// magstation_compute_array over the stations of each altitude in turn.
Outcome by_altitude(const StationList& list) {
    const std::size_t n = list.latitude.size();
    Outcome o{std::vector<magstation_station>(n), std::vector<int>(n)};
    std::vector<bool> done(n, false);
    for (std::size_t first = 0; first < n; ++first) {
        if (done[first]) continue;
        // Altitudes are grouped by bit pattern: with ==, a NaN altitude would not match even
        // itself and its station would never be computed. 0 and -0 form separate batches.
        const std::uint32_t altitude = bits(list.altitude[first]);
        std::vector<std::size_t> index;
        std::vector<float> lat, lon;
        // Stations before first are already done, and first matches itself, so a batch is never
        // empty.
        for (std::size_t i = first; i < n; ++i) {
            if (done[i] || bits(list.altitude[i]) != altitude) continue;
            done[i] = true;
            index.push_back(i);
            lat.push_back(list.latitude[i]);
            lon.push_back(list.longitude[i]);
        }
        std::vector<magstation_station> out(index.size());
        std::vector<int> faults(index.size());
        magstation_compute_array(index.size(), lat.data(), lon.data(), list.altitude[first], out.data(), faults.data(),
                                 1);
        // Puts the batch back in list order. With altitudes 300, 0, 300 the first batch has index
        // {0, 2}, so out[1] goes to station 2.
        for (std::size_t k = 0; k < index.size(); ++k) {
            o.results[index[k]] = out[k];
            o.faults[index[k]] = faults[k];
        }
    }
    return o;
}

Outcome each_altitude(const StationList& list) {
    const std::size_t n = list.latitude.size();
    Outcome o{std::vector<magstation_station>(n), std::vector<int>(n)};
    magstation_web_compute_each(n, list.latitude.data(), list.longitude.data(), list.altitude.data(), o.results.data(),
                                o.faults.data());
    return o;
}

// Stations whose fault numbers or (unfaulted) results differ.
std::size_t differing(const Outcome& a, const Outcome& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.faults.size(); ++i) {
        // Results are compared as integers, so equal NaNs match and 0 differs from -0; for a
        // shared fault the number alone decides.
        const bool same = a.faults[i] == b.faults[i] &&
                          (a.faults[i] != 0 || std::bit_cast<std::array<std::uint32_t, 14>>(a.results[i]) ==
                                                   std::bit_cast<std::array<std::uint32_t, 14>>(b.results[i]));
        if (!same) ++count;
    }
    return count;
}

// Guards the other tests: a digest would match just as well on a list that had lost its faults or
// most of its stations.
TEST(WebStations, TheListHasItsEdgesAndFaults) {
    const StationList& list = stations();
    ASSERT_GT(list.latitude.size(), 10000u);
    const Outcome o = one_by_one(list);
    // The faults the list is meant to reach are reached.
    for (int fault : {MAGSTATION_FAULT_SQRT_DOMAIN, MAGSTATION_FAULT_COS_TLOSS, MAGSTATION_FAULT_ALTITUDE}) {
        EXPECT_NE(std::count(o.faults.begin(), o.faults.end(), fault), 0) << fault;
    }
    EXPECT_GT(std::count(o.faults.begin(), o.faults.end(), 0), 10000);
}

TEST(WebStations, OneByOneHaveThePinnedDigest) {
    const StationList& list = stations();
    EXPECT_EQ(digest(list, one_by_one(list)), list.digest);
}

TEST(WebStations, BatchesAndAnAltitudeEachGiveWhatOneByOneGives) {
    const StationList& list = stations();
    const Outcome single = one_by_one(list);
    struct Case {
        const char* name;
        Outcome (*compute)(const StationList&);
    };
    const Case cases[] = {{"magstation_compute_array", by_altitude}, {"magstation_web_compute_each", each_altitude}};
    for (const Case& c : cases) {
        const Outcome o = c.compute(list);
        // The two checks separate causes: if the ways agree but the digest doesn't, the single
        // calls have changed as well; if they disagree, the batch call is at odds with them.
        EXPECT_EQ(differing(single, o), 0u) << c.name << ": stations that differ from magstation_compute";
        EXPECT_EQ(digest(list, o), list.digest) << c.name;
    }
}

// The digest and the comparison both pass over the results of faulted stations, so they are
// checked here.
TEST(WebStations, AnAltitudeEachGivesNaNForEveryResultOfAFault) {
    const StationList& list = stations();
    const Outcome o = each_altitude(list);
    for (std::size_t i = 0; i < o.faults.size(); ++i) {
        if (o.faults[i] == 0) continue;
        for (float f : std::bit_cast<std::array<float, 14>>(o.results[i])) ASSERT_TRUE(std::isnan(f)) << i;
    }
}

}  // namespace
