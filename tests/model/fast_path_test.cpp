// The fast path against the exact path: the bounded format, wherever it
// decides a station, gives every bit and every fault of the exact formats;
// and without its bound it would not.
#include "magstation/station.hpp"
#include "model/formats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace magstation {
namespace {

struct Station {
    Real lat, lon, alt;
};

Real real(double x) { return Real(static_cast<float>(x)); }
Real step(Real r, int steps) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(r.stored());
    return Real(std::bit_cast<float>(bits + steps));
}

// Station i of a seeded mix: mostly the usual ranges, and hostile ones in
// turn: poles, latitudes beyond +-90 (many of them faults), huge and tiny
// longitudes, denormals, float neighbours, altitudes beyond any use.
Station station(std::uint64_t i, std::uint64_t seed) {
    std::mt19937_64 rng(seed ^ (i * 0x9E3779B97F4A7C15u));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double lat = unit(rng) * 180 - 90, lon = unit(rng) * 360 - 180;
    Station s{real(lat), real(lon), real(300)};
    switch (i % 16) {
        case 0: s.alt = real(unit(rng) * 1000); break;
        case 1: s.lat = real((rng() & 1) ? 90.0 : -90.0); break;
        case 2: s.lat = step(real((rng() & 1) ? 90.0 : -90.0), static_cast<int>(rng() % 64) - 32); break;
        case 3: s.lat = real(((rng() & 1) ? 1 : -1) * (90 + unit(rng) * 200)); break;
        case 4: s.lon = real(((rng() & 1) ? 1 : -1) * std::pow(10.0, unit(rng) * 13)); break;
        case 5: s.lat = Real(std::bit_cast<float>(static_cast<std::uint32_t>(rng() & 0x807FFFFFu))); break;
        case 6: s.lon = Real(std::bit_cast<float>(static_cast<std::uint32_t>(rng() & 0x807FFFFFu))); break;
        case 7:
            s.lat = step(s.lat, static_cast<int>(rng() % 5) - 2);
            s.lon = step(s.lon, static_cast<int>(rng() % 5) - 2);
            break;
        case 8: s.alt = real(((rng() & 3) == 0 ? -1 : 1) * std::pow(10.0, unit(rng) * 22)); break;
        case 9: s.alt = real(-6400 - unit(rng) * 100); break;
        default: break;
    }
    return s;
}

bool same(const StationResult& a, const StationResult& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.fault == b.fault && a.faulted_forming_fh == b.faulted_forming_fh;
    return std::memcmp(&a.values, &b.values, sizeof a.values) == 0;
}

StationResult exact(const Station& s) {
    return formats::decided_from(
        formats::EXACT_PATH, [&](const formats::Computations& format) { return format.station(s.lat, s.lon, s.alt); });
}

// Runs body(i) for i in [0, n) over the processors.
template <class Body>
void spread(std::uint64_t n, Body body) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::uint64_t i; (i = next.fetch_add(1)) < n;) body(i);
        });
    for (std::thread& t : pool) t.join();
}

// Runs body(begin, end) over blocks of [0, n), over the processors.
template <class Body>
void spread_blocks(std::uint64_t n, std::uint64_t block, Body body) {
    spread((n + block - 1) / block, [&](std::uint64_t b) { body(b * block, std::min(n, (b + 1) * block)); });
}

// The fast path's outcomes for stations [begin, end) of a list, in lanes
// (the batch) or one by one.
enum class Path { Lanes, OneByOne };
struct Outcomes {
    std::vector<StationResult> results;
    std::unique_ptr<bool[]> decided;
};
Outcomes fast_outcomes(const formats::Computations& format, Path path, const std::vector<Station>& stations) {
    const std::size_t n = stations.size();
    Outcomes o{std::vector<StationResult>(n), std::make_unique<bool[]>(n)};
    if (path == Path::OneByOne) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto outcome = format.station(stations[i].lat, stations[i].lon, stations[i].alt);
            o.results[i] = outcome.value;
            o.decided[i] = outcome.decided;
        }
        return o;
    }
    std::vector<Real> lat(n), lon(n), alt(n);
    for (std::size_t i = 0; i < n; ++i) {
        lat[i] = stations[i].lat;
        lon[i] = stations[i].lon;
        alt[i] = stations[i].alt;
    }
    format.stations(lat.data(), lon.data(), alt.data(), n, o.results.data(), o.decided.get());
    return o;
}

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

// How many stations the agreement test runs: MAGSTATION_FAST_PATH_STATIONS
// when set (an opt-in run of 1e9, say); else 1e7 where the exact path is
// the x87, fewer where it is the software format, in a sanitizer's build
// (some ten times slower) or under emulation.
std::uint64_t agreement_count() {
    if (const char* n = std::getenv("MAGSTATION_FAST_PATH_STATIONS")) return std::strtoull(n, nullptr, 10);
#if MAGSTATION_EMULATED
    return 100000;
#elif MAGSTATION_SOFTWARE_FORMAT || SANITIZED_BUILD
    return 1000000;
#else
    return 10000000;
#endif
}

// Every decided station of the seeded mix, in lanes or one by one, against
// the exact path.
void expect_agreement(Path path) {
    const std::uint64_t n = agreement_count();
    std::atomic<std::uint64_t> undecided{0}, usual_undecided{0}, usual{0}, wrong{0};
    std::atomic<std::uint64_t> first_wrong{UINT64_MAX};
    spread_blocks(n, 4096, [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<Station> stations;
        for (std::uint64_t i = begin; i < end; ++i) stations.push_back(station(i, 17));
        const Outcomes fast = fast_outcomes(formats::bounded, path, stations);
        for (std::uint64_t i = begin; i < end; ++i) {
            const std::size_t k = i - begin;
            const bool usual_range = i % 16 >= 10;
            if (usual_range) usual.fetch_add(1, std::memory_order_relaxed);
            if (!fast.decided[k]) {
                undecided.fetch_add(1, std::memory_order_relaxed);
                if (usual_range) usual_undecided.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            if (!same(fast.results[k], exact(stations[k]))) {
                wrong.fetch_add(1, std::memory_order_relaxed);
                std::uint64_t expected = UINT64_MAX;
                first_wrong.compare_exchange_strong(expected, i);
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0u) << "first at station " << first_wrong.load();
    // The fallback of stations in the usual ranges is rare.
    EXPECT_LE(usual_undecided.load() * 1000, usual.load()) << usual_undecided.load() << " of " << usual.load();
    std::printf("fast path%s: %llu stations, %llu undecided (%llu of %llu usual ones)\n",
                path == Path::Lanes ? " in lanes" : ", one by one", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(undecided.load()),
                static_cast<unsigned long long>(usual_undecided.load()), static_cast<unsigned long long>(usual.load()));
}

TEST(FastPath, EveryDecidedStationIsTheExactPathsBitForBit) { expect_agreement(Path::OneByOne); }
TEST(FastPath, InLanesEveryDecidedStationIsTheExactPathsBitForBit) { expect_agreement(Path::Lanes); }

// The checks spread their blocks of stations over the processors: while one
// thread holds a block, another takes the next. Each block waits, ten
// seconds at most, for a second thread to hold one too.
TEST(FastPath, ItsChecksSpreadOverTheProcessors) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    std::atomic<unsigned> holding{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    spread_blocks(8 * 4096, 4096, [&](std::uint64_t, std::uint64_t) {
        holding.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (holding.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        const std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_GE(threads.size(), 2u);
}

// Every fault is left to the exact path: a faulting station is never
// decided by the fast path, and the public call gives the exact fault.
TEST(FastPath, FaultsAreTheExactPaths) {
    const Station faulting[] = {{real(180), real(0), real(300)},
                                {real(-200), real(33), real(300)},
                                {real(1.3e11), real(0), real(300)},
                                {real(45), real(1.3e11), real(300)},
                                {real(45), real(-2e12), real(300)}};
    for (const Station& s : faulting) {
        const StationResult e = exact(s);
        ASSERT_FALSE(e.ok);
        EXPECT_FALSE(formats::bounded.station(s.lat, s.lon, s.alt).decided);
        EXPECT_TRUE(same(compute_station(s.lat, s.lon, s.alt), e));
    }
}

// The stress set: stations where some value lies near a rounding boundary
// of a Real, found as the ones the bounded format cannot decide, with their
// float neighbours; and stations of longitudes from 1e7 to 1e9 degrees,
// whose reduction by multiples of pi/2 leaves the double far less accurate
// than a Real's cell is wide, so that its roundings often fall on the other
// side of a boundary. Without a bound the fast path gets some of them
// wrong; with it, none.
void expect_the_bound_makes_it_right(Path path) {
    const std::uint64_t search = 1500000;
    std::vector<Station> doubted;
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    spread_blocks(search, 4096, [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<Station> candidates;
        for (std::uint64_t i = begin; i < end; ++i) {
            std::mt19937_64 rng(i * 0x2545F4914F6CDD1Du + 5);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            candidates.push_back({real(unit(rng) * 180 - 90), real(unit(rng) * 360 - 180), real(300)});
        }
        const Outcomes fast = fast_outcomes(formats::bounded, path, candidates);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (fast.decided[k]) continue;
            while (busy.test_and_set()) {}
            doubted.push_back(candidates[k]);
            busy.clear();
        }
    });
    std::vector<Station> stress;
    for (const Station& s : doubted)
        for (int d = -2; d <= 2; ++d) {
            stress.push_back({step(s.lat, d), s.lon, s.alt});
            if (d != 0) stress.push_back({s.lat, step(s.lon, d), s.alt});
        }
    ASSERT_GT(doubted.size(), 10u);
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 2000; ++k)
        stress.push_back(
            {real(unit(rng) * 180 - 90), real(((k & 1) ? 1 : -1) * std::pow(10.0, 7 + 2 * unit(rng))), real(300)});
    std::atomic<std::uint64_t> zero_wrong{0}, bounded_wrong{0}, bounded_decided{0};
    spread_blocks(stress.size(), 1024, [&](std::uint64_t begin, std::uint64_t end) {
        const std::vector<Station> part(stress.begin() + static_cast<std::ptrdiff_t>(begin),
                                        stress.begin() + static_cast<std::ptrdiff_t>(end));
        const Outcomes zero = fast_outcomes(formats::bounded_planted, path, part);
        const Outcomes fast = fast_outcomes(formats::bounded, path, part);
        for (std::size_t k = 0; k < part.size(); ++k) {
            const StationResult e = exact(part[k]);
            if (zero.decided[k] && !same(zero.results[k], e)) zero_wrong.fetch_add(1);
            if (fast.decided[k]) {
                bounded_decided.fetch_add(1);
                if (!same(fast.results[k], e)) bounded_wrong.fetch_add(1);
            }
        }
    });
    EXPECT_GT(zero_wrong.load(), 0u);
    EXPECT_EQ(bounded_wrong.load(), 0u);
    std::printf("stress set%s: %zu stations; without the bound %llu wrong; with it %llu decided, none wrong\n",
                path == Path::Lanes ? " in lanes" : ", one by one", stress.size(),
                static_cast<unsigned long long>(zero_wrong.load()),
                static_cast<unsigned long long>(bounded_decided.load()));
}

TEST(FastPath, TheBoundIsWhatMakesItRight) { expect_the_bound_makes_it_right(Path::OneByOne); }
TEST(FastPath, InLanesTheBoundIsWhatMakesItRight) { expect_the_bound_makes_it_right(Path::Lanes); }

}  // namespace
}  // namespace magstation
