// Cost of the model's arithmetic: one main-field evaluation, one coordinate
// conversion, and one whole station through the station API (conversion,
// field, the roundings to thousandths and fH, as one computation).
#include "model/formats.hpp"
#include "model/model.hpp"
#include "numeric/builtins.hpp"

#include "magstation/station.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace magstation;

struct Station {
    Real lat, lon;
};

// A spread of stations over the globe, so that branch patterns are not all alike.
std::vector<Station> stations() {
    std::vector<Station> list;
    for (int i = 0; i < 64; ++i) {
        Work lat = -89.0L + 178.0L * static_cast<Work>((i * 37) % 64) / 63.0L;
        Work lon = 360.0L * static_cast<Work>((i * 23) % 64) / 64.0L;
        list.push_back({to_real(lat), to_real(lon)});
    }
    return list;
}

const Real ALTITUDE(300.0f);

void BM_main_field(benchmark::State& state) {
    const auto list = stations();
    std::size_t i = 0;
    Real x, y, z, f, dip, dec, modip;
    for (auto _ : state) {
        const Station& s = list[i++ & 63];
        main_field(s.lat, s.lon, ALTITUDE, x, y, z, f, dip, dec, modip);
        benchmark::DoNotOptimize(modip);
    }
}
BENCHMARK(BM_main_field);

void BM_geographic_to_geomagnetic(benchmark::State& state) {
    auto list = stations();
    std::size_t i = 0;
    Real gm_lat, gm_long;
    for (auto _ : state) {
        const Station& s = list[i++ & 63];
        geographic_to_geomagnetic(s.lat, s.lon, gm_lat, gm_long);
        benchmark::DoNotOptimize(gm_lat);
    }
}
BENCHMARK(BM_geographic_to_geomagnetic);

void BM_station(benchmark::State& state) {
    const auto list = stations();
    std::size_t i = 0;
    for (auto _ : state) {
        const Station& s = list[i++ & 63];
        const StationResult r = compute_station(s.lat, s.lon);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_station);

// The same station faulting: latitude 180 (a noted DOMAIN status), and an
// altitude at the Earth's centre (two kinds of fault flag, and the run in
// the software format that tells them apart). The library refuses that
// altitude, so it is computed by the exact path below the API; the call
// itself refuses it for the cost of a comparison (BM_station_refused).
void BM_station_faulting(benchmark::State& state) {
    const Real latitude(static_cast<float>(state.range(0)));
    const Real altitude(state.range(0) == 0 ? -6378.137f : 300.0f);
    for (auto _ : state) {
        const StationResult r = formats::decided_from(formats::EXACT_PATH, [&](const formats::Computations& format) {
            return format.station(latitude, Real(0.0f), altitude);
        });
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_station_faulting)->Arg(180)->Arg(0);

void BM_station_refused(benchmark::State& state) {
    for (auto _ : state) {
        const StationResult r = compute_station(Real(40.0f), Real(250.0f), Real(-6378.137f));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_station_refused);

void BM_sin(benchmark::State& state) {
    Work x = 0.7L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(magstation::sin(x));
        x += 0.001L;
    }
}
BENCHMARK(BM_sin);

void BM_asin(benchmark::State& state) {
    Work x = 0.1L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(magstation::asin(x));
        x += 1e-9L;
    }
}
BENCHMARK(BM_asin);

}  // namespace

BENCHMARK_MAIN();
