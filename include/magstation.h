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
 * reproduced exactly, and is not a current main-field model: for today's
 * field, use an IGRF or WMM tool.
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
 * in a child after fork(). Only magstation_compute_array takes a lock, that
 * of the library's worker pool, and never waits for another caller.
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
 * outside -1000 ... 1000000 km"), 9002 (E0002, "latitude is not a number")
 * and 9003 (E0003, "longitude is not a number"). magstation_fault_code and
 * magstation_fault_text give the texts.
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
