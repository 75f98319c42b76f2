// Many stations at once: compute_stations against compute_station station
// by station, bits and faults, on any number of threads, from several
// threads at once and from inside a body; and the pool under it, which must
// run every piece exactly once, really give the threads asked for, also in a
// child after fork(), and start them with every signal blocked.
#include "support/child.hpp"

#include "magstation/station.hpp"
#include "model/pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <random>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using magstation::Real;
using magstation::StationResult;
using magstation::testing::run_in_child;

constexpr unsigned THREAD_COUNTS[] = {0, 1, 3, 64};

struct Stations {
    std::vector<Real> latitude, longitude;
};

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// A few thousand stations: hostile ones first (poles, beyond +-90, huge
// latitudes and longitudes, denormals, NaN and infinities), then random
// bit patterns of every magnitude and random ordinary stations.
Stations stations() {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float smallest = from_bits(1u), tiny = from_bits(0x007FFFFFu);
    // clang-format off
    std::vector<float> latitudes = {90.0f,   -90.0f,   89.9999f, -89.9999f,     180.0f, -180.0f, 100.0f,
                                    -100.0f, 135.0f,   200.0f,   1.3e11f,       -2e11f, 123041751040.0f,
                                    0.0f,    -0.0f,    smallest, -smallest,     tiny,   1.17e-38f,
                                    nan,     inf,      -inf,     from_bits(0x7FA00000u)};
    std::vector<float> longitudes = {0.0f,    -0.0f, 250.0f, -180.0f, 360.0f,   1e9f, -1e9f, 7.7e9f,
                                     1.3e11f, 3e38f, nan,    inf,     smallest, tiny};
    // clang-format on
    Stations s;
    for (float lat : latitudes) {
        for (float lon : longitudes) {
            s.latitude.push_back(Real(lat));
            s.longitude.push_back(Real(lon));
        }
    }
    std::mt19937 random(20261225u);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), lon(-180.0f, 540.0f);
    for (int i = 0; i < 1500; ++i) {
        s.latitude.push_back(Real(from_bits(static_cast<std::uint32_t>(random()))));
        s.longitude.push_back(Real(from_bits(static_cast<std::uint32_t>(random()))));
    }
    for (int i = 0; i < 1500; ++i) {
        s.latitude.push_back(Real(lat(random)));
        s.longitude.push_back(Real(lon(random)));
    }
    return s;
}

std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

// The values a result holds for its station: all of them when it is
// complete, all but fh when the fault came in forming fh, none otherwise.
std::vector<std::uint32_t> meaningful_bits(const StationResult& r) {
    if (!r.ok && !r.faulted_forming_fh) return {};
    const magstation::StationValues& v = r.values;
    std::vector<std::uint32_t> b = {bits(v.gm_lat),  bits(v.gm_long),    bits(v.modip),       bits(v.dip),
                                    bits(v.x_north), bits(v.y_east),     bits(v.z_down),      bits(v.f_total),
                                    bits(v.dec),     bits(v.gm_lat_raw), bits(v.gm_long_raw), bits(v.modip_raw),
                                    bits(v.dip_raw)};
    if (r.ok) b.push_back(bits(v.fh));
    return b;
}

// Whether two results are the same outcome, bit for bit and fault for fault.
bool same(const StationResult& a, const StationResult& b) {
    return a.ok == b.ok && a.faulted_forming_fh == b.faulted_forming_fh && (a.ok || a.fault == b.fault) &&
           meaningful_bits(a) == meaningful_bits(b);
}

std::vector<StationResult> one_by_one(const Stations& s, Real altitude, std::size_t* faulted) {
    std::vector<StationResult> results;
    *faulted = 0;
    for (std::size_t i = 0; i < s.latitude.size(); ++i) {
        results.push_back(magstation::compute_station(s.latitude[i], s.longitude[i], altitude));
        *faulted += !results.back().ok;
    }
    return results;
}

// How many results differ from the expected ones; the first few reported.
std::size_t differing(const Stations& s, const std::vector<StationResult>& got, const std::vector<StationResult>& want,
                      const std::string& what) {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (same(got[i], want[i])) continue;
        if (++wrong <= 5) {
            ADD_FAILURE() << what << ": station " << i << " (" << std::hex << bits(s.latitude[i]) << ", "
                          << bits(s.longitude[i]) << std::dec << "): ok " << got[i].ok << " want " << want[i].ok;
        }
    }
    return wrong;
}

TEST(Batch, EveryStationAsComputedAloneOnAnyNumberOfThreads) {
    const Stations s = stations();
    ASSERT_GT(s.latitude.size(), 3000u);
    // The last three are refused: every station of the batch then is too.
    const float altitudes[] = {
        300.0f, 0.0f, 35786.0f, -1000.0f, 1e6f, -6373.98095703125f, 5.3e18f, std::numeric_limits<float>::quiet_NaN()};
    for (float altitude : altitudes) {
        std::size_t faulted = 0;
        const std::vector<StationResult> want = one_by_one(s, Real(altitude), &faulted);
        for (unsigned threads : THREAD_COUNTS) {
            const std::string what = "altitude " + std::to_string(altitude) + ", threads " + std::to_string(threads);
            std::vector<StationResult> got(s.latitude.size());
            EXPECT_EQ(magstation::compute_stations(s.latitude, s.longitude, Real(altitude), got, threads), faulted)
                << what;
            EXPECT_EQ(differing(s, got, want, what), 0u) << what;
        }
    }
}

TEST(Batch, TheFaultsAreThoseOfTheHostileStations) {
    // Spot checks that the hostile stations do fault, and as documented: the
    // batch above would agree with a compute_station that never faults.
    struct Case {
        float latitude, longitude;
        bool ok;
        magstation::Fault fault;
    };
    using magstation::Builtin;
    using magstation::Fault;
    using magstation::FunctionStatus;
    const Case cases[] = {
        {180.0f, 0.0f, false, Fault::math_function(Builtin::Sqrt, FunctionStatus::Domain)},
        {1.3e11f, 0.0f, false, Fault::math_function(Builtin::Cos, FunctionStatus::TotalLoss)},
        {90.0f, 0.0f, true, {}},
        {-90.0f, 250.0f, true, {}},
        {100.0f, 0.0f, true, {}},
        {from_bits(1u), 1e9f, true, {}},
    };
    std::vector<Real> lat, lon;
    for (const Case& c : cases) {
        lat.push_back(Real(c.latitude));
        lon.push_back(Real(c.longitude));
    }
    std::vector<StationResult> got(std::size(cases));
    EXPECT_EQ(magstation::compute_stations(lat, lon, magstation::STATION_ALTITUDE_KM, got, 3), 2u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].ok, cases[i].ok) << cases[i].latitude;
        if (!cases[i].ok) {
            EXPECT_TRUE(got[i].fault == cases[i].fault)
                << cases[i].latitude << ": " << got[i].fault.code() << " " << got[i].fault.text();
        }
    }
}

// ---- the altitudes refused ----

// The altitudes at and beyond the edges of the range, and whether each is
// accepted. The model tests run these once more with MAGSTATION_FAST_PATH 0
// and 1 (CMakeLists.txt), so that either path is asked first.
struct AltitudeCase {
    float altitude;
    bool accepted;
};
std::vector<AltitudeCase> altitude_cases() {
    const float inf = std::numeric_limits<float>::infinity();
    return {
        {-1000.0f, true},
        {std::nextafter(-1000.0f, 0.0f), true},
        {0.0f, true},
        {-0.0f, true},
        {300.0f, true},
        {1e6f, true},
        {std::nextafter(1e6f, 0.0f), true},
        {-1000.1f, false},
        {std::nextafter(-1000.0f, -inf), false},
        {std::nextafter(1e6f, inf), false},
        {-6371.0f, false},
        {-7000.0f, false},
        {1e15f, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {-std::numeric_limits<float>::quiet_NaN(), false},
        {from_bits(0x7FA00000u), false},  // a signalling NaN
        {inf, false},
        {-inf, false},
        {std::numeric_limits<float>::max(), false},
    };
}

const magstation::Fault ALTITUDE_REFUSED = magstation::Fault::refusal(magstation::Refusal::Altitude);

// A refused station: not ok, the refusal, nothing after rounding, no value.
bool refused(const StationResult& r) {
    return !r.ok && !r.faulted_forming_fh && r.fault == ALTITUDE_REFUSED && meaningful_bits(r).empty() &&
           bits(r.values.gm_lat) == 0 && bits(r.values.fh) == 0;
}

TEST(AltitudeRefusal, TheRangeIsThatOfTheLibrary) {
    EXPECT_EQ(magstation::ALTITUDE_MIN_KM.stored(), -1000.0f);
    EXPECT_EQ(magstation::ALTITUDE_MAX_KM.stored(), 1e6f);
    EXPECT_EQ(ALTITUDE_REFUSED.text(), "altitude outside " + std::string(magstation::ALTITUDE_RANGE_TEXT));
    for (const AltitudeCase& c : altitude_cases())
        EXPECT_EQ(magstation::altitude_in_range(Real(c.altitude)), c.accepted) << c.altitude;
}

// One station: a refused altitude refuses it before anything else, the
// fault of latitude 180 included; the geomagnetic coordinates, which do
// not depend on the altitude, are not given either.
TEST(AltitudeRefusal, OneStation) {
    for (const AltitudeCase& c : altitude_cases()) {
        for (float latitude : {40.0f, 180.0f, 1.3e11f}) {
            const StationResult r = magstation::compute_station(Real(latitude), Real(250.0f), Real(c.altitude));
            if (c.accepted) {
                EXPECT_TRUE(latitude != 40.0f || r.ok) << c.altitude;
                EXPECT_NE(r.fault, ALTITUDE_REFUSED) << c.altitude << " " << latitude;
            } else {
                EXPECT_TRUE(refused(r)) << c.altitude << " " << latitude << ": " << r.fault.code();
            }
        }
    }
}

// A batch at one altitude: every station refused, or every one as it is
// computed alone.
TEST(AltitudeRefusal, BatchAtOneAltitude) {
    const Stations s = stations();
    for (const AltitudeCase& c : altitude_cases()) {
        std::size_t faulted = 0;
        const std::vector<StationResult> want = one_by_one(s, Real(c.altitude), &faulted);
        for (unsigned threads : {1u, 3u}) {
            const std::string what = "altitude " + std::to_string(c.altitude) + ", threads " + std::to_string(threads);
            std::vector<StationResult> got(s.latitude.size());
            EXPECT_EQ(magstation::compute_stations(s.latitude, s.longitude, Real(c.altitude), got, threads), faulted)
                << what;
            EXPECT_EQ(differing(s, got, want, what), 0u);
            std::size_t refusals = 0;
            for (const StationResult& r : got) refusals += refused(r);
            EXPECT_EQ(refusals, c.accepted ? 0u : s.latitude.size()) << what;
        }
    }
}

// A batch of altitudes that mixes good and bad ones: only the bad ones are
// refused, and each of the others is what it is alone, in every lane of
// a group and across the pieces the threads take.
TEST(AltitudeRefusal, BatchOfAltitudesRefusesTheBadOnesAlone) {
    const std::vector<AltitudeCase> cases = altitude_cases();
    const Stations hostile = stations();
    std::vector<Real> latitude, longitude, altitude;
    std::vector<bool> accepted;
    for (std::size_t i = 0; i < 3000; ++i) {
        // A step prime to the cases' count, so that each altitude meets
        // every lane and both good and bad neighbours.
        const AltitudeCase& c = cases[(i * 7 + i / 64) % cases.size()];
        latitude.push_back(hostile.latitude[i % hostile.latitude.size()]);
        longitude.push_back(hostile.longitude[i % hostile.longitude.size()]);
        altitude.push_back(Real(c.altitude));
        accepted.push_back(c.accepted);
    }
    std::vector<StationResult> want;
    std::size_t faulted = 0;
    for (std::size_t i = 0; i < latitude.size(); ++i) {
        want.push_back(magstation::compute_station(latitude[i], longitude[i], altitude[i]));
        faulted += !want.back().ok;
    }
    const Stations s{latitude, longitude};
    for (unsigned threads : THREAD_COUNTS) {
        const std::string what = "threads " + std::to_string(threads);
        std::vector<StationResult> got(latitude.size());
        EXPECT_EQ(magstation::compute_stations(latitude, longitude, altitude, got, threads), faulted) << what;
        EXPECT_EQ(differing(s, got, want, what), 0u);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const bool refusal = refused(got[i]);
            if (refusal == accepted[i] && ++wrong <= 5)
                ADD_FAILURE() << what << ": station " << i << " at " << altitude[i].stored()
                              << " km: " << got[i].fault.code();
        }
        EXPECT_EQ(wrong, 0u) << what;
    }
    // An ordinary station among refused ones in its lanes' group computes.
    const Real lat[] = {Real(40.0f), Real(40.0f), Real(40.0f), Real(40.0f)};
    const Real lon[] = {Real(250.0f), Real(250.0f), Real(250.0f), Real(250.0f)};
    const Real alt[] = {Real(-6371.0f), Real(300.0f), Real(std::numeric_limits<float>::infinity()), Real(1e15f)};
    StationResult got[4];
    EXPECT_EQ(magstation::compute_stations(lat, lon, alt, got, 1), 3u);
    EXPECT_TRUE(refused(got[0]) && refused(got[2]) && refused(got[3]));
    ASSERT_TRUE(got[1].ok);
    EXPECT_EQ(got[1].values.fh.stored(), 1.352f);
}

TEST(Batch, TheSmallestSpanWinsAndNothingBeyondItIsWritten) {
    const Stations s = stations();
    struct Case {
        std::size_t latitudes, longitudes, results;
    };
    const Case cases[] = {{1000, 700, 900}, {500, 900, 900}, {900, 900, 400}, {0, 300, 300},
                          {300, 0, 300},    {300, 300, 0},   {1, 2000, 2000}, {257, 257, 3000}};
    StationResult untouched{};
    untouched.ok = true;
    untouched.faulted_forming_fh = true;
    untouched.values.fh = Real(from_bits(0x7F812345u));
    for (const Case& c : cases) {
        const std::size_t n = std::min({c.latitudes, c.longitudes, c.results});
        const std::string what =
            std::to_string(c.latitudes) + " " + std::to_string(c.longitudes) + " " + std::to_string(c.results);
        const Stations prefix{{s.latitude.begin(), s.latitude.begin() + static_cast<std::ptrdiff_t>(n)},
                              {s.longitude.begin(), s.longitude.begin() + static_cast<std::ptrdiff_t>(n)}};
        std::size_t faulted = 0;
        const std::vector<StationResult> want = one_by_one(prefix, Real(300.0f), &faulted);
        for (unsigned threads : THREAD_COUNTS) {
            std::vector<StationResult> got(c.results, untouched);
            EXPECT_EQ(
                magstation::compute_stations(std::span(s.latitude).first(c.latitudes),
                                             std::span(s.longitude).first(c.longitudes), Real(300.0f), got, threads),
                faulted)
                << what;
            EXPECT_EQ(differing(prefix, got, want, what), 0u);
            std::size_t written_beyond = 0;
            for (std::size_t i = n; i < got.size(); ++i) written_beyond += !same(got[i], untouched);
            EXPECT_EQ(written_beyond, 0u) << what << ", threads " << threads;
        }
    }
}

TEST(Batch, NoStationsAndNoPointers) {
    for (unsigned threads : THREAD_COUNTS) {
        EXPECT_EQ(magstation::compute_stations(std::span<const Real>(), std::span<const Real>(), Real(300.0f),
                                               std::span<StationResult>(), threads),
                  0u);
    }
}

TEST(Batch, DefaultThreadsAreTheProcessorsThisProcessMayRunOn) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned n = magstation::default_threads();
    EXPECT_EQ(n, std::min<unsigned>(static_cast<unsigned>(CPU_COUNT(&set)), magstation::pool::MAX_THREADS));
    EXPECT_EQ(magstation::pool::threads_for(0), n);
    EXPECT_EQ(magstation::pool::threads_for(1), 1u);
    EXPECT_EQ(magstation::pool::threads_for(3), 3u);
    EXPECT_EQ(magstation::pool::threads_for(100000), magstation::pool::MAX_THREADS);
}

// In a child, so that a deadlock ends by the alarm instead of hanging the
// tests: several threads calling at once, each on several threads, and
// every one of them getting every station right.
TEST(Batch, SeveralCallersAtOnceEachGetEveryStation) {
    const Stations s = stations();
    std::size_t faulted = 0;
    const std::vector<StationResult> want = one_by_one(s, Real(300.0f), &faulted);
    const auto r = run_in_child([&] {
        alarm(120);
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 6; ++t) {
            callers.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round) {
                    std::vector<StationResult> got(s.latitude.size());
                    const unsigned threads = THREAD_COUNTS[static_cast<std::size_t>(t + round) % 4];
                    if (magstation::compute_stations(s.latitude, s.longitude, Real(300.0f), got, threads) != faulted)
                        ++wrong;
                    for (std::size_t i = 0; i < want.size(); ++i) wrong += !same(got[i], want[i]);
                }
            });
        }
        for (std::thread& t : callers) t.join();
        if (wrong != 0) {
            std::fprintf(stderr, "%d wrong\n", wrong.load());
            _exit(3);
        }
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << r.err;
}

// Each index of [0, count) reaches a body exactly once.
TEST(Pool, EveryIndexExactlyOnce) {
    struct Case {
        std::size_t count, grain;
        unsigned threads;
    };
    // clang-format off
    const Case cases[] = {{1, 1, 4},    {2, 1, 2},        {1000, 1, 3},  {1000, 7, 64},  {1000, 0, 3},
                          {5, 100, 4},  {257, 256, 2},    {513, 256, 3}, {3, 1, 1},      {100000, 256, 0},
                          {64, 1, 64},  {100, 1, 1000}};
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> hits(c.count);
        std::atomic<bool> bad_range{false};
        magstation::pool::parallel_for(c.count, c.grain, c.threads, [&](std::size_t begin, std::size_t end) {
            if (begin >= end || end > c.count || end - begin > std::max<std::size_t>(c.grain, 1)) bad_range = true;
            for (std::size_t i = begin; i < end && i < c.count; ++i) hits[i].fetch_add(1);
        });
        std::size_t wrong = 0;
        for (const std::atomic<int>& h : hits) wrong += h.load() != 1;
        EXPECT_EQ(wrong, 0u) << c.count << " " << c.grain << " " << c.threads;
        EXPECT_FALSE(bad_range) << c.count << " " << c.grain << " " << c.threads;
    }
    bool called = false;
    magstation::pool::parallel_for(0, 1, 4, [&](std::size_t, std::size_t) { called = true; });
    EXPECT_FALSE(called);
}

// Pieces that can only finish together, since each waits until all have
// begun: this returns only if `threads` threads really run at once.
void all_pieces_at_once(unsigned threads) {
    std::atomic<unsigned> begun{0};
    magstation::pool::parallel_for(threads, 1, threads, [&](std::size_t, std::size_t) {
        begun.fetch_add(1);
        while (begun.load() < threads) std::this_thread::yield();
    });
}

// The pool's threads in a fresh child (whose pool is new: the tests before
// have used the parent's): the first call's, more of them later, the same
// ones again.
TEST(Pool, TheThreadsAskedForRunAtOnce) {
    const auto r = run_in_child([] {
        alarm(60);
        for (unsigned threads : {2u, 4u, 4u, 3u, 8u}) all_pieces_at_once(threads);
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status << ": some pieces waited for threads that never came";
    EXPECT_EQ(r.status, 0);
}

// A body that calls back in, on the calling thread and on the pool's: the
// inner call cannot have the pool, and runs on its own thread.
TEST(Pool, ACallFromInsideABodyCompletes) {
    const Stations s = stations();
    const std::size_t n = 600;
    const Stations prefix{{s.latitude.begin(), s.latitude.begin() + static_cast<std::ptrdiff_t>(n)},
                          {s.longitude.begin(), s.longitude.begin() + static_cast<std::ptrdiff_t>(n)}};
    std::size_t faulted = 0;
    const std::vector<StationResult> want = one_by_one(prefix, Real(300.0f), &faulted);
    const auto r = run_in_child([&] {
        alarm(120);
        constexpr std::size_t OUTER = 16, INNER = 300;
        std::vector<std::atomic<int>> hits(OUTER * INNER);
        std::atomic<int> wrong{0};
        magstation::pool::parallel_for(OUTER, 1, 4, [&](std::size_t begin, std::size_t end) {
            for (std::size_t o = begin; o < end; ++o) {
                magstation::pool::parallel_for(INNER, 7, 4, [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = b; i < e; ++i) hits[o * INNER + i].fetch_add(1);
                });
                std::vector<StationResult> got(n);
                if (magstation::compute_stations(prefix.latitude, prefix.longitude, Real(300.0f), got, 0) != faulted)
                    ++wrong;
                for (std::size_t i = 0; i < n; ++i) wrong += !same(got[i], want[i]);
            }
        });
        for (const std::atomic<int>& h : hits) wrong += h.load() != 1;
        if (wrong != 0) _exit(3);
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status << " (an alarm: the nested call never returned)";
    EXPECT_EQ(r.status, 0) << "3: an index missed or run twice, or a station wrong";
}

// After fork(), in a child of a process whose pool has threads: with the
// default threads the batch is right, and the child has threads of its own;
// also when the fork came while another thread of the parent was inside a
// batch call, holding the pool.
TEST(Pool, AChildAfterForkGetsThreadsOfItsOwn) {
    const Stations s = stations();
    std::size_t faulted = 0;
    const std::vector<StationResult> want = one_by_one(s, Real(300.0f), &faulted);
    const auto r = run_in_child([&] {
        alarm(120);
        std::vector<StationResult> got(s.latitude.size());
        magstation::compute_stations(s.latitude, s.longitude, Real(300.0f), got, 4);
        // While another thread computes, too; not under qemu-user, which can
        // deadlock in the child of a guest that forks while another of its
        // threads runs (the emulator's own locks are copied held).
        std::atomic<bool> done{!!MAGSTATION_EMULATED};
        std::thread busy([&] {
            std::vector<StationResult> mine(s.latitude.size());
            while (!done.load()) magstation::compute_stations(s.latitude, s.longitude, Real(300.0f), mine, 0);
        });
        int failures = 0;
        for (int child = 0; child < 12; ++child) {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(30);
                std::vector<StationResult> results(s.latitude.size());
                if (magstation::compute_stations(s.latitude, s.longitude, Real(300.0f), results, 0) != faulted)
                    _exit(3);
                for (std::size_t i = 0; i < want.size(); ++i) {
                    if (!same(results[i], want[i])) _exit(4);
                }
                all_pieces_at_once(3);
                _exit(0);
            }
            int status = 0;
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "child %d: %s %d\n", child, WIFEXITED(status) ? "status" : "signal",
                             WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
                ++failures;
            }
        }
        done = true;
        busy.join();
        if (failures != 0) _exit(5);
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << r.err;
}

// The signals a thread blocks, from /proc: bit k for signal k + 1.
std::uint64_t blocked_signals(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

// In a child whose one thread blocks nothing: after a call on 4 threads the
// pool's threads block every signal but those no thread can block (SIGKILL,
// SIGSTOP) and the two the C library keeps for itself (32 and 33), and the
// caller still blocks nothing.
TEST(Pool, ItsThreadsBlockEverySignalAndTheCallersMaskStays) {
    // Under an emulator /proc shows the emulator's own masks, not the program's.
    if (MAGSTATION_EMULATED) GTEST_SKIP() << "signal masks are emulated";
    const auto r = run_in_child([] {
        alarm(60);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        all_pieces_at_once(4);
        const std::string me = std::to_string(gettid());
        if (blocked_signals(me) != 0) _exit(3);
        constexpr std::uint64_t one = 1;
        constexpr std::uint64_t UNBLOCKABLE =
            (one << (SIGKILL - 1)) | (one << (SIGSTOP - 1)) | (one << 31) | (one << 32);
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr) _exit(4);
        int others = 0;
        while (const dirent* entry = readdir(tasks)) {
            const std::string task = entry->d_name;
            if (task == "." || task == ".." || task == me) continue;
            ++others;
            if ((blocked_signals(task) | UNBLOCKABLE) != ~std::uint64_t{0}) {
                std::fprintf(stderr, "task %s blocks %llx\n", task.c_str(),
                             static_cast<unsigned long long>(blocked_signals(task)));
                _exit(5);
            }
        }
        closedir(tasks);
        if (others < 3) _exit(6);
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 0) << "3: the caller's mask changed; 5: a pool thread takes signals; 6: too few threads\n"
                           << r.err;
}

}  // namespace
