// The main-field model at one point: main_field.hpp.
#include "model/main_field.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

[[gnu::flatten]] void main_field(const Real& geolatitude, const Real& geolongitude, const Real& altitude_km,
                                 Real& x_north, Real& y_east, Real& z_down, Real& f_total, Real& dip, Real& dec,
                                 Real& modip) {
    // An output may share a variable with an input, since the template copies its three inputs
    // first and stores results last.
    main_field_of<Real, Work>(geolatitude, geolongitude, altitude_km, x_north, y_east, z_down, f_total, dip, dec,
                              modip);
    // All seven outputs are already written here, so a fault that surfaces only now leaves them
    // overwritten.
    raise_pending_faults();
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
