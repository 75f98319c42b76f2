// The station recipe, once: the dialogue's conversion, field, roundings and
// fH, as computations whose faults come back as values. Compiled for each
// working format of the library (formats.hpp).
#include "model/formats.hpp"
#include "model/roundings.hpp"
#include "model/stations_lanes.hpp"
#include "model/model.hpp"
#include "numeric/computation.hpp"

#include <algorithm>

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
Real thousandths(Real v) { return thousandths_of(v); }

Real gyrofrequency(Real f_total) { return gyrofrequency_of(f_total); }

namespace {

using formats::Outcome;

// Everything up to fh: the conversion, the field and the four roundings.
void station_before_fh(Real latitude, Real longitude, Real altitude_km, StationValues& v) {
    geographic_to_geomagnetic(latitude, longitude, v.gm_lat_raw, v.gm_long_raw);
    main_field(latitude, longitude, altitude_km, v.x_north, v.y_east, v.z_down, v.f_total, v.dip_raw, v.dec,
               v.modip_raw);
    v.gm_lat = thousandths(v.gm_lat_raw);
    v.gm_long = thousandths(v.gm_long_raw);
    v.dip = thousandths(v.dip_raw);
    v.modip = thousandths(v.modip_raw);
    raise_pending_faults();
}

// The value that `compute(value)` computes, or its fault.
template <class T, class Compute>
Outcome<Result<T>> computed(Compute compute) {
    T value{};
    const Caught caught = run_computation([&] {
        compute(value);
        give_results(value);
    });
    if (caught.fault) return {*caught.fault, caught.decided};
    return {value, true};
}

Outcome<StationResult> station(Real latitude, Real longitude, Real altitude_km) noexcept {
    StationResult result{};
    StationValues& v = result.values;
    const Caught caught = run_computation([&] {
        take_inputs(latitude, longitude, altitude_km);
        station_before_fh(latitude, longitude, altitude_km, v);
        v.fh = gyrofrequency(v.f_total);
        raise_pending_faults();
        give_results(v);
    });
    if (!caught.decided) return {result, false};
    result.ok = !caught.fault;
    if (caught.fault) {
        // Which part faulted: the one before fh alone tells (whichever of its
        // faults came first). Faults are rare, so the common path pays
        // nothing for the question.
        result.fault = *caught.fault;
        const Caught early = run_computation([&] {
            take_inputs(latitude, longitude, altitude_km);
            station_before_fh(latitude, longitude, altitude_km, v);
            give_results(v);
        });
        result.faulted_forming_fh = !early.fault;
        v.fh = Real();
    }
    return {result, true};
}

#if MAGSTATION_BOUNDED_FORMAT

// Stations in groups of STATION_LANES, computed at once in lanes: the same
// outcome as station() for each, but for the stations of a group whose
// shared flags leave it undecided.
void stations(const Real* latitude, const Real* longitude, const Real* altitude_km, std::size_t count,
              StationResult* out, bool* decided) noexcept {
    const Real filler(0.25f);  // for the lanes beyond the last station
    for (std::size_t first = 0; first < count; first += STATION_LANES) {
        const std::size_t n = std::min<std::size_t>(STATION_LANES, count - first);
        Real lat[STATION_LANES], lon[STATION_LANES], alt[STATION_LANES];
        for (std::size_t i = 0; i < STATION_LANES; ++i) {
            lat[i] = i < n ? latitude[first + i] : filler;
            lon[i] = i < n ? longitude[first + i] : filler;
            alt[i] = i < n ? altitude_km[first + i] : filler;
        }
        StationValues values[STATION_LANES];
        bool doubted[STATION_LANES];
        const Caught group = run_computation([&] {
            take_inputs(lat, lon, alt);
            stations_in_lanes(lat, lon, alt, values, doubted);
            give_results(values, doubted);
        });
        for (std::size_t i = 0; i < n; ++i) {
            StationResult& r = out[first + i];
            r = StationResult{};
            r.values = values[i];
            r.ok = group.decided && !doubted[i];
            decided[first + i] = r.ok;
        }
    }
}

#else

void stations(const Real* latitude, const Real* longitude, const Real* altitude_km, std::size_t count,
              StationResult* out, bool* decided) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const Outcome<StationResult> outcome = station(latitude[i], longitude[i], altitude_km[i]);
        out[i] = outcome.value;
        decided[i] = outcome.decided;
    }
}

#endif

Outcome<Result<GeomagneticPosition>> geomagnetic(Real latitude, Real longitude) noexcept {
    return computed<GeomagneticPosition>([&](GeomagneticPosition& position) {
        take_inputs(latitude, longitude);
        geographic_to_geomagnetic(latitude, longitude, position.gm_lat, position.gm_long);
    });
}

Outcome<Result<GeographicPosition>> geographic(Real gm_lat, Real gm_long) noexcept {
    return computed<GeographicPosition>([&](GeographicPosition& position) {
        take_inputs(gm_lat, gm_long);
        geomagnetic_to_geographic(gm_lat, gm_long, position.latitude, position.longitude);
    });
}

}  // namespace
}  // namespace MAGSTATION_FORMAT_NAMESPACE

#if MAGSTATION_BOUNDED_FORMAT && MAGSTATION_BOUND_PLANT
extern const formats::Computations formats::bounded_planted{station, geomagnetic, geographic, stations};
#elif MAGSTATION_BOUNDED_FORMAT
extern const formats::Computations formats::bounded{station, geomagnetic, geographic, stations};
#elif MAGSTATION_SOFTWARE_FORMAT
extern const formats::Computations formats::software{station, geomagnetic, geographic, stations};
#else
extern const formats::Computations formats::native{station, geomagnetic, geographic, stations};
#endif

}  // namespace magstation
