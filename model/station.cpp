// The station API: each call is answered by the first working format that
// decides it (formats.hpp).
#include "magstation/station.hpp"

#include "model/formats.hpp"
#include "model/pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace magstation {
namespace {

// Whether the bounded format answers one station first when the
// environment does not say. Where the exact path is the software format it
// is many times faster; where the x87 computes the exact path, one station
// in the bounded format is slower than the x87, and the exact path is taken
// unless asked otherwise. Many stations, in lanes, are faster everywhere.
#if MAGSTATION_SOFTWARE_FORMAT
constexpr bool FAST_PATH_FOR_ONE = true;
#else
constexpr bool FAST_PATH_FOR_ONE = false;
#endif

// Stations a thread claims at a time: some hundreds of microseconds of work.
constexpr std::size_t BATCH_GRAIN = 256;

// A refused station: no value, the refusal.
StationResult refused_station(Refusal refusal) noexcept {
    StationResult r{};
    r.fault = Fault::refusal(refusal);
    return r;
}

// The refusal of a station's inputs, altitude first; 0 when none.
Refusal refused_input(Real latitude, Real longitude, Real altitude_km) noexcept {
    if (!altitude_in_range(altitude_km)) return Refusal::Altitude;
    if (is_nan(latitude)) return Refusal::Latitude;
    if (is_nan(longitude)) return Refusal::Longitude;
    return Refusal{};
}

// The refusal of a position's coordinates; 0 when none.
Refusal refused_position(Real latitude, Real longitude) noexcept {
    return refused_input(latitude, longitude, STATION_ALTITUDE_KM);
}

}  // namespace

bool formats::fast_path_enabled(Stations stations) noexcept {
    // 0 or 1 from the environment, or -1.
    static const int setting = [] {
        const char* const value = std::getenv("MAGSTATION_FAST_PATH");
        if (value != nullptr && std::strcmp(value, "0") == 0) return 0;
        if (value != nullptr && std::strcmp(value, "1") == 0) return 1;
        return -1;
    }();
    if (setting >= 0) return setting == 1;
    return stations == Stations::Many || FAST_PATH_FOR_ONE;
}

}  // namespace magstation

namespace magstation {

StationResult compute_station(Real latitude, Real longitude, Real altitude_km) noexcept {
    if (const Refusal refusal = refused_input(latitude, longitude, altitude_km); refusal != Refusal{})
        return refused_station(refusal);
    return formats::first_decided(
        [&](const formats::Computations& format) { return format.station(latitude, longitude, altitude_km); });
}

Result<GeomagneticPosition> to_geomagnetic(Real latitude, Real longitude) noexcept {
    if (const Refusal refusal = refused_position(latitude, longitude); refusal != Refusal{})
        return Fault::refusal(refusal);
    return formats::first_decided(
        [&](const formats::Computations& format) { return format.to_geomagnetic(latitude, longitude); });
}

Result<GeographicPosition> to_geographic(Real gm_lat, Real gm_long) noexcept {
    if (const Refusal refusal = refused_position(gm_lat, gm_long); refusal != Refusal{}) return Fault::refusal(refusal);
    return formats::first_decided(
        [&](const formats::Computations& format) { return format.to_geographic(gm_lat, gm_long); });
}

}  // namespace magstation

namespace magstation {

namespace {

// Stations [0, count) of the arrays on the calling thread, at most
// BATCH_GRAIN of them: the first format's batch, then the exact path for
// the stations it left undecided. A refused station is never computed: the
// batch's lane for it computes the dialogue's station 0, 0 at its altitude
// instead, as a filler, and its result is the refusal. Returns how many
// faulted.
std::size_t stations_here(const Real* latitude, const Real* longitude, const Real* altitude_km, std::size_t count,
                          StationResult* results) noexcept {
    Refusal refused[BATCH_GRAIN];
    bool any_refused = false;
    for (std::size_t i = 0; i < count; ++i) {
        refused[i] = refused_input(latitude[i], longitude[i], altitude_km[i]);
        any_refused = any_refused || refused[i] != Refusal{};
    }
    Real filled_latitude[BATCH_GRAIN], filled_longitude[BATCH_GRAIN], filled_altitude[BATCH_GRAIN];
    if (any_refused) {
        for (std::size_t i = 0; i < count; ++i) {
            const bool filler = refused[i] != Refusal{};
            filled_latitude[i] = filler ? Real() : latitude[i];
            filled_longitude[i] = filler ? Real() : longitude[i];
            filled_altitude[i] = filler ? STATION_ALTITUDE_KM : altitude_km[i];
        }
        latitude = filled_latitude;
        longitude = filled_longitude;
        altitude_km = filled_altitude;
    }

    const std::size_t first_format = formats::fast_path_enabled(formats::Stations::Many) ? 0 : formats::EXACT_PATH;
    bool decided[BATCH_GRAIN];
    formats::FORMATS[first_format]->stations(latitude, longitude, altitude_km, count, results, decided);
    std::size_t faults = 0;
    for (std::size_t i = 0; i < count; ++i) {
        StationResult& r = results[i];
        if (refused[i] != Refusal{}) {
            r = refused_station(refused[i]);
        } else if (!decided[i]) {
            r = formats::decided_from(first_format + 1, [&](const formats::Computations& format) {
                return format.station(latitude[i], longitude[i], altitude_km[i]);
            });
        }
        faults += !r.ok;
    }
    return faults;
}

// compute_stations, for altitude_km(begin, altitudes) the altitudes of the
// stations from begin on.
template <class Altitudes>
std::size_t stations_on_pool(std::span<const Real> latitude, std::span<const Real> longitude,
                             std::span<StationResult> results, std::size_t n, unsigned threads,
                             Altitudes altitude_km) noexcept {
    std::atomic<std::size_t> faulted{0};
    pool::parallel_for(n, BATCH_GRAIN, threads, [&](std::size_t begin, std::size_t end) {
        std::size_t faults = 0;
        Real altitudes[BATCH_GRAIN];
        for (std::size_t chunk = begin; chunk < end; chunk += BATCH_GRAIN) {
            const std::size_t count = std::min(end - chunk, BATCH_GRAIN);
            faults += stations_here(&latitude[chunk], &longitude[chunk], altitude_km(chunk, count, altitudes), count,
                                    &results[chunk]);
        }
        if (faults != 0) faulted.fetch_add(faults, std::memory_order_relaxed);
    });
    return faulted.load(std::memory_order_relaxed);
}

}  // namespace

std::size_t compute_stations(std::span<const Real> latitude, std::span<const Real> longitude, Real altitude_km,
                             std::span<StationResult> results, unsigned threads) noexcept {
    const std::size_t n = std::min({latitude.size(), longitude.size(), results.size()});
    if (!altitude_in_range(altitude_km)) {
        std::fill_n(results.begin(), n, refused_station(Refusal::Altitude));
        return n;
    }
    return stations_on_pool(latitude, longitude, results, n, threads,
                            [altitude_km](std::size_t, std::size_t count, Real* altitudes) -> const Real* {
                                std::fill_n(altitudes, count, altitude_km);
                                return altitudes;
                            });
}

std::size_t compute_stations(std::span<const Real> latitude, std::span<const Real> longitude,
                             std::span<const Real> altitude_km, std::span<StationResult> results,
                             unsigned threads) noexcept {
    const std::size_t n = std::min({latitude.size(), longitude.size(), altitude_km.size(), results.size()});
    return stations_on_pool(latitude, longitude, results, n, threads,
                            [altitude_km](std::size_t begin, std::size_t, Real*) { return &altitude_km[begin]; });
}

unsigned default_threads() noexcept { return pool::default_threads(); }

}  // namespace magstation
