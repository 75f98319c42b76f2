// An independent reference computation of the model's arithmetic, built on
// MPFR: every working-format operation is an MPFR operation at precision 64
// rounded to nearest, every store into a Real is a rounding to IEEE single
// precision (subnormals included). It shares no code with the model and is
// written as a plain transcription of the steps, not for speed.
#pragma once

#include <stdexcept>

namespace magstation::reference {

// A fault that would end the program: a trapped floating-point fault
// (number: 1 invalid, 3 divide by 0, 4 overflow) or a math-function error
// (number: 1 DOMAIN, 3 OVERFLOW, 5 TLOSS) of the named built-in.
struct Failure : std::runtime_error {
    enum Family { FloatingPoint, MathFunction } family;
    int number;
    const char* function;  // the built-in's name for MathFunction, else ""
    Failure(Family f, int n, const char* name);
};

struct Geomagnetic {
    float gm_long;
    float gm_lat;
};
struct Geographic {
    float geolongitude;
    float geolatitude;
};
struct Field {
    float x_north, y_east, z_down, f_total, dip, dec, modip;
};

// The coordinate conversion, geographic to geomagnetic and back.
Geomagnetic to_geomagnetic(float geolongitude, float geolatitude);
Geographic to_geographic(float gm_long, float gm_lat);

// The main field at a geodetic latitude, longitude (degrees) and altitude (km).
Field main_field(float geolatitude, float geolongitude, float altitude_km);

// The dialogue's roundings: a value to thousandths, and fH from f_total.
float round_thousandths(float value);
float gyrofrequency(float f_total);

// The reference's own copy of the 144 model coefficients, entry k at [k - 1].
extern const float coefficients[144];

// The primitives, exposed for checking the reference itself. Arguments and
// results are working-format values (long double holds them exactly).
long double anint(long double x);
long double sign(long double a, long double b);
long double sin(long double x);
long double cos(long double x);
long double asin(long double x);
long double acos(long double x);
long double sqrt(long double x);
float store_real(long double x);  // the rounding of a store into a Real
float deg_to_rad();               // the Real nearest pi/180, as the reference derives it

// The reference may run on several threads; each releases its cached
// constants with this before it ends.
void release_thread_caches();

}  // namespace magstation::reference
