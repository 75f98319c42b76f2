// The station API: each call is answered by the first working format that
// decides it (formats.hpp).
#include "magstation/station.hpp"

#include "model/formats.hpp"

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
