// Dated main-field models: the field of any date from IGRF-14, WMM2025 or a
// coefficient file, every value correctly rounded.
//
// Beside the built-in legacy field (station.hpp), which has no date, a
// FieldModel evaluates a spherical-harmonic main-field model at a date:
//   - "igrf14": the International Geomagnetic Reference Field, 14th
//     generation (IAGA), degree 13, 1900.0 ... 2030.0, linear between its
//     epochs five years apart (the last interval is the predictive secular
//     variation);
//   - "wmm2025": the World Magnetic Model 2025 (NOAA NCEI and BGS), degree
//     12, epoch 2025.0 with its secular variation, 2025.0 ... 2030.0;
//   - any file in either model's format: a .shc file (linear between its
//     epochs) or a .COF file (epoch, coefficients and their yearly rates).
//
// What a point's values are. For a geodetic latitude phi and longitude
// lambda (degrees), a height h above the WGS84 ellipsoid (km) and a date t
// (decimal year):
//   1. the geocentric position: N = a / sqrt(1 - e2 sin^2 phi),
//      p = (N + h) cos phi, z = (N (1 - e2) + h) sin phi, r = sqrt(p^2 + z^2),
//      with a = 6378.137 km, f = 1 / 298.257223563, e2 = f (2 - f); the
//      geocentric colatitude theta has sin theta = p / r, cos theta = z / r;
//   2. the coefficients at t, each taken as the exact decimal of the file:
//      linear between the two epochs around t (.shc; the last interval at
//      its end), or g + (t - epoch) g' (.COF);
//   3. the field of the potential with Schmidt semi-normalised associated
//      Legendre functions (no Condon-Shortley phase) and reference radius
//      6371.2 km, B_r, B_theta, B_lambda; X' = -B_theta, Y = B_lambda,
//      Z' = -B_r, rotated by the angle between the geocentric and the
//      geodetic latitude into x_north, y_east and z_down;
//   4. h = sqrt(x^2 + y^2), f_total = sqrt(h^2 + z^2), dec = atan2(y, x),
//      dip = atan2(z, h), modip = atan(I / sqrt(cos phi)) with I the dip in
//      radians, fh = e F / (2 pi m_e) with e = 1.602176634e-19 C and
//      m_e = 9.1093837015e-31 kg (CODATA 2018) and F in tesla: about
//      2.79925 MHz per gauss, the physical constant, where the legacy field
//      uses 2.84;
//   5. the centred dipole of the date (g10, g11, h11): its north pole at
//      colatitude acos(-g10 / B0) and longitude atan2(-h11, -g11),
//      B0 = sqrt(g10^2 + g11^2 + h11^2); gm_lat and gm_long are the point's
//      geocentric (theta, lambda) rotated into the dipole's frame, gm_long
//      measured from the meridian through the geographic south pole, as the
//      legacy field's.
// Each value is the binary32 nearest its exact real value (ties to even):
// the same bits on every processor and in every build.
//
// Limits and conventions:
//   - at the geographic poles the meridian of `longitude` is the one along
//     which north is taken: x_north, y_east and dec are the limits along it;
//     modip is +-90; gm_long is 180 at the north pole and 0 at the south;
//   - gm_long lies in [0, 360), but its float can round up to 360.0;
//   - where a value is exactly 0 it is +0.0; where the horizontal field is
//     exactly 0 (only in a coefficient file without a horizontal field
//     there), dec is 0;
//   - a file whose g10 vanishes at some date has no dipole frame, and is
//     refused when opened; where g11 = h11 = 0 (the dipole on the axis) the
//     dipole's longitude is taken as 0.
//
// Faults. A call refuses, before any arithmetic and with nothing computed:
//   - a date outside the model's range: E0004 "date outside the model";
//   - a latitude outside -90 ... 90, a longitude outside -180 ... 360, a
//     height outside -1000 ... 1000000 km, or any of them not finite:
//     E0005 "position not finite or out of range".
//
// Every call is noexcept, thread-safe and reentrant; a FieldModel is
// immutable and may be shared by any number of threads. Like the rest of the
// library these calls never end the process, never print, and leave the
// caller's floating-point state as they found it.
#pragma once

#include "magstation/api.hpp"
#include "magstation/fault.hpp"
#include "magstation/real.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace magstation {

// The range of heights a dated model accepts, km above the ellipsoid.
inline constexpr double MODEL_HEIGHT_MIN_KM = -1000.0;
inline constexpr double MODEL_HEIGHT_MAX_KM = 1000000.0;

// A point's values, each correctly rounded to a Real.
struct FieldValues {
    Real x_north;  // northward component, nT
    Real y_east;   // eastward component, nT
    Real z_down;   // downward component, nT
    Real h;        // horizontal intensity, nT
    Real f_total;  // total intensity, nT
    Real dec;      // declination, degrees east of north, -180 ... 180
    Real dip;      // inclination, degrees, positive downward, -90 ... 90
    Real modip;    // modified dip, degrees, -90 ... 90
    Real fh;       // electron gyrofrequency, MHz
    Real gm_lat;   // geomagnetic (dipole) latitude, degrees, -90 ... 90
    Real gm_long;  // geomagnetic longitude, degrees, 0 ... 360
};

namespace detail {
struct PreparedModel;
}

class MAGSTATION_API FieldModel {
public:
    // "igrf14", "wmm2025", or the path the model was read from.
    std::string_view name() const noexcept;
    // The largest degree n of its coefficients.
    int degree() const noexcept;
    // The dates it accepts, decimal years, both ends included.
    double first_year() const noexcept;
    double last_year() const noexcept;

    // The values at one point: geodetic latitude and longitude in degrees,
    // height above the WGS84 ellipsoid in km, date as a decimal year
    // (decimal_year below). Refused inputs give E0004 or E0005.
    Result<FieldValues> compute(double latitude, double longitude, double height_km, double year) const noexcept;

    // Many points: results[i] is compute(latitude[i], longitude[i],
    // height_km[i], year[i]), for i below the smallest of the five sizes.
    // Returns how many were refused. `threads` as for compute_stations
    // (station.hpp): 0 the default, 1 the calling thread only. A
    // default-made Result is a fault, so std::vector<Result<FieldValues>>
    // results(count) serves.
    std::size_t compute(std::span<const double> latitude, std::span<const double> longitude,
                        std::span<const double> height_km, std::span<const double> year,
                        std::span<Result<FieldValues>> results, unsigned threads = 0) const noexcept;

    // How many points this process has sent past the fast evaluation to the
    // higher-precision one, over all models and threads: a figure for the
    // benchmarks, not a result.
    static std::size_t higher_stage_count() noexcept;

    // field_model makes them.
    explicit FieldModel(std::shared_ptr<const detail::PreparedModel> model) noexcept;

private:
    std::shared_ptr<const detail::PreparedModel> data_;
};

// field_model's outcome: a model, or the reason there is none.
struct OpenedModel {
    std::optional<FieldModel> model;  // empty when the opening failed
    // Why, when it failed: "unknown model name ..." or, for a file,
    // "PATH:LINE: reason" (or "PATH: reason" for the file as a whole).
    std::string error;

    explicit operator bool() const noexcept { return model.has_value(); }
};

// The model of a built-in name ("igrf14", "wmm2025") or of a coefficient
// file: a path ending in .shc or .COF (any case), read whole and checked,
// or a path to a file whose content shows which format it is. Never throws:
// a failure to allocate is an error too.
MAGSTATION_API OpenedModel field_model(std::string_view name_or_path) noexcept;

// The built-in names, for messages and help texts: "igrf14, wmm2025".
MAGSTATION_API std::string_view builtin_model_names() noexcept;

// A calendar date as a decimal year: year + (day of the year - 1 +
// seconds_of_day / 86400) / (365 or 366, the days of the year), evaluated
// in double arithmetic as year + ((day - 1) * 86400 + seconds_of_day) /
// (days * 86400), two roundings. NaN for a month outside 1 ... 12, a day
// outside the month, a year outside 1 ... 9999 or seconds_of_day outside
// [0, 86400] (86400 itself is the end of the day, the next day's start).
MAGSTATION_API double decimal_year(int year, int month, int day, double seconds_of_day = 0.0) noexcept;

}  // namespace magstation
