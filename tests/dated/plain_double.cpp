// The plain double evaluation: the textbook recurrences for the Schmidt
// functions and their theta derivatives, the limit of P_n^1 / sin(theta) at
// the poles, and libm's functions, in the order a peer would write them.
#include "tests/dated/plain_double.hpp"

#include <cmath>
#include <cstddef>

namespace magstation::test {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RADIANS = PI / 180.0;
// Lengths are in kilometres throughout, so the height can be added to the ellipsoid's radii as it
// is.
constexpr double A = 6378.137;
constexpr double FLATTENING = 1.0 / 298.257223563;
constexpr double E2 = FLATTENING * (2.0 - FLATTENING);
constexpr double RADIUS = 6371.2;
constexpr double CHARGE = 1.602176634e-19;
constexpr double ELECTRON_MASS = 9.1093837015e-31;

// A negative exponent divides by 10^k instead of multiplying by 10^-k: powers of ten up to 10^22
// are exact doubles, their inverses are not. Mantissa -293515 with exponent -1 gives -29351.5 with
// a single rounding.
double decimal(const detail::Decimal& d) {
    const double mantissa = static_cast<double>(d.mantissa);
    return d.exponent < 0 ? mantissa / std::pow(10.0, -d.exponent) : mantissa * std::pow(10.0, d.exponent);
}

// Row n follows the n(n + 1)/2 entries of the rows before it, so (2, 1) is at 3 + 1 = 4. Row 0 is
// counted here, whereas the coefficients start at degree 1, with g10 at index 0: the two indices
// must not be mixed.
std::size_t at(int n, int m) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2 + static_cast<std::size_t>(m);
}

}  // namespace

// The decimals become doubles once, here, and values() only reads them. For a model that is not of
// the Epochs kind, it takes set 0 as the values and set 1 as the yearly rates.
PlainDouble::PlainDouble(const detail::ModelData& model)
    : degree_(model.degree), epochs_(model.kind == detail::ModelData::Kind::Epochs) {
    for (const auto& e : model.epochs) epoch_.push_back(decimal(e));
    for (const auto& set : model.sets) {
        std::vector<double> g, h;
        for (const auto& d : set.g) g.push_back(decimal(d));
        for (const auto& d : set.h) h.push_back(decimal(d));
        g_.push_back(std::move(g));
        h_.push_back(std::move(h));
    }
}

std::array<double, QUANTITIES> PlainDouble::values(double latitude, double longitude, double height_km,
                                                   double year) const {
    // The geocentric position.
    const double phi = latitude * RADIANS;
    // The cosine of 90 degrees in double radians is about 6e-17, not 0. Setting the poles' sine
    // and cosine by hand makes st exactly 0 there, which the limit further down tests for.
    const bool pole = std::fabs(latitude) == 90.0;
    const double sin_phi = pole ? (latitude > 0 ? 1.0 : -1.0) : std::sin(phi);
    const double cos_phi = pole ? 0.0 : std::cos(phi);
    // The ellipsoid's radius of curvature across the meridian: 6378.137 km at the equator and
    // about 6399.594 at the poles, where the factor 1 - E2 in z brings it to the polar radius of
    // about 6356.752.
    const double n_radius = A / std::sqrt(1.0 - E2 * sin_phi * sin_phi);
    const double p = (n_radius + height_km) * cos_phi;
    const double z = (n_radius * (1.0 - E2) + height_km) * sin_phi;
    const double r = std::sqrt(p * p + z * z);
    const double st = p / r, ct = z / r;

    // The coefficients at the date.
    const std::size_t count = detail::coefficient_count(degree_);
    std::vector<double> g(count), h(count);
    if (epochs_) {
        // The search stops at the last interval, so i + 1 exists even at the final date. With
        // epochs 2020, 2025 and 2030, the year 2025 gives i = 1 and w = 0, and 2030 gives i = 1
        // and w = 1.
        std::size_t i = 0;
        while (i + 2 < epoch_.size() && epoch_[i + 1] <= year) ++i;
        if (epoch_.size() == 1) {
            g = g_[0];
            h = h_[0];
        } else {
            const double w = (year - epoch_[i]) / (epoch_[i + 1] - epoch_[i]);
            for (std::size_t k = 0; k < count; ++k) {
                g[k] = g_[i][k] + w * (g_[i + 1][k] - g_[i][k]);
                h[k] = h_[i][k] + w * (h_[i + 1][k] - h_[i][k]);
            }
        }
    } else {
        // Years since the epoch: 2027.5 in a model of 2025 adds 2.5 times the yearly rate.
        const double dt = year - epoch_[0];
        for (std::size_t k = 0; k < count; ++k) {
            g[k] = g_[0][k] + dt * g_[1][k];
            h[k] = h_[0][k] + dt * h_[1][k];
        }
    }

    // The Schmidt functions and their theta derivatives.
    std::vector<double> pnm(at(degree_ + 1, 0)), dpnm(at(degree_ + 1, 0));
    // Row 0 only starts the recurrences, since the field's sum begins at degree 1. The rows must
    // be filled in rising n, as each reads the two before it.
    pnm[0] = 1.0;
    dpnm[0] = 0.0;
    for (int n = 1; n <= degree_; ++n) {
        for (int m = 0; m <= n; ++m) {
            if (n == m) {
                // Schmidt's normalisation makes the first step 1, where the general formula would
                // give sqrt(1/2); for n = 2 it is sqrt(3/4).
                const double k = n == 1 ? 1.0 : std::sqrt((2.0 * n - 1.0) / (2.0 * n));
                pnm[at(n, n)] = k * st * pnm[at(n - 1, n - 1)];
                dpnm[at(n, n)] = k * (st * dpnm[at(n - 1, n - 1)] + ct * pnm[at(n - 1, n - 1)]);
            } else {
                const double a = 2.0 * n - 1.0;
                // For m = n - 1 there is no entry two rows up, and its factor is 0 anyway. For n =
                // 2, m = 0 the constants are a = 3, b = 1 and d = 2, giving the familiar (3 ct^2 -
                // 1) / 2. Since m < n here, d is not 0.
                const double b = n >= 2 && n - 2 >= m ? std::sqrt((n - 1.0) * (n - 1.0) - m * m) : 0.0;
                const double d = std::sqrt(1.0 * n * n - 1.0 * m * m);
                const double p2 = n - 2 >= m ? pnm[at(n - 2, m)] : 0.0;
                const double dp2 = n - 2 >= m ? dpnm[at(n - 2, m)] : 0.0;
                pnm[at(n, m)] = (a * ct * pnm[at(n - 1, m)] - b * p2) / d;
                dpnm[at(n, m)] = (a * (ct * dpnm[at(n - 1, m)] - st * pnm[at(n - 1, m)]) - b * dp2) / d;
            }
        }
    }

    // The field: X' = -B_theta, Y = B_lambda, Z' = -B_r.
    const double lambda = longitude * RADIANS;
    double xp = 0.0, yp = 0.0, zp = 0.0;
    const double ratio = RADIUS / r;
    // Multiplied once more before use, so that degree n gets ratio^(n + 2), the cube for the
    // dipole.
    double power = ratio * ratio;
    for (int n = 1; n <= degree_; ++n) {
        power *= ratio;
        for (int m = 0; m <= n; ++m) {
            const std::size_t k = detail::coefficient_index(n, m);
            const double cm = std::cos(m * lambda), sm = std::sin(m * lambda);
            const double gc = g[k] * cm + h[k] * sm;
            xp += power * gc * dpnm[at(n, m)];
            zp -= (n + 1.0) * power * gc * pnm[at(n, m)];
            if (m > 0) {
                // P / sin(theta), and its limit at the poles: dP/dtheta / cos(theta) for m = 1, else 0.
                double over_sin;
                if (st != 0.0) {
                    over_sin = pnm[at(n, m)] / st;
                } else {
                    // P_1^1 is sin(theta), with derivative ct, so the quotient is 1 at both poles.
                    // For m above 1 the function falls as sin(theta)^m and nothing is left.
                    over_sin = m == 1 ? dpnm[at(n, 1)] / ct : 0.0;
                }
                yp += power * m * (g[k] * sm - h[k] * cm) * over_sin;
            }
        }
    }
    // Into the geodetic frame.
    const double psi = std::atan2(z, p);
    // The angle between the ellipsoid's vertical and the line from the Earth's centre; turning by
    // it mixes only the north and down components.
    const double delta = phi - psi;
    const double cd = pole ? 1.0 : std::cos(delta), sd = pole ? 0.0 : std::sin(delta);
    const double x = xp * cd + zp * sd;
    const double y = yp;
    const double zd = zp * cd - xp * sd;

    std::array<double, QUANTITIES> v{};
    v[0] = x;
    v[1] = y;
    v[2] = zd;
    v[3] = std::sqrt(x * x + y * y);
    v[4] = std::sqrt(x * x + y * y + zd * zd);
    // Without this case, atan2 of two zeros would give 0 or 180 according to their signs.
    v[5] = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x) / RADIANS;
    const double incl = std::atan2(zd, v[3]);
    v[6] = incl / RADIANS;
    // The inclination enters in radians: 1 radian at latitude 60 gives atan(1 / sqrt(0.5)), about
    // 54.74 degrees. At a pole the division would be by 0.
    v[7] = pole ? (incl >= 0 ? 90.0 : -90.0) : std::atan(incl / std::sqrt(cos_phi)) / RADIANS;
    // 1e-9 turns nT into tesla and 1e-6 turns Hz into MHz; 50000 nT gives about 1.3996 MHz.
    v[8] = CHARGE * v[4] * 1e-9 / (2.0 * PI * ELECTRON_MASS) * 1e-6;

    // The dipole's pole and the point in its frame.
    const double g10 = g[0], g11 = g[1], h11 = h[1];
    const double b0 = std::sqrt(g10 * g10 + g11 * g11 + h11 * h11);
    // The minus signs choose the dipole's northern pole: with g10 negative and the other two 0,
    // theta0 is 0.
    const double theta0 = std::acos(-g10 / b0);
    const double lambda0 = std::atan2(-h11, -g11);
    const double ux = st * std::cos(theta0) * std::cos(lambda - lambda0) - ct * std::sin(theta0);
    const double uy = st * std::sin(lambda - lambda0);
    const double uz = st * std::sin(theta0) * std::cos(lambda - lambda0) + ct * std::cos(theta0);
    v[9] = std::asin(uz) / RADIANS;
    if (pole) {
        v[10] = latitude > 0 ? 180.0 : 0.0;
    } else {
        double longitude_gm = std::atan2(uy, ux) / RADIANS;
        // atan2 ends at 180 on either side, so -90 becomes 270 and the result runs from 0 to 360.
        if (longitude_gm < 0) longitude_gm += 360.0;
        v[10] = longitude_gm;
    }
    return v;
}

std::array<float, QUANTITIES> PlainDouble::rounded(double latitude, double longitude, double height_km,
                                                   double year) const {
    const auto v = values(latitude, longitude, height_km, year);
    std::array<float, QUANTITIES> out{};
    for (std::size_t q = 0; q < out.size(); ++q) out[q] = static_cast<float>(v[q]);
    return out;
}

}  // namespace magstation::test
