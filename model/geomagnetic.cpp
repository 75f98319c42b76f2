// Conversion between geographic and geomagnetic dipole coordinates: the
// pole, and the conversion of geomagnetic.hpp.
#include "model/geomagnetic.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

using namespace geomagnetic_constants;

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

}  // namespace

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

[[gnu::flatten]] void geographic_to_geomagnetic(Real latitude, Real longitude, Real& gm_lat, Real& gm_long) {
    geographic_to_geomagnetic_of<Real, Work>(latitude, longitude, gm_lat, gm_long);
    raise_pending_faults();
}

[[gnu::flatten]] void geomagnetic_to_geographic(Real gm_lat, Real gm_long, Real& latitude, Real& longitude) {
    geomagnetic_to_geographic_of<Real, Work>(gm_lat, gm_long, latitude, longitude);
    raise_pending_faults();
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
