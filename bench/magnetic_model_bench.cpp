// magstation beside GeographicLib's MagneticModel, in one run: the cost per
// station of a degree-11 main field and what is made of it, over the same
// 65536 stations (latitude uniform in -90 ... 90, longitude in -180 ... 180,
// 300 km up, drawn from a fixed seed).
//
// In the order they are registered:
//   GeographicLib/MagneticModel      the field at the point (operator()) and
//                                    MagneticModel::FieldComponents (H, F, D,
//                                    I): double arithmetic, a degree-11 model
//                                    of our own invention (bench/data);
//   magstation/exact_path/<format>   the first working format's station
//                                    computation (model/formats.hpp): the
//                                    80-bit path, native or software;
//   magstation/compute_station       the public call, one station at a time;
//   magstation/compute_stations/...  the batch call on the calling thread
//                                    alone (threads=1), then over the pool
//                                    (threads=0, one per processor);
//   magstation/fast_path/scalar      the bounded format, with the exact
//                                    path where it leaves a station;
//   magstation/fast_path/lanes       the same, several stations at once in
//                                    the vector unit's lanes;
//   magstation/exact_path/software   native builds only: the software
//                                    format's path, for reference.
// Each iteration does all the stations; "time_per_station" is the
// wall-clock time of one iteration over the number of stations (shown with
// its unit, "2.5us"; in seconds in the JSON output), and items_per_second
// its inverse. Every benchmark keeps all its results in memory, as the batch
// call must, and checks them after the timed loop: magstation's against the
// exact path's, bit for bit, GeographicLib's for finite, plausible
// intensities. A run that fails its check is reported as an error.
//
// magstation/fast_path/scalar and .../lanes are the bounded format alone,
// each station it leaves undecided computed on the exact path; their
// fallback_percent counter is the share it leaves.
#include "model/formats.hpp"

#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <GeographicLib/MagneticModel.hpp>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace magstation;

constexpr std::size_t STATIONS = 65536;
constexpr double ALTITUDE_M = 300000.0;  // GeographicLib's heights are in metres
const Real ALTITUDE_KM = STATION_ALTITUDE_KM;
static_assert(STATION_ALTITUDE_KM.stored() == 300.0f);

// The model written by bench/data/make_magnetic_model.py, at its epoch (it
// has no secular variation).
const char* const MODEL_NAME = "magstation_bench11";
const char* const MODEL_DIR = MAGSTATION_BENCH_MODEL_DIR;
constexpr double MODEL_EPOCH = 2020.0;

struct Stations {
    std::vector<Real> latitude, longitude;                    // magstation's inputs
    std::vector<double> latitude_degrees, longitude_degrees;  // the same values, for GeographicLib
};

// The stations: doubles drawn uniformly and rounded to Reals, the way a
// caller holding doubles gives them to magstation; GeographicLib gets the
// very same values back as doubles.
const Stations& stations() {
    static const Stations list = [] {
        Stations s;
        std::mt19937_64 draw(0x6d6167737461ULL);
        auto uniform = [&draw] { return static_cast<double>(draw() >> 11) * 0x1p-53; };  // [0, 1)
        for (std::size_t i = 0; i < STATIONS; ++i) {
            const Real lat(static_cast<float>(-90.0 + 180.0 * uniform()));
            const Real lon(static_cast<float>(-180.0 + 360.0 * uniform()));
            s.latitude.push_back(lat);
            s.longitude.push_back(lon);
            s.latitude_degrees.push_back(static_cast<double>(lat.stored()));
            s.longitude_degrees.push_back(static_cast<double>(lon.stored()));
        }
        return s;
    }();
    return list;
}

// The exact path's results: the first decided outcome over the formats,
// without the public call.
const std::vector<StationResult>& exact_results() {
    static const std::vector<StationResult> results = [] {
        const Stations& s = stations();
        std::vector<StationResult> r(STATIONS);
        for (std::size_t i = 0; i < STATIONS; ++i) {
            r[i] = formats::decided_from(formats::EXACT_PATH, [&](const formats::Computations& format) {
                return format.station(s.latitude[i], s.longitude[i], ALTITUDE_KM);
            });
        }
        return r;
    }();
    return results;
}

bool same(const StationResult& a, const StationResult& b) {
    return std::memcmp(&a.values, &b.values, sizeof a.values) == 0 && a.ok == b.ok &&
           a.faulted_forming_fh == b.faulted_forming_fh && (a.ok || a.fault == b.fault);
}

// After the timed loop: the results against the exact path's.
void check(benchmark::State& state, const std::vector<StationResult>& results) {
    const std::vector<StationResult>& exact = exact_results();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < STATIONS; ++i) differ += !same(results[i], exact[i]);
    if (differ != 0) {
        state.SkipWithError((std::to_string(differ) + " stations differ from the exact path").c_str());
    }
}

// The figures: stations per second, and its inverse, the time per station.
void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(STATIONS));
    state.counters["time_per_station"] = benchmark::Counter(
        static_cast<double>(STATIONS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What GeographicLib gives for one station.
struct Field {
    double bx, by, bz;  // east, north, up, nT
    double h, f, d, i;  // horizontal, total, declination and inclination (degrees)
};

void geographiclib_magnetic_model(benchmark::State& state) {
    std::unique_ptr<const GeographicLib::MagneticModel> model;
    try {
        model = std::make_unique<const GeographicLib::MagneticModel>(MODEL_NAME, MODEL_DIR);
    } catch (const std::exception& e) {
        state.SkipWithError((std::string("the model does not load: ") + e.what()).c_str());
        return;
    }
    if (model->Degree() != 11 || model->Order() != 11) {
        state.SkipWithError("the model is not of degree and order 11");
        return;
    }
    const Stations& s = stations();
    std::vector<Field> results(STATIONS);
    for (auto _ : state) {
        for (std::size_t i = 0; i < STATIONS; ++i) {
            Field& r = results[i];
            (*model)(MODEL_EPOCH, s.latitude_degrees[i], s.longitude_degrees[i], ALTITUDE_M, r.bx, r.by, r.bz);
            GeographicLib::MagneticModel::FieldComponents(r.bx, r.by, r.bz, r.h, r.f, r.d, r.i);
        }
        benchmark::ClobberMemory();
    }
    // A main field at 300 km is some 20000 to 60000 nT.
    std::size_t implausible = 0;
    for (const Field& r : results) {
        implausible += !(std::isfinite(r.d) && std::isfinite(r.i) && r.f > 10000.0 && r.f < 80000.0);
    }
    if (implausible != 0) {
        state.SkipWithError((std::to_string(implausible) + " stations with an implausible field").c_str());
    }
    report(state);
}

void exact_path(benchmark::State& state, const formats::Computations* format) {
    const Stations& s = stations();
    exact_results();
    std::vector<StationResult> results(STATIONS);
    std::size_t undecided = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < STATIONS; ++i) {
            const formats::Outcome<StationResult> outcome = format->station(s.latitude[i], s.longitude[i], ALTITUDE_KM);
            undecided += !outcome.decided;
            results[i] = outcome.value;
        }
        benchmark::ClobberMemory();
    }
    // Only a decided outcome is the format's answer; none is expected here.
    if (undecided != 0) {
        state.SkipWithError((std::to_string(undecided) + " undecided outcomes").c_str());
    } else {
        check(state, results);
    }
    report(state);
}

// The bounded format's outcomes for all the stations in results and
// decided: one by one, or in lanes.
enum class Path { OneByOne, Lanes };
void fast_outcomes(Path path, const Stations& s, const std::vector<Real>& altitudes,
                   std::vector<StationResult>& results, bool* decided) {
    if (path == Path::Lanes) {
        formats::bounded.stations(s.latitude.data(), s.longitude.data(), altitudes.data(), STATIONS, results.data(),
                                  decided);
        return;
    }
    for (std::size_t i = 0; i < STATIONS; ++i) {
        const formats::Outcome<StationResult> outcome =
            formats::bounded.station(s.latitude[i], s.longitude[i], ALTITUDE_KM);
        results[i] = outcome.value;
        decided[i] = outcome.decided;
    }
}

// The fast path alone, one by one or in lanes, with the exact path for the
// stations it leaves undecided, and the share it leaves.
void fast_path(benchmark::State& state, Path path) {
    const Stations& s = stations();
    exact_results();
    std::vector<StationResult> results(STATIONS);
    const std::vector<Real> altitudes(STATIONS, ALTITUDE_KM);
    const std::unique_ptr<bool[]> decided(new bool[STATIONS]);
    std::size_t undecided = 0, runs = 0;
    for (auto _ : state) {
        fast_outcomes(path, s, altitudes, results, decided.get());
        for (std::size_t i = 0; i < STATIONS; ++i) {
            if (decided[i]) continue;
            ++undecided;
            results[i] =
                formats::FORMATS[formats::EXACT_PATH]->station(s.latitude[i], s.longitude[i], ALTITUDE_KM).value;
        }
        ++runs;
        benchmark::ClobberMemory();
    }
    check(state, results);
    state.counters["fallback_percent"] = 100.0 * static_cast<double>(undecided) / static_cast<double>(runs * STATIONS);
    report(state);
}

void public_compute_station(benchmark::State& state) {
    const Stations& s = stations();
    exact_results();
    std::vector<StationResult> results(STATIONS);
    for (auto _ : state) {
        for (std::size_t i = 0; i < STATIONS; ++i)
            results[i] = compute_station(s.latitude[i], s.longitude[i], ALTITUDE_KM);
        benchmark::ClobberMemory();
    }
    check(state, results);
    report(state);
}

void public_compute_stations(benchmark::State& state, unsigned threads) {
    const Stations& s = stations();
    exact_results();
    std::vector<StationResult> results(STATIONS);
    // One call before the timed ones: the pool's threads start at the first
    // call that wants them, and that call is not what is measured here.
    compute_stations(s.latitude, s.longitude, ALTITUDE_KM, results, threads);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_stations(s.latitude, s.longitude, ALTITUDE_KM, results, threads));
        benchmark::ClobberMemory();
    }
    check(state, results);
    report(state);
}

#if MAGSTATION_SOFTWARE_FORMAT
const char* const FIRST_FORMAT = "software";
#else
const char* const FIRST_FORMAT = "native";
#endif

void register_all() {
    auto setup = [](benchmark::internal::Benchmark* b) { b->UseRealTime()->Unit(benchmark::kMillisecond); };
    setup(benchmark::RegisterBenchmark("GeographicLib/MagneticModel", geographiclib_magnetic_model));
    setup(benchmark::RegisterBenchmark((std::string("magstation/exact_path/") + FIRST_FORMAT).c_str(), exact_path,
                                       formats::FORMATS[formats::EXACT_PATH]));
    setup(benchmark::RegisterBenchmark("magstation/fast_path/scalar", fast_path, Path::OneByOne));
    setup(benchmark::RegisterBenchmark("magstation/fast_path/lanes", fast_path, Path::Lanes));
    setup(benchmark::RegisterBenchmark("magstation/compute_station", public_compute_station));
    setup(benchmark::RegisterBenchmark("magstation/compute_stations/threads=1", public_compute_stations, 1u));
    setup(benchmark::RegisterBenchmark(
        ("magstation/compute_stations/threads=0(" + std::to_string(default_threads()) + ")").c_str(),
        public_compute_stations, 0u));
#if !MAGSTATION_SOFTWARE_FORMAT
    setup(benchmark::RegisterBenchmark("magstation/exact_path/software", exact_path, &formats::software));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
