// Geomagnetic model: dipole coordinates and the degree-11 main-field model.
#pragma once

#include "numeric/arithmetic.hpp"
#include "numeric/builtins.hpp"

namespace magstation {

inline constexpr int FIELD_MAX_DEGREE = 11;
inline constexpr int FIELD_COEFF_COUNT = (FIELD_MAX_DEGREE + 1) * (FIELD_MAX_DEGREE + 1);  // 144

// The model's coefficients; entry k (1 ... 144) is field_coeffs[k - 1].
extern const Real field_coeffs[FIELD_COEFF_COUNT];

// direction 0: geographic (geolongitude, geolatitude) to geomagnetic (gm_long,
// gm_lat); any other direction: the reverse. Degrees throughout; the inputs of
// the chosen direction are read before either output is written.
void convert_geomagnetic(const int& direction, Real& geolongitude, Real& geolatitude, Real& gm_long, Real& gm_lat);

// The main field at a geodetic latitude and longitude (degrees) and altitude
// (km): north, east and down components, total intensity, and inclination,
// declination and modified dip in degrees.
void main_field(const Real& geolatitude, const Real& geolongitude, const Real& altitude_km, Real& x_north,
                Real& y_east, Real& z_down, Real& f_total, Real& dip, Real& dec, Real& modip);

}  // namespace magstation
