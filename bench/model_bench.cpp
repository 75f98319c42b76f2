// Cost of the model's arithmetic: one main-field evaluation, one coordinate
// conversion, and one whole station as the dialogue computes it (conversion,
// field, the roundings to thousandths and fH).
#include "model/model.hpp"
#include "numeric/numeric.hpp"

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
const Real ROUND_SCALE(1000.0f);
const Real FH_SCALE(2840.0f);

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

void BM_convert_geomagnetic(benchmark::State& state) {
    auto list = stations();
    std::size_t i = 0;
    Real gm_long, gm_lat;
    const int direction = 0;
    for (auto _ : state) {
        Station& s = list[i++ & 63];
        convert_geomagnetic(direction, s.lon, s.lat, gm_long, gm_lat);
        benchmark::DoNotOptimize(gm_lat);
    }
}
BENCHMARK(BM_convert_geomagnetic);

Real thousandths(Real v) { return to_real(anint(v * ROUND_SCALE) / ROUND_SCALE); }

void BM_station(benchmark::State& state) {
    auto list = stations();
    std::size_t i = 0;
    Real gm_lat, gm_long, x, y, z, f, dip, dec, modip, fh;
    for (auto _ : state) {
        Station& s = list[i++ & 63];
        const int direction = 0;
        convert_geomagnetic(direction, s.lon, s.lat, gm_long, gm_lat);
        main_field(s.lat, s.lon, ALTITUDE, x, y, z, f, dip, dec, modip);
        gm_lat = thousandths(gm_lat);
        gm_long = thousandths(gm_long);
        dip = thousandths(dip);
        modip = thousandths(modip);
        fh = to_real(anint(f * FH_SCALE) / ROUND_SCALE);
        benchmark::DoNotOptimize(fh);
        benchmark::DoNotOptimize(modip);
    }
}
BENCHMARK(BM_station);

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
