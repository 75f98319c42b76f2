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

// Whether the bounded format answers first when the environment does not
// say. Where the exact path is the software format it is many times faster;
// where the x87 computes the exact path, the scalar bounded path is slower
// than the x87 for now, and the exact path is taken unless asked otherwise.
#if MAGSTATION_SOFTWARE_FORMAT
constexpr bool FAST_PATH_BY_DEFAULT = true;
#else
constexpr bool FAST_PATH_BY_DEFAULT = false;
#endif

// Stations a thread claims at a time: some tens of microseconds of work.
constexpr std::size_t BATCH_GRAIN = 256;

}  // namespace

bool formats::fast_path_enabled() noexcept {
    static const bool enabled = [] {
        const char* const setting = std::getenv("MAGSTATION_FAST_PATH");
        if (setting != nullptr && std::strcmp(setting, "0") == 0) return false;
        if (setting != nullptr && std::strcmp(setting, "1") == 0) return true;
        return FAST_PATH_BY_DEFAULT;
    }();
    return enabled;
}

}  // namespace magstation

namespace magstation {

StationResult compute_station(Real latitude, Real longitude, Real altitude_km) noexcept {
    return formats::first_decided(
        [&](const formats::Computations& format) { return format.station(latitude, longitude, altitude_km); });
}

Result<GeomagneticPosition> to_geomagnetic(Real latitude, Real longitude) noexcept {
    return formats::first_decided(
        [&](const formats::Computations& format) { return format.to_geomagnetic(latitude, longitude); });
}

Result<GeographicPosition> to_geographic(Real gm_lat, Real gm_long) noexcept {
    return formats::first_decided(
        [&](const formats::Computations& format) { return format.to_geographic(gm_lat, gm_long); });
}

}  // namespace magstation

namespace magstation {

std::size_t compute_stations(std::span<const Real> latitude, std::span<const Real> longitude, Real altitude_km,
                             std::span<StationResult> results, unsigned threads) noexcept {
    const std::size_t n = std::min({latitude.size(), longitude.size(), results.size()});
    std::atomic<std::size_t> faulted{0};
    pool::parallel_for(n, BATCH_GRAIN, threads, [&](std::size_t begin, std::size_t end) {
        std::size_t faults = 0;
        for (std::size_t i = begin; i < end; ++i) {
            results[i] = compute_station(latitude[i], longitude[i], altitude_km);
            faults += !results[i].ok;
        }
        if (faults != 0) faulted.fetch_add(faults, std::memory_order_relaxed);
    });
    return faulted.load(std::memory_order_relaxed);
}

unsigned default_threads() noexcept { return pool::default_threads(); }

}  // namespace magstation
