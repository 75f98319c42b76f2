// The C batch call, magstation_compute_array, through the shared library:
// element by element what magstation_compute gives and returns, on any
// number of threads, from several threads at once; nothing for no stations.
#include "support/child.hpp"

#include "magstation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// SeveralCallersAtOnce picks from this list with an index modulo 4, so a count added or removed
// here needs that modulus changed too.
constexpr unsigned THREAD_COUNTS[] = {0, 1, 3, 64};

// Makes values by bit pattern that are awkward or impossible to write as literals: from_bits(1u)
// is the smallest positive denormal.
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// The two vectors run in parallel: element i of each makes station i. They must keep the same
// length, as latitude.size() alone sets the count handed to the library.
struct Stations {
    std::vector<float> latitude, longitude;
};

// Hostile stations (poles, beyond +-90, huge latitudes and longitudes,
// denormals, NaN, infinities) and some thousands of random ones: random bit
// patterns of every magnitude and ordinary stations.
Stations stations() {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float smallest = from_bits(1u);
    const float latitudes[] = {
        90.0f, -90.0f,   180.0f,    -180.0f,   100.0f, 1.3e11f, -2e11f, 123041751040.0f,       0.0f,
        -0.0f, smallest, -smallest, 1.17e-38f, nan,    inf,     -inf,   from_bits(0x7FA00000u)};
    const float longitudes[] = {0.0f, 250.0f, -180.0f, 1e9f, 7.7e9f, 1.3e11f, 3e38f, nan, -inf, smallest};
    Stations s;
    // Pairs every latitude with every longitude, 17 x 10 = 170 stations, so that a hostile value
    // in one coordinate also meets hostile values in the other. They come first in the array, and
    // so fall within the short prefixes that NothingBeyondCountIsWritten takes.
    for (float lat : latitudes) {
        for (float lon : longitudes) {
            s.latitude.push_back(lat);
            s.longitude.push_back(lon);
        }
    }
    // The seed is fixed, so each call of stations() in a run gives the same stations, and a
    // difference can be met again on the next run.
    std::mt19937 random(4205u);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), lon(-180.0f, 540.0f);
    for (int i = 0; i < 1500; ++i) {
        // The generator's result type may be wider than 32 bits, hence the cast. Latitude and
        // longitude are drawn in separate statements, which fixes the order of the draws.
        s.latitude.push_back(from_bits(static_cast<std::uint32_t>(random())));
        s.longitude.push_back(from_bits(static_cast<std::uint32_t>(random())));
    }
    for (int i = 0; i < 1500; ++i) {
        s.latitude.push_back(lat(random));
        s.longitude.push_back(lon(random));
    }
    return s;
}

// What magstation_compute gives, station by station; values zeroed where it
// faults.
struct Batch {
    std::vector<magstation_station> out;
    std::vector<int> faults;
    // Counted by one_by_one, but taken from the return value by batch, so comparing the two checks
    // what the library returns.
    std::size_t faulted = 0;
};

Batch one_by_one(const Stations& s, float altitude) {
    Batch b;
    b.out.resize(s.latitude.size());
    for (std::size_t i = 0; i < s.latitude.size(); ++i) {
        b.faults.push_back(magstation_compute(s.latitude[i], s.longitude[i], altitude, &b.out[i]));
        if (b.faults.back() != 0) {
            b.out[i] = {};
            ++b.faulted;
        }
    }
    return b;
}

// Stations whose fault number or values differ from the expected.
std::size_t differing(const Batch& got, const Batch& want) {
    std::size_t wrong = 0;
    // The length comes from want, so got may be longer but never shorter:
    // NothingBeyondCountIsWritten passes 300 extra elements, which are not looked at here.
    for (std::size_t i = 0; i < want.faults.size(); ++i) {
        if (got.faults[i] != want.faults[i]) {
            // Bytes are compared, not floats: 0.0f and -0.0f count as different, and a NaN equals
            // itself if its bits agree. Values are skipped where a fault is expected, and a
            // station counts once at most.
            ++wrong;
        } else if (want.faults[i] == 0 && std::memcmp(&got.out[i], &want.out[i], sizeof got.out[i]) != 0) {
            ++wrong;
        }
    }
    return wrong;
}

Batch batch(const Stations& s, float altitude, unsigned threads) {
    Batch b;
    b.out.resize(s.latitude.size());
    // Filled with a number that is neither 0 nor a plausible result, so that an element the call
    // leaves unwritten shows up in differing().
    b.faults.assign(s.latitude.size(), -12345);
    b.faulted = magstation_compute_array(s.latitude.size(), s.latitude.data(), s.longitude.data(), altitude,
                                         b.out.data(), b.faults.data(), threads);
    return b;
}

TEST(CArray, EveryStationAsMagstationComputeGivesItOnAnyNumberOfThreads) {
    const Stations s = stations();
    // There are 170 + 1500 + 1500 = 3170 stations. The check keeps the test from passing on an
    // array that has become small or empty.
    ASSERT_GT(s.latitude.size(), 3000u);
    // The edges of the altitude range, and three refused altitudes: every
    // station of the array refused, as magstation_compute refuses it.
    for (float altitude :
         {300.0f, 0.0f, -1000.0f, 1e6f, -6373.98095703125f, 5.3e18f, std::numeric_limits<float>::infinity()}) {
        // Worked out once for each altitude and then held against all four thread counts.
        const Batch want = one_by_one(s, altitude);
        for (unsigned threads : THREAD_COUNTS) {
            const Batch got = batch(s, altitude, threads);
            EXPECT_EQ(got.faulted, want.faulted) << "altitude " << altitude << ", threads " << threads;
            EXPECT_EQ(differing(got, want), 0u) << "altitude " << altitude << ", threads " << threads;
        }
    }
}

TEST(CArray, FaultNumbersOfHostileStations) {
    struct Case {
        float latitude, longitude;
        int fault;
    };
    const Case cases[] = {
        {180.0f, 0.0f, MAGSTATION_FAULT_SQRT_DOMAIN},
        {-180.0f, 250.0f, MAGSTATION_FAULT_SQRT_DOMAIN},
        {1.3e11f, 0.0f, MAGSTATION_FAULT_COS_TLOSS},
        {90.0f, 0.0f, 0},
        {-90.0f, 0.0f, 0},
        {100.0f, 0.0f, 0},
        {from_bits(1u), 1e9f, 0},
        {40.0f, 250.0f, 0},
    };
    Stations s;
    for (const Case& c : cases) {
        s.latitude.push_back(c.latitude);
        s.longitude.push_back(c.longitude);
    }
    for (unsigned threads : THREAD_COUNTS) {
        const Batch got = batch(s, MAGSTATION_STATION_ALTITUDE_KM, threads);
        // The first three cases fault and the other five give 0. A case added with a fault changes
        // this number.
        EXPECT_EQ(got.faulted, 3u) << threads;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(got.faults[i], cases[i].fault) << cases[i].latitude << " on " << threads << " threads";
        }
        // back() is the last case, latitude 40 and longitude 250, so that case has to stay last.
        // The values are compared exactly, without a tolerance.
        EXPECT_EQ(got.out.back().modip, 52.958f);
        EXPECT_EQ(got.out.back().fh, 1.352f);
    }
}

// An empty vector's data() may be null, so a caller with no stations can arrive with exactly these
// arguments.
TEST(CArray, NoStationsWithNullPointers) {
    for (unsigned threads : THREAD_COUNTS) {
        EXPECT_EQ(magstation_compute_array(0, nullptr, nullptr, 300.0f, nullptr, nullptr, threads), 0u);
    }
}

// Only the first `count` elements are read and written.
TEST(CArray, NothingBeyondCountIsWritten) {
    const Stations s = stations();
    for (std::size_t count : {std::size_t{1}, std::size_t{255}, std::size_t{257}, std::size_t{1000}}) {
        // The expected results come from a copy cut to count, while the batch call below gets
        // pointers to the whole arrays and has only count to tell it where to stop.
        const Stations prefix{{s.latitude.begin(), s.latitude.begin() + static_cast<std::ptrdiff_t>(count)},
                              {s.longitude.begin(), s.longitude.begin() + static_cast<std::ptrdiff_t>(count)}};
        const Batch want = one_by_one(prefix, 300.0f);
        for (unsigned threads : THREAD_COUNTS) {
            Batch got;
            magstation_station marker{};
            marker.fh = -1.0f;
            // Both outputs get 300 marked elements past the end. For count 255 they hold 555, and
            // elements 255 to 554 must still carry the marks after the call.
            got.out.assign(count + 300, marker);
            got.faults.assign(count + 300, -7);
            got.faulted = magstation_compute_array(count, s.latitude.data(), s.longitude.data(), 300.0f, got.out.data(),
                                                   got.faults.data(), threads);
            EXPECT_EQ(got.faulted, want.faulted);
            EXPECT_EQ(differing(got, want), 0u);
            std::size_t beyond = 0;
            for (std::size_t i = count; i < got.faults.size(); ++i) {
                // The whole right side is one bool, so an element adds 1 at most, even if both its
                // fault and its station were overwritten.
                beyond += got.faults[i] != -7 || std::memcmp(&got.out[i], &marker, sizeof marker) != 0;
            }
            EXPECT_EQ(beyond, 0u) << count << " stations on " << threads << " threads";
        }
    }
}

// Several threads at once, each asking for several threads (in a child, so
// that a deadlock ends by the alarm).
TEST(CArray, SeveralCallersAtOnce) {
    const Stations s = stations();
    // Made before the child starts, by single-station calls; the callers only read it, so they
    // share it without a lock.
    const Batch want = one_by_one(s, 300.0f);
    const auto r = magstation::testing::run_in_child([&] {
        alarm(120);
        std::atomic<std::size_t> wrong{0};
        std::vector<std::thread> callers;
        for (unsigned t = 0; t < 6; ++t) {
            // t is captured by value because the loop goes on changing it while the threads run.
            // The rest is captured by reference and outlives them, as they are joined below.
            callers.emplace_back([&, t] {
                for (unsigned round = 0; round < 4; ++round) {
                    // Each caller goes through all four counts from a different start: caller 1
                    // asks for 1, 3, 64, then 0 threads. Calls with unlike counts can thus
                    // overlap.
                    const Batch got = batch(s, 300.0f, THREAD_COUNTS[(t + round) % 4]);
                    wrong += differing(got, want) + (got.faulted != want.faulted);
                }
            });
        }
        for (std::thread& t : callers) t.join();
        if (wrong != 0) {
            std::fprintf(stderr, "%zu wrong\n", wrong.load());
            // The test's own process sees only the exit status and the captured output, so the
            // finding leaves the child as status 3 with a line on stderr.
            _exit(3);
        }
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << r.err;
}

// The batch call's threads live on in library code, so a library opened
// with dlopen stays loaded after dlclose, and a second dlopen finds it. A
// copy of the library is opened: this program has the library itself
// loaded already.
TEST(CArray, TheLibraryStaysLoadedAfterDlclose) {
    // mkdtemp writes the final name over the X's, so this must be a writable array, and the copy's
    // path can be built only afterwards.
    char folder[] = "/tmp/magstation-dlclose-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string copy = std::string(folder) + "/libmagstation-copy.so";
    std::filesystem::copy_file(MAGSTATION_LIBRARY_FILE, copy);
    // The exit status names the step that failed: 2 opening, 3 finding the function, 4 the first
    // batch call, 5 the library gone after dlclose, 6 the second batch call.
    const auto r = magstation::testing::run_in_child([&] {
        alarm(60);
        void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) _exit(2);
        using Array = size_t (*)(size_t, const float*, const float*, float, magstation_station*, int*, unsigned);
        // dlsym gives an untyped address, so nothing checks Array against the declaration in
        // magstation.h; a change there must be repeated in the alias.
        const auto compute_array = reinterpret_cast<Array>(dlsym(library, "magstation_compute_array"));
        if (compute_array == nullptr) _exit(3);
        std::vector<float> lat(4000, 40.0f), lon(4000, 250.0f);
        std::vector<magstation_station> out(lat.size());
        std::vector<int> faults(lat.size());
        // This call comes before dlclose so that the library has been put to work on several
        // threads by then. The return value is the number of faulted stations, and this station
        // has none.
        if (compute_array(lat.size(), lat.data(), lon.data(), 300.0f, out.data(), faults.data(), 4) != 0) _exit(4);
        dlclose(library);
        // RTLD_NOLOAD gives a handle only if the library is still loaded. Without it dlopen would
        // load the file afresh and the check would prove nothing.
        if (dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr) _exit(5);
        // Calls through the pointer obtained before dlclose, which works only if the code is still
        // mapped at the same address.
        if (compute_array(lat.size(), lat.data(), lon.data(), 300.0f, out.data(), faults.data(), 4) != 0) _exit(6);
    });
    // Removed before the expectations, once the child is finished, so the folder goes whether or
    // not they hold.
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
