// The geomagnetic model's routines: the coefficient table, the dipole
// conversion and the main field.
//
// These keep the dialogue's calling convention: every argument by
// reference, inputs read before any output is written, nothing validated,
// no result code. Their faults are those of the arithmetic (numeric/): run
// them inside catch_faults, as the station API (magstation/station.hpp)
// does, to learn the first one; outside a computation a math-function error
// is noted and the routine goes on with the function's argument.
#pragma once

#include "numeric/arithmetic.hpp"
#include "numeric/builtins.hpp"

namespace magstation {

// Degrees times DEG_TO_RAD give radians, radians divided by it degrees: the
// Real nearest pi/180 (not 0.0174533).
inline constexpr Real DEG_TO_RAD{0.017453292f};

inline constexpr int FIELD_MAX_DEGREE = 11;
inline constexpr int FIELD_COEFF_COUNT = (FIELD_MAX_DEGREE + 1) * (FIELD_MAX_DEGREE + 1);  // 144

// The model's coefficients, in the units of the field (gauss), in blocks by
// degree n: block n holds entries n*n + 1 ... (n + 1)*(n + 1). Entry k
// (1 ... 144) is field_coeffs[k - 1].
// The routines, and the table they read, made once for each working format
// (see arithmetic.hpp).
inline namespace MAGSTATION_FORMAT_NAMESPACE {

extern const Real field_coeffs[FIELD_COEFF_COUNT];

// Geographic to geomagnetic dipole coordinates, and the reverse. Degrees
// throughout, latitude before longitude in both pairs. The inputs are read
// before any output is written, so an output may be an input's own variable.
// The dipole's north pole lies at colatitude 11.4 and west longitude 69.8.
void geographic_to_geomagnetic(Real latitude, Real longitude, Real& gm_lat, Real& gm_long);
void geomagnetic_to_geographic(Real gm_lat, Real gm_long, Real& latitude, Real& longitude);

// The main field at a geodetic latitude and longitude (degrees) and altitude
// above the ellipsoid (km): north, east and down components and total
// intensity (gauss), and inclination, declination and modified dip
// (degrees). Latitude comes before longitude here.
void main_field(const Real& geolatitude, const Real& geolongitude, const Real& altitude_km, Real& x_north, Real& y_east,
                Real& z_down, Real& f_total, Real& dip, Real& dec, Real& modip);

// The dialogue's roundings: v to thousandths, halves away from zero, and the
// gyrofrequency in MHz from the total field in gauss, 2.84 times it to
// thousandths.
Real thousandths(Real v);
Real gyrofrequency(Real f_total);

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
