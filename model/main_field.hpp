// The main-field model at one point, written once for a station's Reals
// and for several stations' Reals in lanes (numeric/bounded_lanes.hpp):
// main_field_of<Real, Work> is main_field for Real and Work of either kind.
//
// 1. The point: geodetic latitude, longitude and altitude on the ellipsoid
//    become Earth-centred Cartesian coordinates p = (px, py, pz) in units of
//    the reference radius 6371.2 km (x toward latitude 0 longitude 0, y
//    toward longitude 90 east, z toward the north pole).
// 2. The inverted point: u = p / |p|^2, with q = 1 / |p|^2. Inversion in the
//    unit sphere turns the terms of the exterior expansion, which fall off as
//    powers of 1 / |p|, into homogeneous polynomials in u, one per degree, so
//    that the field follows from polynomial evaluation in u.
// 3. The recursion (recursion.hpp) evaluates the expansion at u by
//    Horner's rule over the degrees, and leaves four sums W(1 ... 4).
// 4. The field vector in the Earth-centred axes follows from W(1 ... 4), u,
//    p and the factor 2 q^(3/2) that undoes the inversion; it is then turned
//    into north, east and down components at the point, and the angles dip,
//    declination and modified dip follow from them.
//
// Every named quantity is a Real, rounded where it is computed by `to_real`;
// a value written `..._w` is the unrounded working value of a computation that
// a later step uses as it stands.
#pragma once

#include "model/clamp.hpp"
#include "model/model.hpp"
#include "model/recursion.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace main_field_constants {

inline constexpr magstation::Real ELLIPSOID_A2{40680924.0f};
inline constexpr magstation::Real ELLIPSOID_B2{40408588.0f};
inline constexpr magstation::Real ELLIPSOID_A2_B2{272336.0f};
inline constexpr magstation::Real REF_RADIUS_KM{6371.2f};
inline constexpr magstation::Real TWO{2.0f};
inline constexpr magstation::Real HALF{0.5f};
inline constexpr magstation::Real ONE{1.0f};

}  // namespace main_field_constants

template <class Real, class Work>
[[gnu::always_inline]] inline void main_field_of(const Real& geolatitude, const Real& geolongitude,
                                                 const Real& altitude_km, Real& x_north, Real& y_east, Real& z_down,
                                                 Real& f_total, Real& dip, Real& dec, Real& modip) {
    using namespace main_field_constants;
    const Real latitude = geolatitude, longitude = geolongitude, altitude = altitude_km;

    // The point, in units of the reference radius.
    const Work lat_r_w = latitude * DEG_TO_RAD;
    const Real sin_lat = to_real(sin(lat_r_w));
    const Real cos_lat = to_real(cos(to_real(lat_r_w)));
    const Real den = to_real(sqrt(ELLIPSOID_A2 - (sin_lat * sin_lat) * ELLIPSOID_A2_B2));
    const Work lon_r_w = longitude * DEG_TO_RAD;
    const Real cos_lon = to_real(cos(lon_r_w));
    const Real sin_lon = to_real(sin(to_real(lon_r_w)));
    const Real pz = to_real(((ELLIPSOID_B2 / den + altitude) * sin_lat) / REF_RADIUS_KM);
    const Work cyl_w = ((ELLIPSOID_A2 / den + altitude) * cos_lat) / REF_RADIUS_KM;
    const Real cyl = to_real(cyl_w);
    const Real px = to_real(cyl_w * cos_lon);
    const Real py = to_real(cyl * sin_lon);

    // The inverted point.
    const Work q_w = ONE / ((px * px + py * py) + pz * pz);
    const Real q = to_real(q_w);
    const Real ux = to_real(q_w * px);
    const Real uy = to_real(py * q);
    const Real uz = to_real(pz * q);

    // The recursion: the degree-11 block stands in the working array from the start.
    Real W[5];
    recursion_sums(ux, uy, uz, W);

    // The field in Earth-centred axes.
    const Real s = to_real(((W[2] * uz + W[3] * ux) + W[4] * uy) * TWO + W[1] * HALF);
    const Real scale = to_real((q + q) * sqrt(q));
    const Real xc = to_real((W[3] - s * px) * scale);
    const Real yc = to_real((W[4] - s * py) * scale);
    const Work zc_w = (W[2] - s * pz) * scale;  // used only unrounded
    const Real total = to_real(sqrt((xc * xc + yc * yc) + zc_w * zc_w));

    // Local components.
    const Real hm = to_real(sin_lon * yc + cos_lon * xc);
    const Real east = to_real(cos_lon * yc - sin_lon * xc);
    const Real north = to_real(cos_lat * zc_w - hm * sin_lat);
    const Work down_w = -(sin_lat * zc_w) - hm * cos_lat;
    const Real down = to_real(down_w);

    // The angles.
    const Real dip_r = to_real(asin(clamp(down_w / total)));
    const Real dec_r = to_real(asin(clamp(east / sqrt(north * north + east * east))));
    const Real modip_r = to_real(asin(clamp(dip_r / sqrt(dip_r * dip_r + cos_lat))));

    x_north = north;
    y_east = east;
    z_down = down;
    f_total = total;
    dip = to_real(dip_r / DEG_TO_RAD);
    dec = to_real(dec_r / DEG_TO_RAD);
    modip = to_real(modip_r / DEG_TO_RAD);
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
