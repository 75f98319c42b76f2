// Conversion between geographic and geomagnetic dipole coordinates.
//
// Every named quantity is a Real, rounded where it is computed by `to_real`;
// a value written `..._w` is the unrounded working value of a computation that
// a later step uses as it stands.
#include "model/model.hpp"
#include "model/clamp.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

const Real POLE_COLAT_DEG(11.4f);
const Real POLE_WEST_LONG_DEG(69.8f);
const Real FULL_CIRCLE_DEG(360.0f);

struct Pole {
    Real cos, sin, turn;
};

Pole derive_pole() {
    Work colat_w = POLE_COLAT_DEG * DEG_TO_RAD;
    return {to_real(magstation::cos(colat_w)), to_real(magstation::sin(to_real(colat_w))),
            to_real(DEG_TO_RAD * FULL_CIRCLE_DEG)};
}

// pole_cos, pole_sin and turn depend on nothing, so they are derived once,
// by the first conversion (inside its computation, so in the working
// format's settings), and the same bits serve every later one: their sine
// and cosine would otherwise be a fifth of the conversion's time. A format
// that cannot certify them (the bounded one, see arithmetic.hpp) keeps its
// doubt for every conversion: `certain` tells whether the derivation raised
// none.
struct DerivedPole {
    Pole pole;
    bool certain;
};

const Pole& pole() {
    static const DerivedPole derived = [] {
        const bool doubted_before = doubted();
        clear_doubt();
        const Pole p = derive_pole();
        const bool certain = !doubted();
        if (doubted_before || !certain) raise_doubt();
        return DerivedPole{p, certain};
    }();
    if (!derived.certain) raise_doubt();
    return derived.pole;
}

}  // namespace

[[gnu::flatten]] void convert_geomagnetic(const int& direction, Real& geolongitude, Real& geolatitude, Real& gm_long, Real& gm_lat) {
    const Pole& p = pole();
    if (direction == 0) {
        const Real longitude = geolongitude, latitude = geolatitude;
        const Real w = to_real(longitude + POLE_WEST_LONG_DEG);
        const Work lat_r = latitude * DEG_TO_RAD;
        const Real cos_lat = to_real(cos(lat_r));
        const Real sin_lat = to_real(sin(lat_r));
        const Work w_r = w * DEG_TO_RAD;
        const Real cos_w = to_real(cos(w_r));
        const Real sin_w = to_real(sin(w_r));
        const Real s = clamp((cos_lat * cos_w) * p.sin + sin_lat * p.cos);
        const Work lat_arc_w = asin(s);
        const Real lat_arc = to_real(lat_arc_w);
        const Real cos_gm = to_real(cos(lat_arc_w));
        const Real sin_gl = to_real((cos_lat * sin_w) / cos_gm);
        const Real cos_gl = clamp(((cos_lat * cos_w) * p.cos - sin_lat * p.sin) / cos_gm);
        Real long_arc = to_real(acos(cos_gl));
        if (sin_gl < 0) long_arc = to_real(p.turn - long_arc);
        gm_lat = to_real(lat_arc / DEG_TO_RAD);
        gm_long = to_real(long_arc / DEG_TO_RAD);
    } else {
        const Real magnetic_long = gm_long, magnetic_lat = gm_lat;
        const Work g_r = magnetic_lat * DEG_TO_RAD;
        const Real cos_gm = to_real(cos(g_r));
        const Real sin_gm = to_real(sin(g_r));
        const Work l_r = magnetic_long * DEG_TO_RAD;
        const Real cos_gl = to_real(cos(l_r));
        const Real sin_gl = to_real(sin(l_r));
        const Real s = clamp(sin_gm * p.cos - (cos_gm * cos_gl) * p.sin);
        const Work lat_arc_w = asin(s);
        const Real lat_arc = to_real(lat_arc_w);
        const Real cos_lat = to_real(cos(lat_arc_w));
        const Real sin_w = to_real((cos_gm * sin_gl) / cos_lat);
        const Real cos_w = clamp(((cos_gm * cos_gl) * p.cos + sin_gm * p.sin) / cos_lat);
        Real long_arc = to_real(acos(cos_w));
        if (sin_w < 0) long_arc = to_real(p.turn - long_arc);
        geolatitude = to_real(lat_arc / DEG_TO_RAD);
        const Work v_w = long_arc / DEG_TO_RAD - POLE_WEST_LONG_DEG;
        Real longitude = to_real(v_w);
        if (v_w < 0) longitude = to_real(FULL_CIRCLE_DEG + longitude);
        geolongitude = longitude;
    }
    raise_pending_faults();
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
