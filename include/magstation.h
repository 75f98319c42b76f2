/*
 * magstation.h: the station computation from C, and from any language that
 * binds to C (Fortran's bind(C), Julia's ccall, Python's ctypes, MATLAB's
 * loadlibrary).
 *
 * For a station given by geographic latitude and longitude, magstation
 * computes what its dialogue computes: the geomagnetic (dipole) coordinates,
 * the modified dip, the electron gyrofrequency fH and the dip, rounded to
 * thousandths as the dialogue stores them, with the main field at the
 * station and the values before rounding. Every result is bit for bit the
 * dialogue's.
 *
 * Numbers: a float here is a Real, the single-precision value the dialogue
 * stores; every expression behind these functions is evaluated in the
 * 80-bit extended format, so the bits do not depend on the caller's
 * compiler or settings. A caller holding a double rounds it to the nearest
 * float first, (float)x in C. That is the dialogue's own reading of a
 * number: it rounds a decimal text correctly to a double and that to the
 * nearest float, so a double that strtod made from a text of at most 18
 * significant digits gives exactly the Real the dialogue reads from it.
 *
 * The model: the field comes from a fixed degree-11 set of coefficients
 * whose epoch is not recorded; the system they come from does not say which
 * year they belong to either. It is kept so that legacy results are
 * reproduced exactly, and is not a current main-field model: for the field
 * of a date, open a dated model (IGRF-14, WMM2025 or a coefficient file)
 * with magstation_model_open, below.
 *
 * Faults: an altitude that is not a finite number from -1000 to 1000000 km
 * (MAGSTATION_ALTITUDE_MIN_KM ... MAGSTATION_ALTITUDE_MAX_KM) is refused
 * before any arithmetic with MAGSTATION_FAULT_ALTITUDE, a fault of the
 * library's own that no dialogue report carries: deeper down the main
 * field's expansion diverges towards the Earth's core, and farther out
 * fields other than this model's dominate. A NaN latitude or longitude, a
 * missing value, is refused in the same way with MAGSTATION_FAULT_LATITUDE
 * or MAGSTATION_FAULT_LONGITUDE (the altitude is checked first, then the
 * latitude). Every other input is accepted; inputs far outside the usual
 * ranges reach the arithmetic's faults (latitude 180 the square root of a
 * negative number, latitude 1.3e11 a cosine with no digit left), and the
 * call then returns the fault number of the report the dialogue would have
 * ended with. Within the altitude range the field stays far below the float
 * range, so MAGSTATION_FAULT_DIVIDE_BY_ZERO and MAGSTATION_FAULT_OVERFLOW,
 * which only extreme altitudes reached, do not come. No fault occurs for
 * latitudes -90 ... 90, longitudes of magnitude up to 1e9 degrees and every
 * altitude of the range.
 *
 * Every function is thread-safe and reentrant, never ends the process and
 * never prints. It may be called in any floating-point state (exceptions
 * unmasked, denormals flushed, any rounding) and gives the same bits; it
 * leaves the calling thread's floating-point state exactly as it found it,
 * flags included. It installs no signal handler and changes no signal
 * disposition or mask, so it may be called under any signal disposition and
 * in a child after fork(). Only magstation_compute_array and
 * magstation_model_compute_array take a lock, that of the library's worker
 * pool, and never wait for another caller; magstation_model_open reads its
 * file and allocates the model, and magstation_model_close frees it.
 */
#ifndef MAGSTATION_H
#define MAGSTATION_H

#include <stddef.h>

#if defined(__GNUC__)
#define MAGSTATION_C_API __attribute__((visibility("default")))
#else
#define MAGSTATION_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One station's results. */
struct magstation_station {
    /* The dialogue's stored results, each rounded to thousandths (halves
     * away from zero) and held as the float nearest that decimal. */
    float gm_lat;  /* geomagnetic latitude, degrees, -90 ... 90 */
    float gm_long; /* geomagnetic longitude, degrees, 0 ... 360 */
    float modip;   /* modified dip at the altitude, degrees, -90 ... 90 */
    float fh;      /* electron gyrofrequency at the altitude, MHz */
    float dip;     /* inclination at the altitude, degrees, positive down */
    /* The main field at the station and altitude, unrounded. */
    float x_north; /* northward component, gauss */
    float y_east;  /* eastward component, gauss */
    float z_down;  /* downward component, gauss */
    float f_total; /* total intensity, gauss */
    float dec;     /* declination, degrees, positive east, -90 ... 90 */
    /* gm_lat, gm_long, modip and dip before the rounding to thousandths. */
    float gm_lat_raw, gm_long_raw, modip_raw, dip_raw;
};

/*
 * Fault numbers. 0 means no fault. A floating-point fault k of the report
 * code M61kk is 100 + k; a math-function error with status n (code M620n)
 * in built-in function f is 1000 * f + 200 + n, f being 1 anint, 2 sign,
 * 3 sin, 4 cos, 5 asin, 6 acos, 7 sqrt. So latitude 180 gives 7201 (M6201,
 * "sqrt: DOMAIN error") and latitude 1.3e11 gives 4205 (M6205, "cos: TLOSS
 * error"). An input the library refuses before any arithmetic, the refusal
 * of code E000n, is 9000 + n, beyond both ranges: 9001 (E0001, "altitude
 * outside -1000 ... 1000000 km"), 9002 (E0002, "latitude is not a number"),
 * 9003 (E0003, "longitude is not a number"), and for the dated models 9004
 * (E0004, "date outside the model") and 9005 (E0005, "position not finite
 * or out of range"). magstation_fault_code and magstation_fault_text give
 * the texts.
 */
#define MAGSTATION_FAULT_INVALID 101        /* M6101 invalid operation */
#define MAGSTATION_FAULT_DIVIDE_BY_ZERO 103 /* M6103 division by zero */
#define MAGSTATION_FAULT_OVERFLOW 104       /* M6104 overflow */
#define MAGSTATION_FAULT_SQRT_DOMAIN 7201   /* M6201 sqrt: DOMAIN error */
#define MAGSTATION_FAULT_SIN_TLOSS 3205     /* M6205 sin: TLOSS error */
#define MAGSTATION_FAULT_COS_TLOSS 4205     /* M6205 cos: TLOSS error */
#define MAGSTATION_FAULT_ALTITUDE 9001      /* E0001 altitude outside -1000 ... 1000000 km */
#define MAGSTATION_FAULT_LATITUDE 9002      /* E0002 latitude is not a number */
#define MAGSTATION_FAULT_LONGITUDE 9003     /* E0003 longitude is not a number */
#define MAGSTATION_FAULT_DATE 9004          /* E0004 date outside the model */
#define MAGSTATION_FAULT_POSITION 9005      /* E0005 position not finite or out of range */

/* The altitude at which the dialogue evaluates the field, km. */
#define MAGSTATION_STATION_ALTITUDE_KM 300.0f

/* The altitudes accepted, km, both ends included; any other altitude, NaN
 * and the infinities included, gives MAGSTATION_FAULT_ALTITUDE. */
#define MAGSTATION_ALTITUDE_MIN_KM (-1000.0f)
#define MAGSTATION_ALTITUDE_MAX_KM 1000000.0f

/*
 * The station's results at altitude_km above the ellipsoid.
 *   latitude     geodetic latitude, degrees north; -90 ... 90 in use, any
 *                value but NaN accepted (MAGSTATION_FAULT_LATITUDE)
 *   longitude    degrees east; any value but NaN (MAGSTATION_FAULT_LONGITUDE),
 *                only its sine and cosine count
 *   altitude_km  km above the ellipsoid; the dialogue's is 300
 *                (MAGSTATION_STATION_ALTITUDE_KM); from
 *                MAGSTATION_ALTITUDE_MIN_KM to MAGSTATION_ALTITUDE_MAX_KM,
 *                else MAGSTATION_FAULT_ALTITUDE; the geomagnetic
 *                coordinates do not depend on it
 *   out          where the results go; must not be NULL
 * Returns 0 with *out filled, or a fault number with *out unspecified.
 */
MAGSTATION_C_API int magstation_compute(float latitude, float longitude, float altitude_km,
                                        struct magstation_station *out);

/*
 * Many stations at one altitude: for i below count, out[i] and faults[i]
 * are what magstation_compute(latitude[i], longitude[i], altitude_km,
 * &out[i]) gives and returns (out[i] unspecified where faults[i] is not 0);
 * nothing beyond count is read or written. Returns the number of stations
 * that faulted. threads 0 is the default, one per processor the process may
 * run on; 1 is the calling thread only; n is at most n threads (and at most
 * 256), the calling thread among them. The library keeps one pool of worker
 * threads for this, started at the first call that wants them; they block
 * every signal, given them as they start, so the caller's mask is not
 * changed. A call made while another thread's call has the pool computes
 * every station on the calling thread alone rather than wait. After fork()
 * a child gets a pool of its own. No pointer may be NULL unless count is 0.
 */
MAGSTATION_C_API size_t magstation_compute_array(size_t count, const float *latitude, const float *longitude,
                                                 float altitude_km, struct magstation_station *out, int *faults,
                                                 unsigned threads);

/* Geographic to geomagnetic (dipole) coordinates, degrees: the gm_lat_raw
 * and gm_long_raw of magstation_compute. Returns 0, or a fault number with
 * the outputs unspecified (a NaN input: MAGSTATION_FAULT_LATITUDE or
 * MAGSTATION_FAULT_LONGITUDE). No pointer may be NULL. */
MAGSTATION_C_API int magstation_to_geomagnetic(float latitude, float longitude, float *gm_lat, float *gm_long);

/* Geomagnetic to geographic coordinates, degrees; *longitude comes out in
 * 0 ... 360. Returns 0, or a fault number with the outputs unspecified (a
 * NaN gm_lat: MAGSTATION_FAULT_LATITUDE, gm_long: MAGSTATION_FAULT_LONGITUDE).
 * No pointer may be NULL. */
MAGSTATION_C_API int magstation_to_geographic(float gm_lat, float gm_long, float *latitude, float *longitude);

/*
 * Dated main-field models: the field of any date, every value correctly
 * rounded.
 *
 * Beside the legacy field above, which has no date, a model evaluates a
 * spherical-harmonic main-field model at a date:
 *   "igrf14"   the International Geomagnetic Reference Field, 14th
 *              generation (IAGA), degree 13, 1900.0 ... 2030.0, linear
 *              between its epochs five years apart (the last interval is
 *              the predictive secular variation);
 *   "wmm2025"  the World Magnetic Model 2025 (NOAA NCEI and BGS), degree
 *              12, epoch 2025.0 with its secular variation, 2025.0 ... 2030.0;
 *   a file in either model's format: a .shc file (linear between its
 *   epochs) or a .COF file (epoch, coefficients and their yearly rates).
 *
 * What a point's values are. For a geodetic latitude phi and longitude
 * lambda (degrees), a height h above the WGS84 ellipsoid (km) and a date t
 * (decimal year):
 *   1. the geocentric position: N = a / sqrt(1 - e2 sin^2 phi),
 *      p = (N + h) cos phi, z = (N (1 - e2) + h) sin phi, r = sqrt(p^2 + z^2),
 *      with a = 6378.137 km, f = 1 / 298.257223563, e2 = f (2 - f); the
 *      geocentric colatitude theta has sin theta = p / r, cos theta = z / r;
 *   2. the coefficients at t, each taken as the exact decimal of the file:
 *      linear between the two epochs around t (.shc; the last interval at
 *      its end), or g + (t - epoch) g' (.COF);
 *   3. the field of the potential with Schmidt semi-normalised associated
 *      Legendre functions (no Condon-Shortley phase) and reference radius
 *      6371.2 km, B_r, B_theta, B_lambda; X' = -B_theta, Y = B_lambda,
 *      Z' = -B_r, rotated by the angle between the geocentric and the
 *      geodetic latitude into x_north, y_east and z_down;
 *   4. h = sqrt(x^2 + y^2), f_total = sqrt(h^2 + z^2), dec = atan2(y, x),
 *      dip = atan2(z, h), modip = atan(I / sqrt(cos phi)) with I the dip in
 *      radians, fh = e F / (2 pi m_e) with e = 1.602176634e-19 C and
 *      m_e = 9.1093837015e-31 kg (CODATA 2018) and F in tesla: about
 *      2.79925 MHz per gauss, the physical constant, where the legacy field
 *      uses 2.84;
 *   5. the centred dipole of the date (g10, g11, h11): its north pole at
 *      colatitude acos(-g10 / B0) and longitude atan2(-h11, -g11),
 *      B0 = sqrt(g10^2 + g11^2 + h11^2); gm_lat and gm_long are the point's
 *      geocentric (theta, lambda) rotated into the dipole's frame, gm_long
 *      measured from the meridian through the geographic south pole, as the
 *      legacy field's.
 * Each value is the float nearest its exact real value (ties to even): the
 * same bits on every processor, in every build and in any floating-point
 * state of the caller. The inputs are doubles, taken as they are: a
 * latitude of 40.1 is the double nearest 40.1, not a float.
 *
 * Limits and conventions:
 *   - at the geographic poles the meridian of `longitude` is the one along
 *     which north is taken: x_north, y_east and dec are the limits along it;
 *     modip is +-90; gm_long is 180 at the north pole and 0 at the south;
 *   - gm_long lies in [0, 360), but its float can round up to 360.0;
 *   - where a value is exactly 0 it is +0.0; where the horizontal field is
 *     exactly 0 (only in a coefficient file without a horizontal field
 *     there), dec is 0;
 *   - a file whose g10 vanishes at some date has no dipole frame, and is
 *     refused when opened.
 *
 * Faults. A call refuses, before any arithmetic and with nothing computed:
 *   - a date outside the model's range, both ends included, or NaN:
 *     MAGSTATION_FAULT_DATE (E0004, "date outside the model");
 *   - a latitude outside -90 ... 90, a longitude outside -180 ... 360, a
 *     height outside MAGSTATION_MODEL_HEIGHT_MIN_KM ...
 *     MAGSTATION_MODEL_HEIGHT_MAX_KM, or any of them not finite:
 *     MAGSTATION_FAULT_POSITION (E0005, "position not finite or out of
 *     range").
 * A NULL model is refused as an invalid operation, MAGSTATION_FAULT_INVALID;
 * the calls have no other faults.
 *
 * A model is immutable once opened: any number of threads may compute with
 * one model at once, with no lock, until it is closed (which no call may
 * overlap). The calls are reentrant, never end the process, never print,
 * and leave the caller's floating-point state, signal dispositions and mask
 * as they found them, as every call of this header does.
 */

/* An opened model; opaque. */
typedef struct magstation_model magstation_model;

/* The heights a dated model accepts, km above the ellipsoid, both ends
 * included. */
#define MAGSTATION_MODEL_HEIGHT_MIN_KM (-1000.0)
#define MAGSTATION_MODEL_HEIGHT_MAX_KM 1000000.0

/*
 * Opens a model: a built-in name ("igrf14", "wmm2025") or a coefficient
 * file, a path ending in .shc or .COF (any case), read whole and checked
 * when opened, or a path to a file whose content shows which format it is.
 * Returns the model, to be closed with magstation_model_close, or NULL when
 * the name is none of the built-in ones, the file cannot be read or is no
 * model, or memory runs out. When message_size is not 0, message receives
 * the reason, or "" on success, cut to message_size - 1 bytes and ended
 * with a NUL: "unknown model name ..." for a name, "PATH:LINE: reason" or
 * "PATH: reason" for a file. message may be NULL when message_size is 0.
 * A NULL name_or_path opens nothing (the reason is "no model name").
 */
MAGSTATION_C_API magstation_model *magstation_model_open(const char *name_or_path, char *message, size_t message_size);

/* Frees a model; NULL is allowed and does nothing. No call may be using
 * the model, and none may use it afterwards. */
MAGSTATION_C_API void magstation_model_close(magstation_model *model);

/* A point's values, each the float nearest its exact value. */
struct magstation_point {
    float x_north; /* northward component, nT */
    float y_east;  /* eastward component, nT */
    float z_down;  /* downward component, nT */
    float h;       /* horizontal intensity, nT */
    float f_total; /* total intensity, nT */
    float dec;     /* declination, degrees east of north, -180 ... 180 */
    float dip;     /* inclination, degrees, positive downward, -90 ... 90 */
    float modip;   /* modified dip, degrees, -90 ... 90 */
    float fh;      /* electron gyrofrequency, MHz */
    float gm_lat;  /* geomagnetic (dipole) latitude, degrees, -90 ... 90 */
    float gm_long; /* geomagnetic longitude, degrees, 0 ... 360 */
};

/*
 * The model's values at one point.
 *   model      an opened model (NULL: MAGSTATION_FAULT_INVALID)
 *   latitude   geodetic latitude, degrees north, -90 ... 90
 *   longitude  degrees east, -180 ... 360
 *   height_km  height above the WGS84 ellipsoid, km,
 *              MAGSTATION_MODEL_HEIGHT_MIN_KM ... MAGSTATION_MODEL_HEIGHT_MAX_KM
 *   year       the date as a decimal year (magstation_decimal_year), within
 *              the model's range
 *   out        where the values go; must not be NULL
 * Returns 0 with *out filled, or a fault number (MAGSTATION_FAULT_DATE,
 * MAGSTATION_FAULT_POSITION, MAGSTATION_FAULT_INVALID) with *out untouched.
 */
MAGSTATION_C_API int magstation_model_compute(const magstation_model *model, double latitude, double longitude,
                                              double height_km, double year, struct magstation_point *out);

/*
 * Many points: for i below count, out[i] and faults[i] are what
 * magstation_model_compute(model, latitude[i], longitude[i], height_km[i],
 * year[i], &out[i]) gives and returns (out[i] untouched where faults[i] is
 * not 0); nothing beyond count is read or written. Returns the number of
 * points that faulted. A NULL model faults every point with
 * MAGSTATION_FAULT_INVALID. threads as for magstation_compute_array: 0 the
 * default, one per processor the process may run on; 1 the calling thread
 * only; n at most n threads (and at most 256), the calling thread among
 * them, on the library's one pool of worker threads. No other pointer may
 * be NULL unless count is 0.
 */
MAGSTATION_C_API size_t magstation_model_compute_array(const magstation_model *model, size_t count,
                                                       const double *latitude, const double *longitude,
                                                       const double *height_km, const double *year,
                                                       struct magstation_point *out, int *faults, unsigned threads);

/*
 * A calendar date (Gregorian, with its leap years) as a decimal year:
 * year + (day of the year - 1 + seconds_of_day / 86400) / (365 or 366, the
 * days of the year), evaluated in double arithmetic as year + ((day - 1) *
 * 86400 + seconds_of_day) / (days * 86400), rounded to nearest whatever
 * the caller's rounding. 2024-07-02 is 2024.5. NaN for a month outside
 * 1 ... 12, a day outside the month, a year outside 1 ... 9999 or
 * seconds_of_day outside [0, 86400] or NaN (86400 itself is the end of the
 * day, the next day's start). A NaN in, signalling or quiet, raises
 * nothing.
 */
MAGSTATION_C_API double magstation_decimal_year(int year, int month, int day, double seconds_of_day);

/* The report code of a fault number ("M6201"), "" for 0, and "?" for a
 * number that is no fault. The text is static. */
MAGSTATION_C_API const char *magstation_fault_code(int fault);

/* The report text of a fault number ("sqrt: DOMAIN error", "floating-point
 * error: divide by 0"), "" for 0, and "not a fault number" for a number
 * that is no fault. The text is static. */
MAGSTATION_C_API const char *magstation_fault_text(int fault);

/* The library's version, "MAJOR.MINOR.PATCH". */
MAGSTATION_C_API const char *magstation_version(void);

#ifdef __cplusplus
}
#endif

#endif /* MAGSTATION_H */
