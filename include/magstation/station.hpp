// The station computation: magstation's results for one station.
//
// For a station given by geographic latitude and longitude, compute_station
// gives what the magstation dialogue computes: the geomagnetic (dipole)
// coordinates, the modified dip, the electron gyrofrequency fH and the dip,
// rounded to thousandths as the dialogue stores them, together with the main
// field's components at the station and the values before rounding. Every
// result is a Real, bit for bit the dialogue's.
//
// The model: a dipole whose north pole lies at geographic latitude 78.6 and
// longitude 290.2 east gives the geomagnetic coordinates; a degree-11
// spherical-harmonic model of the main field (144 coefficients) on the
// ellipsoid with semi-axes of about 6378.137 and 6356.752 km gives the field.
// Field values are in gauss.
//
// The field's coefficients are a fixed degree-11 set whose epoch is not
// recorded: the system they come from does not say which year they belong
// to either. They are kept so that legacy results are reproduced exactly;
// they are not a current main-field model: for the field of a date,
// models.hpp evaluates IGRF-14, WMM2025 or a coefficient file.
//
// Arithmetic: inputs and results are Reals (single precision); every
// expression is evaluated in the 80-bit extended format, and which
// intermediate is rounded to a Real and which is kept whole is fixed, so the
// bits do not depend on the compiler or the machine's other settings.
//
// Faults: some inputs are refused before any arithmetic, with a fault of
// the library's own (fault.hpp) that no dialogue report carries:
//   - an altitude that is not a finite number from ALTITUDE_MIN_KM to
//     ALTITUDE_MAX_KM (-1000 ... 1000000 km): E0001 "altitude outside
//     -1000 ... 1000000 km". Deeper down the expansion of the main field
//     diverges towards the Earth's core; farther out, fields other than this
//     model's dominate;
//   - a latitude that is NaN: E0002 "latitude is not a number", and a NaN
//     longitude: E0003 "longitude is not a number" (a missing value, not an
//     arithmetic fault). The altitude is checked first, then the latitude.
// Every other input is accepted; inputs far outside the usual ranges reach
// the arithmetic's faults, and a call then returns the Fault that the
// dialogue would have reported, the first one met:
//   - a latitude whose cosine is negative by more than the square of the dip
//     in radians (latitude 180, say) gives M6201 "sqrt: DOMAIN error";
//     latitudes just beyond +-90 (100, say) compute, with modip +-90;
//   - a latitude, or a longitude + 69.8, of 2^31 radians or more in
//     magnitude (from 123041751040 degrees) gives M6205 "cos: TLOSS error",
//     and so does an infinite one.
// Within the altitude range the field stays far below the Real range: the
// faults that extreme altitudes reached (M6103 divide by 0, M6104
// overflow, two kinds of fault in one computation, a fault in forming fh)
// do not come through this API. No fault occurs for latitudes -90 ... 90,
// longitudes of magnitude up to 1e9 degrees and every altitude of the
// range.
//
// Every function here is noexcept, thread-safe and reentrant, never ends the
// process and never prints. It may be called in any floating-point state
// (exceptions unmasked, denormals flushed, any rounding or precision) and
// gives the same bits: it sets the state it needs for its own length and
// puts the caller's back exactly, exception flags included. It installs no
// signal handler and leaves signal dispositions and masks alone, so any
// signal disposition and a child after fork() are fine callers; only
// compute_stations takes a lock, that of the library's worker pool, and it
// never waits for another caller. When two kinds of fault are raised in one
// native call, the station is computed again in the software working
// format, which tells which came first.
//
// How a station is computed: a fast path in double arithmetic with a
// proven bound on its distance from the 80-bit format answers every station
// whose stored values it can prove; any other station, and every fault,
// goes to the exact path in the 80-bit format. The results are the same
// bits either way. compute_stations computes several stations at once in
// the lanes of the processor's vector unit. MAGSTATION_FAST_PATH=0 in the
// environment makes every call take the exact path, 1 makes the fast path
// answer first; by default it does for compute_stations everywhere, and for
// the calls of one station where the exact path is the software format
// (every processor but x86-64), where it is many times faster than the
// exact path. On x86-64 the x87 computes one station faster than the fast
// path does on its own.
#pragma once

#include "magstation/api.hpp"
#include "magstation/fault.hpp"
#include "magstation/real.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace magstation {

// The altitude at which the dialogue evaluates the field, km.
inline constexpr Real STATION_ALTITUDE_KM{300.0f};

// The altitudes the station computation accepts, km above the ellipsoid,
// both ends included. Below, the main field's expansion diverges towards
// the Earth's core; above, fields other than this model's dominate. Every
// entry refuses any other altitude, NaN and the infinities included, with
// Fault::refusal(Refusal::Altitude) before any arithmetic.
inline constexpr Real ALTITUDE_MIN_KM{-1000.0f};
inline constexpr Real ALTITUDE_MAX_KM{1000000.0f};
// The range as the refusal's text and the tools' messages show it.
inline constexpr std::string_view ALTITUDE_RANGE_TEXT = "-1000 ... 1000000 km";

// Whether `value` is a NaN, read off its bits (no comparison that could
// raise the invalid exception). The station computation refuses a NaN
// latitude or longitude.
constexpr bool is_nan(Real value) noexcept {
    return (std::bit_cast<std::uint32_t>(value.stored()) & 0x7FFFFFFFu) > 0x7F800000u;
}

// Whether the station computation accepts `altitude_km`; false for NaN.
// The tools check their --altitude with it. The stored value's bits are
// compared as integers: a float comparison with a NaN would raise the
// invalid exception, and trap where the caller has unmasked it.
constexpr bool altitude_in_range(Real altitude_km) noexcept {
    constexpr std::uint32_t SIGN = 0x80000000u;
    constexpr std::uint32_t LOW = std::bit_cast<std::uint32_t>(ALTITUDE_MIN_KM.stored());   // negative
    constexpr std::uint32_t HIGH = std::bit_cast<std::uint32_t>(ALTITUDE_MAX_KM.stored());  // positive
    static_assert((LOW & SIGN) != 0 && (HIGH & SIGN) == 0);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(altitude_km.stored());
    // By magnitude, for either sign; a NaN's lies above the infinity's.
    return (bits & SIGN) != 0 ? (bits & ~SIGN) <= (LOW & ~SIGN) : bits <= HIGH;
}

// One station's results. quantities.hpp lists them with their names, units
// and descriptions, in this order.
struct StationValues {
    // The dialogue's stored results, each rounded to thousandths (halves
    // away from zero) and held as the Real nearest to that decimal:
    Real gm_lat;   // geomagnetic latitude, degrees, -90 ... 90
    Real gm_long;  // geomagnetic longitude, degrees east of the dipole's
                   // meridian through the geographic south pole, 0 ... 360
    Real modip;    // modified dip at the altitude, degrees, -90 ... 90
    Real fh;       // electron gyrofrequency at the altitude, MHz: 2.84 times
                   // f_total, to thousandths
    Real dip;      // magnetic inclination at the altitude, degrees, positive
                   // downward, -90 ... 90

    // The main field at the station and altitude, unrounded:
    Real x_north;  // northward horizontal component, gauss
    Real y_east;   // eastward component, gauss
    Real z_down;   // downward component, gauss
    Real f_total;  // total intensity, gauss
    Real dec;      // declination, degrees, positive east, -90 ... 90 (the
                   // arcsine of y_east over the horizontal intensity: the
                   // sign of x_north does not enter)

    // gm_lat, gm_long, modip and dip before the rounding to thousandths:
    Real gm_lat_raw, gm_long_raw, modip_raw, dip_raw;
};

// The outcome of compute_station.
//
// Not a Result<StationValues> (fault.hpp), whose value is a default-made one
// whenever there is a fault: a station that faulted in forming fh still has
// every other value, and a StationResult carries them beside the fault.
// A default-made one has zero values, ok and faulted_forming_fh false and
// the default Fault.
struct StationResult {
    // Complete when ok. When the fault came in forming fh (only where the
    // total field is beyond 1.19e38 gauss, which no altitude of the
    // accepted range reaches: the recipe below the API can), every value
    // but fh is the station's: the dialogue prints its coordinate and
    // modified-dip lines before that fault ends it. After any other fault,
    // a refused altitude included, no value is to be relied on.
    StationValues values{};
    bool ok = false;                  // no fault
    bool faulted_forming_fh = false;  // the fault came after the roundings, in forming fh
    Fault fault{};                    // meaningful when !ok

    explicit operator bool() const noexcept { return ok; }
};

// The station's results at `altitude_km` above the ellipsoid.
//   latitude     geodetic latitude, degrees north; -90 ... 90 in use, any
//                value but NaN accepted (see Faults above)
//   longitude    degrees east; any value but NaN: only its sine and cosine
//                are used
//                (from 134217728 radians on, about 7.7e9 degrees, with ever
//                fewer correct digits, and none from 2^31 radians)
//   altitude_km  km above the ellipsoid; the dialogue's 300 by default.
//                ALTITUDE_MIN_KM ... ALTITUDE_MAX_KM, or the station is
//                refused (E0001), coordinates and all. The geomagnetic
//                coordinates do not depend on it.
// Reals are single precision: a caller holding a double rounds it to the
// nearest float first (Real(static_cast<float>(x))). That is the dialogue's
// own reading: it rounds a decimal text correctly to a double and that to
// the Real, so a double that strtod made from a text of at most 18
// significant digits gives the Real the dialogue reads from that text.
// read_real (text.hpp) reads any text exactly as the dialogue does.
MAGSTATION_API StationResult compute_station(Real latitude, Real longitude,
                                             Real altitude_km = STATION_ALTITUDE_KM) noexcept;

// A position in geomagnetic (dipole) coordinates, degrees.
struct GeomagneticPosition {
    Real gm_lat;   // -90 ... 90
    Real gm_long;  // 0 ... 360 (0 on the meridian 290.2 east between the
                   // south pole and the dipole's north pole; just below 360
                   // by rounding)
};

// A geographic position, degrees.
struct GeographicPosition {
    Real latitude;   // -90 ... 90
    Real longitude;  // east, 0 ... 360 (360 rather than 0 where the result
                     // rounds to the very edge)
};

// Geographic to geomagnetic coordinates: compute_station's gm_lat_raw and
// gm_long_raw. latitude and longitude in degrees, as for compute_station; a
// NaN one is refused, E0002 or E0003.
MAGSTATION_API Result<GeomagneticPosition> to_geomagnetic(Real latitude, Real longitude) noexcept;

// Geomagnetic to geographic coordinates, the reverse conversion. gm_lat and
// gm_long in degrees; any values are accepted but NaN, which is refused as
// for to_geomagnetic (E0002 for gm_lat, E0003 for gm_long). The round trip returns a
// station between latitudes -60 and 60 to within 0.0001 degrees of latitude
// and 0.1 degrees of longitude, far closer away from the meridians 110.2 and
// 290.2 east.
MAGSTATION_API Result<GeographicPosition> to_geographic(Real gm_lat, Real gm_long) noexcept;

// Many stations at one altitude: results[i] is compute_station(latitude[i],
// longitude[i], altitude_km), bit for bit and fault for fault, for i below
// the smallest of the three sizes; an altitude out of range refuses every
// one of them. Returns how many of them faulted.
//   threads  0: the default, one per processor this process may run on
//            (default_threads()); 1: the calling thread only; n: at most n,
//            the calling thread among them.
// The stations are shared out over the library's one pool of worker
// threads, started at the first call that wants them; a call made while
// another has the pool, or from a child after fork() before its pool is
// up, still computes every station, on fewer threads. The pool's threads
// block every signal. Like every call here it leaves the caller's
// floating-point state and signal dispositions as it found them.
MAGSTATION_API std::size_t compute_stations(std::span<const Real> latitude, std::span<const Real> longitude,
                                            Real altitude_km, std::span<StationResult> results,
                                            unsigned threads = 0) noexcept;

// Many stations, each at its own altitude: results[i] is
// compute_station(latitude[i], longitude[i], altitude_km[i]), for i below
// the smallest of the four sizes: an altitude out of range refuses its own
// station alone. Otherwise as above.
MAGSTATION_API std::size_t compute_stations(std::span<const Real> latitude, std::span<const Real> longitude,
                                            std::span<const Real> altitude_km, std::span<StationResult> results,
                                            unsigned threads = 0) noexcept;

// The threads that `threads` 0 stands for, in compute_stations and in the
// tools: the processors this process may run on, at least 1.
MAGSTATION_API unsigned default_threads() noexcept;

}  // namespace magstation
