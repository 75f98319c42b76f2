// The station recipe, once: the dialogue's conversion, field, roundings and
// fH, as computations whose faults come back as values. Compiled for each
// working format of the library (formats.hpp).
#include "model/formats.hpp"
#include "model/model.hpp"
#include "numeric/computation.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

const Real ROUND_SCALE(1000.0f);
const Real FH_SCALE(2840.0f);

}  // namespace

// The product and the quotient stay in the working format and are rounded to
// a Real by the store.
Real thousandths(Real v) { return to_real(anint(v * ROUND_SCALE) / ROUND_SCALE); }

Real gyrofrequency(Real f_total) { return to_real(anint(f_total * FH_SCALE) / ROUND_SCALE); }

namespace {

using formats::Outcome;

// Everything up to fh: the conversion, the field and the four roundings.
void station_before_fh(Real latitude, Real longitude, Real altitude_km, StationValues& v) {
    const int direction = 0;
    convert_geomagnetic(direction, longitude, latitude, v.gm_long_raw, v.gm_lat_raw);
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

Outcome<Result<GeomagneticPosition>> geomagnetic(Real latitude, Real longitude) noexcept {
    return computed<GeomagneticPosition>([&](GeomagneticPosition& position) {
        const int direction = 0;
        take_inputs(latitude, longitude);
        convert_geomagnetic(direction, longitude, latitude, position.gm_long, position.gm_lat);
    });
}

Outcome<Result<GeographicPosition>> geographic(Real gm_lat, Real gm_long) noexcept {
    return computed<GeographicPosition>([&](GeographicPosition& position) {
        const int direction = 1;
        take_inputs(gm_lat, gm_long);
        convert_geomagnetic(direction, position.longitude, position.latitude, gm_long, gm_lat);
    });
}

}  // namespace
}  // namespace MAGSTATION_FORMAT_NAMESPACE

#if MAGSTATION_BOUNDED_FORMAT && MAGSTATION_BOUND_PLANT
extern const formats::Computations formats::bounded_planted{station, geomagnetic, geographic};
#elif MAGSTATION_BOUNDED_FORMAT
extern const formats::Computations formats::bounded{station, geomagnetic, geographic};
#elif MAGSTATION_SOFTWARE_FORMAT
extern const formats::Computations formats::software{station, geomagnetic, geographic};
#else
extern const formats::Computations formats::native{station, geomagnetic, geographic};
#endif

}  // namespace magstation
