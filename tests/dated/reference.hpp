// The dated models' values computed independently of the library, with MPFR:
// the definitions of models.hpp (steps 1-5 and the conventions) transcribed
// at 256 bits or more, each value with an error bound, and the precision
// raised until the bound decides the value's rounding to a float and to a
// double. It shares no code with the library's evaluation: only the
// coefficients (detail::ModelData) come from the library.
#pragma once

#include "dated/model_data.hpp"
#include "magstation/models.hpp"

#include <array>
#include <memory>

namespace magstation::test {

// The values in this order: x_north y_east z_down h f_total dec dip modip fh
// gm_lat gm_long, FieldValues' order.
inline constexpr int QUANTITIES = 11;
inline constexpr std::array<const char*, QUANTITIES> QUANTITY_NAMES = {
    "x_north", "y_east", "z_down", "h", "f_total", "dec", "dip", "modip", "fh", "gm_lat", "gm_long"};

// A FieldValues as an array in that order.
std::array<float, QUANTITIES> as_array(const FieldValues& values);

struct ReferenceValues {
    std::array<float, QUANTITIES> rounded;   // the binary32 nearest each exact value, ties to even
    std::array<double, QUANTITIES> nearest;  // the binary64 nearest each exact value, ties to even
    // |exact - the midpoint between two consecutive floats nearest it| / |exact|
    // (+inf for an exact 0): how near the value is to a rounding boundary.
    std::array<double, QUANTITIES> distance;
};

// The values at a geodetic latitude and longitude (degrees), a height above
// the WGS84 ellipsoid (km) and a date (decimal year) of `model`. A value
// computed as exactly 0 is taken as exactly 0 (only exact cancellations make
// one: zero coefficients, sin(m lambda) at longitude 0), and dec, dip and
// modip on an axis from it as exact. Throws std::invalid_argument for a date
// outside the model, a position the library refuses, or a dipole with
// g11 = h11 = 0 (no longitude for its pole), and std::runtime_error for a
// value that 2048 bits cannot decide (an exact midpoint, which no model
// reaches). Keeps per thread what it derives from the last few models it
// saw, compared by content.
ReferenceValues reference_values(const detail::ModelData& model, double latitude, double longitude, double height_km,
                                 double year);

// The same for many calls on one model, without the lookup.
class Reference {
public:
    // start_precision: 256 bits; lower only to see the precision raised
    // (at 64 bits, the bound decides no double's rounding).
    explicit Reference(const detail::ModelData& model, long start_precision = 256);
    ~Reference();
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    ReferenceValues values(double latitude, double longitude, double height_km, double year);

    // For checking the reference itself: |value at `precision` bits - value
    // at 4 * precision bits| / the error bound claimed at `precision` (the
    // starting precision or twice it), each quantity (0 where the value is
    // exact or no bound is claimed). Every ratio must be below 1.
    std::array<double, QUANTITIES> bound_ratios(double latitude, double longitude, double height_km, double year,
                                                long precision);

    // How many points needed more than the starting precision, since made
    // (values only).
    long raised_count() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace magstation::test
