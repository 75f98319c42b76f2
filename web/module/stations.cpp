// Many stations at their own altitudes, over the C++ batch call: see
// stations.hpp.
#include "stations.hpp"

#include "magstation/fault.hpp"
#include "magstation/station.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

namespace {

using magstation::Fault;
using magstation::Real;

// The C interface's number of a fault (magstation.h): 100 + k for the
// floating-point fault M61kk, 1000 * f + 200 + n for the status n of
// built-in function f (anint 1 ... sqrt 7), 9000 + n for the refusal E000n.
int fault_number(const Fault& fault) {
    switch (fault.family()) {
        case Fault::Family::FloatingPoint: return 100 + static_cast<int>(fault.fp_fault());
        case Fault::Family::Refusal: return 9000 + static_cast<int>(fault.refused());
        case Fault::Family::MathFunction: break;
    }
    return 1000 * (static_cast<int>(fault.function()) + 1) + 200 + static_cast<int>(fault.status());
}

magstation_station c_station(const magstation::StationValues& v) {
    return {v.gm_lat.stored(),     v.gm_long.stored(),     v.modip.stored(),     v.fh.stored(),      v.dip.stored(),
            v.x_north.stored(),    v.y_east.stored(),      v.z_down.stored(),    v.f_total.stored(), v.dec.stored(),
            v.gm_lat_raw.stored(), v.gm_long_raw.stored(), v.modip_raw.stored(), v.dip_raw.stored()};
}

magstation_station nan_station() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
}

// Stations handed to the batch call at a time: its lanes take them in
// groups, and the results stay on the stack.
constexpr std::size_t BATCH = 64;

}  // namespace

extern "C" size_t magstation_web_compute_each(size_t count, const float* latitude, const float* longitude,
                                              const float* altitude_km, struct magstation_station* out, int* faults) {
    std::size_t faulted = 0;
    Real lat[BATCH], lon[BATCH], alt[BATCH];
    magstation::StationResult results[BATCH];
    for (std::size_t first = 0; first < count; first += BATCH) {
        const std::size_t n = std::min(BATCH, count - first);
        for (std::size_t i = 0; i < n; ++i) {
            lat[i] = Real(latitude[first + i]);
            lon[i] = Real(longitude[first + i]);
            alt[i] = Real(altitude_km[first + i]);
        }
        magstation::compute_stations(std::span<const Real>(lat, n), std::span<const Real>(lon, n),
                                     std::span<const Real>(alt, n), std::span<magstation::StationResult>(results, n),
                                     1);
        for (std::size_t i = 0; i < n; ++i) {
            const magstation::StationResult& r = results[i];
            faults[first + i] = r ? 0 : fault_number(r.fault);
            out[first + i] = r ? c_station(r.values) : nan_station();
            if (!r) ++faulted;
        }
    }
    return faulted;
}
