// Several stations at once, a station in each lane of the bounded format's
// vectors (numeric/bounded_lanes.hpp, numeric/builtins_lanes.hpp): the
// conversion, the field and the roundings of the recipe, from the same
// sources as one station's (geomagnetic.hpp, main_field.hpp, roundings.hpp),
// so the same Reals wherever a lane is certified.
//
// On x86-64 the lanes are compiled twice, for AVX2 and for the baseline
// SSE2, and the processor chooses once; both give the same bits, as every
// lane's operation is the same IEEE double operation either way.
#include "model/stations_lanes.hpp"

#if MAGSTATION_BOUNDED_FORMAT

// The lanes' vectors never cross a call: everything below is inlined into
// the two functions that the processor chooses between (flatten).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "model/geomagnetic.hpp"
#include "model/main_field.hpp"
#include "model/roundings.hpp"
#include "numeric/builtins_lanes.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

static_assert(STATION_LANES == lanes::LANES);

MAGSTATION_LANES_INLINE void in_lanes(const Real latitude[], const Real longitude[], const Real altitude_km[],
                                      StationValues values[], bool doubted[]) {
    lanes::clear_doubt();
    RealLanes lat = RealLanes::load(latitude), lon = RealLanes::load(longitude);
    const RealLanes alt = RealLanes::load(altitude_km);

    RealLanes gm_lat_raw, gm_long_raw;
    geographic_to_geomagnetic_of<RealLanes, WorkLanes>(lat, lon, gm_lat_raw, gm_long_raw);
    RealLanes x_north, y_east, z_down, f_total, dip_raw, dec, modip_raw;
    main_field_of<RealLanes, WorkLanes>(lat, lon, alt, x_north, y_east, z_down, f_total, dip_raw, dec, modip_raw);
    const RealLanes gm_lat = thousandths_of(gm_lat_raw), gm_long = thousandths_of(gm_long_raw);
    const RealLanes dip = thousandths_of(dip_raw), modip = thousandths_of(modip_raw);
    const RealLanes fh = gyrofrequency_of(f_total);

    const lanes::Mask doubt = lanes::doubted_lanes();
    for (int i = 0; i < STATION_LANES; ++i) {
        StationValues& v = values[i];
        v.gm_lat = gm_lat.lane(i);
        v.gm_long = gm_long.lane(i);
        v.modip = modip.lane(i);
        v.fh = fh.lane(i);
        v.dip = dip.lane(i);
        v.x_north = x_north.lane(i);
        v.y_east = y_east.lane(i);
        v.z_down = z_down.lane(i);
        v.f_total = f_total.lane(i);
        v.dec = dec.lane(i);
        v.gm_lat_raw = gm_lat_raw.lane(i);
        v.gm_long_raw = gm_long_raw.lane(i);
        v.modip_raw = modip_raw.lane(i);
        v.dip_raw = dip_raw.lane(i);
        doubted[i] = doubt[i] != 0;
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] void in_avx2(const Real latitude[], const Real longitude[],
                                                   const Real altitude_km[], StationValues values[], bool doubted[]) {
    in_lanes(latitude, longitude, altitude_km, values, doubted);
}
[[gnu::flatten]] void in_baseline(const Real latitude[], const Real longitude[], const Real altitude_km[],
                                  StationValues values[], bool doubted[]) {
    in_lanes(latitude, longitude, altitude_km, values, doubted);
}
#else
// Flattened but in WebAssembly, whose engine compiles a function of the
// size of the whole station with a register allocator of its lower tier:
// there the lanes' larger pieces stay calls (bounded_lanes.hpp).
#if defined(__wasm__)
#define MAGSTATION_LANES_FLATTEN
#else
#define MAGSTATION_LANES_FLATTEN [[gnu::flatten]]
#endif
MAGSTATION_LANES_FLATTEN void in_everywhere(const Real latitude[], const Real longitude[], const Real altitude_km[],
                                            StationValues values[], bool doubted[]) {
    in_lanes(latitude, longitude, altitude_km, values, doubted);
}
#undef MAGSTATION_LANES_FLATTEN
#endif

}  // namespace

void stations_in_lanes(const Real latitude[], const Real longitude[], const Real altitude_km[], StationValues values[],
                       bool doubted[]) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? in_avx2 : in_baseline)(latitude, longitude, altitude_km, values, doubted);
#else
    in_everywhere(latitude, longitude, altitude_km, values, doubted);
#endif
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation

#endif
