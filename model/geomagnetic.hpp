// Conversion between geographic and geomagnetic dipole coordinates, written
// once for a station's Reals and for several stations' Reals in lanes
// (numeric/bounded_lanes.hpp): geographic_to_geomagnetic_of<Real, Work> and
// geomagnetic_to_geographic_of<Real, Work> are geographic_to_geomagnetic and
// geomagnetic_to_geographic for Real and Work of either kind.
//
// Every named quantity is a Real, rounded where it is computed by `to_real`;
// a value written `..._w` is the unrounded working value of a computation that
// a later step uses as it stands.
#pragma once

#include "model/clamp.hpp"
#include "model/model.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace geomagnetic_constants {

inline constexpr magstation::Real POLE_COLAT_DEG{11.4f};
inline constexpr magstation::Real POLE_WEST_LONG_DEG{69.8f};
inline constexpr magstation::Real FULL_CIRCLE_DEG{360.0f};

}  // namespace geomagnetic_constants

// The dipole's pole: the cosine and sine of its colatitude, and the full
// turn in radians, derived once (geomagnetic.cpp).
struct Pole {
    Real cos, sin, turn;
};
const Pole& pole();

// The cosine and sine of an angle in degrees, each rounded to a Real; the
// angle in radians is kept whole.
template <class Real>
struct CosSin {
    Real cos, sin;
};

template <class Real, class Work>
[[gnu::always_inline]] inline CosSin<Real> cos_sin_of_degrees(Real degrees) {
    const Work radians = degrees * DEG_TO_RAD;
    return {to_real(cos(radians)), to_real(sin(radians))};
}

// The angle in radians, 0 ... the full turn, whose cosine is `cos_arc` and
// whose sine has the sign of `sin_arc`.
template <class Real>
[[gnu::always_inline]] inline Real arc_of_turn(Real cos_arc, Real sin_arc, magstation::Real turn) {
    const Real arc = to_real(acos(cos_arc));
    return when(
        sin_arc < 0, [&] { return to_real(turn - arc); }, arc);
}

template <class Real, class Work>
[[gnu::always_inline]] inline void geographic_to_geomagnetic_of(Real latitude, Real longitude, Real& gm_lat,
                                                                Real& gm_long) {
    using namespace geomagnetic_constants;
    const Pole& p = pole();
    const Real w = to_real(longitude + POLE_WEST_LONG_DEG);
    const auto [cos_lat, sin_lat] = cos_sin_of_degrees<Real, Work>(latitude);
    const auto [cos_w, sin_w] = cos_sin_of_degrees<Real, Work>(w);
    const Real s = clamp((cos_lat * cos_w) * p.sin + sin_lat * p.cos);
    const Work lat_arc_w = asin(s);
    const Real lat_arc = to_real(lat_arc_w);
    const Real cos_gm = to_real(cos(lat_arc_w));
    const Real sin_gl = to_real((cos_lat * sin_w) / cos_gm);
    const Real cos_gl = clamp(((cos_lat * cos_w) * p.cos - sin_lat * p.sin) / cos_gm);
    const Real long_arc = arc_of_turn(cos_gl, sin_gl, p.turn);
    gm_lat = to_real(lat_arc / DEG_TO_RAD);
    gm_long = to_real(long_arc / DEG_TO_RAD);
}

template <class Real, class Work>
[[gnu::always_inline]] inline void geomagnetic_to_geographic_of(Real gm_lat, Real gm_long, Real& latitude,
                                                                Real& longitude) {
    using namespace geomagnetic_constants;
    const Pole& p = pole();
    const auto [cos_gm, sin_gm] = cos_sin_of_degrees<Real, Work>(gm_lat);
    const auto [cos_gl, sin_gl] = cos_sin_of_degrees<Real, Work>(gm_long);
    const Real s = clamp(sin_gm * p.cos - (cos_gm * cos_gl) * p.sin);
    const Work lat_arc_w = asin(s);
    const Real lat_arc = to_real(lat_arc_w);
    const Real cos_lat = to_real(cos(lat_arc_w));
    const Real sin_w = to_real((cos_gm * sin_gl) / cos_lat);
    const Real cos_w = clamp(((cos_gm * cos_gl) * p.cos + sin_gm * p.sin) / cos_lat);
    const Real long_arc = arc_of_turn(cos_w, sin_w, p.turn);
    latitude = to_real(lat_arc / DEG_TO_RAD);
    const Work v_w = long_arc / DEG_TO_RAD - POLE_WEST_LONG_DEG;
    Real east = to_real(v_w);
    east = when(
        v_w < 0, [&] { return to_real(FULL_CIRCLE_DEG + east); }, east);
    longitude = east;
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
