// A dated model's eleven values at a point, in ball arithmetic of any
// precision: the definitions of models.hpp written once, for any context C
// (DoubleContext or BigContext, ball.hpp and ball_big.hpp). Every value comes
// out as a ball that holds the exact value of the definition; where a
// decision cannot be certified (a sign, a divisor away from 0) the ball is
// unknown, and the caller evaluates again at a higher precision.
//
// The pieces are separate so that the fast evaluation (fast.cpp) can share
// the beginning (the geocentric position) and the end (the derived values
// and the dipole coordinates) and do the field's sums its own faster way.
#pragma once

#include "dated/ball.hpp"
#include "dated/kernels.hpp"
#include "dated/model_data.hpp"
#include "dated/prepared.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace magstation::dated {

// The order of the values, as FieldValues has them.
enum Quantity : int { X_NORTH, Y_EAST, Z_DOWN, H, F_TOTAL, DEC, DIP, MODIP, FH, GM_LAT, GM_LONG, QUANTITIES };

// A point's inputs, already checked: |latitude| <= 90, longitude in
// [-180, 360], height in the model's range, year in the model's range.
struct Point {
    double latitude, longitude, height_km, year;
};

// Where the coefficients of a date come from: g(t) = base + w delta, for
// each (n, m), with `set` the first of the two epochs around t (.shc) or 0
// (.COF, where delta is the rate and w = t - epoch). delta of a .shc is the
// exact decimal difference of the two epochs' coefficients.
struct DateWeight {
    std::size_t set = 0;  // the interval's first epoch (.shc), or 0
};

// The interval of a .shc model that holds `year`: the last one whose first
// epoch's nearest double is at most `year`, the last interval at the end
// date. (The epochs of the official files are exact doubles.)
inline std::size_t interval_of(const detail::PreparedModel& model, double year) noexcept {
    if (model.data.kind == detail::ModelData::Kind::SecularVariation) return 0;
    std::size_t i = 0;
    while (i + 2 < model.data.epochs.size() && model.epoch_doubles[i + 1] <= year) ++i;
    return i;
}

// w of the date, as a ball of the context.
template <class C>
typename C::Ball date_weight(const C& ctx, const detail::PreparedModel& model, std::size_t set, double year) {
    const auto t = ctx.exact(year);
    if (model.data.kind == detail::ModelData::Kind::SecularVariation) return t - ctx.decimal(model.data.epochs[0]);
    const auto t0 = ctx.decimal(model.data.epochs[set]);
    return (t - t0) / (ctx.decimal(model.data.epochs[set + 1]) - t0);
}

// The geocentric position of a point and what the rest needs of it.
template <class C>
struct Position {
    using Ball = typename C::Ball;
    Ball sin_lat, cos_lat;  // of the geodetic latitude
    Ball sin_lon, cos_lon;
    Ball sin_theta, cos_theta;  // of the geocentric colatitude
    Ball rho;                   // 6371.2 km / r
    // cos and sin of (geocentric latitude - geodetic latitude), which turn
    // the geocentric components into the geodetic ones.
    Ball cos_delta, sin_delta;
};

template <class C>
Position<C> position(const C& ctx, const Point& point) {
    using Ball = typename C::Ball;
    Position<C> at;
    const auto lat = sincos_degrees(ctx, point.latitude);
    const auto lon = sincos_degrees(ctx, point.longitude);
    at.sin_lat = lat.sin;
    at.cos_lat = lat.cos;
    at.sin_lon = lon.sin;
    at.cos_lon = lon.cos;
    const Ball one = ctx.integer(1);
    const Ball a = ctx.decimal({6378137, -3});
    const Ball f = one / ctx.decimal({298257223563, -9});
    const Ball e2 = f * (ctx.integer(2) - f);
    const Ball height = ctx.exact(point.height_km);
    const Ball n = a / sqrt(one - e2 * (at.sin_lat * at.sin_lat));
    const Ball p = (n + height) * at.cos_lat;
    const Ball z = (n * (one - e2) + height) * at.sin_lat;
    const Ball r = sqrt(p * p + z * z);
    // 0 / r stays an exact 0 at the poles, where p is one.
    at.sin_theta = is_exact_zero(p) ? p : p / r;
    at.cos_theta = is_exact_zero(z) ? z : z / r;
    at.rho = ctx.decimal({63712, -1}) / r;
    at.cos_delta = at.sin_theta * at.cos_lat + at.cos_theta * at.sin_lat;
    at.sin_delta = at.cos_theta * at.cos_lat - at.sin_theta * at.sin_lat;
    return at;
}

// The field's geocentric components X' = -B_theta, Y = B_lambda and
// Z' = -B_r, in nT.
template <class Ball>
struct GeocentricField {
    Ball x, y, z;
};

// The sums of the field, written with P_n^m = sin^m(theta) Q_n^m(cos theta)
// so that no term divides by sin theta: at the poles B_lambda and B_theta
// come out as their limits along the meridian of the longitude.
//   Q_0^0 = Q_1^1 = 1, Q_m^m = sqrt((2m - 1) / (2m)) Q_{m-1}^{m-1},
//   Q_n^m = ((2n - 1) x Q_{n-1}^m - sqrt((n-1)^2 - m^2) Q_{n-2}^m) / sqrt(n^2 - m^2),
//   dP_n^m/dtheta = sin^(m-1) (n x Q_n^m - sqrt(n^2 - m^2) Q_{n-1}^m)   (m >= 1),
//   dP_n^0/dtheta = -sqrt(n (n + 1) / 2) sin Q_n^1,
// and, with rho = 6371.2 / r and A = g cos(m lambda) + h sin(m lambda),
//   B_r      =  sum (n + 1) rho^(n+2) A P_n^m,
//   B_theta  = -sum rho^(n+2) A dP_n^m/dtheta,
//   B_lambda =  sum rho^(n+2) m (g sin(m lambda) - h cos(m lambda)) sin^(m-1) Q_n^m.
template <class C>
GeocentricField<typename C::Ball> field_sums(const C& ctx, const detail::PreparedModel& model, const Position<C>& at,
                                             double year) {
    using Ball = typename C::Ball;
    const int degree = model.data.degree;
    const std::size_t set = interval_of(model, year);
    const Ball w = date_weight(ctx, model, set, year);
    const auto& base = model.data.sets[set];
    const auto& delta = model.data.kind == detail::ModelData::Kind::Epochs ? model.deltas[set] : model.data.sets[1];
    auto coefficient = [&](const std::vector<detail::Decimal>& b, const std::vector<detail::Decimal>& d,
                           std::size_t k) {
        const Ball value = ctx.decimal(b[k]);
        return d[k].mantissa == 0 ? value : value + w * ctx.decimal(d[k]);
    };
    const Ball& x = at.cos_theta;
    const Ball& s = at.sin_theta;

    // On the stack: up to 256 bits a ball's limbs are its own, so that this
    // stage allocates nothing there.
    std::array<Ball, detail::MAX_DEGREE + 1> rho_power;  // rho^(n+2)
    Ball power = at.rho * at.rho;
    for (int n = 1; n <= degree; ++n) {
        power = power * at.rho;
        rho_power[static_cast<std::size_t>(n)] = power;
    }
    // Column m = 1 first, kept for the derivative of column 0.
    std::array<Ball, detail::MAX_DEGREE + 1> q1;
    q1.fill(ctx.integer(0));

    Ball br = ctx.integer(0), bt = ctx.integer(0), bl = ctx.integer(0);
    Ball cos_m = ctx.integer(1), sin_m = ctx.integer(0);  // of m lambda
    Ball q_mm = ctx.integer(1);                           // Q_m^m
    Ball s_m1 = ctx.integer(1);                           // sin^(m-1), from m = 1
    auto column = [&](int m) {
        // Q_n^m for n = m ... degree, with its terms.
        Ball q_prev = ctx.integer(0), q = q_mm;
        for (int n = m; n <= degree; ++n) {
            if (n > m) {
                const Ball next =
                    (ctx.integer(2 * n - 1) * x * q - sqrt(ctx.integer((n - 1) * (n - 1) - m * m)) * q_prev) /
                    sqrt(ctx.integer(n * n - m * m));
                q_prev = q;
                q = next;
            }
            if (n == 0) continue;
            if (m == 1) q1[static_cast<std::size_t>(n)] = q;
            const std::size_t k = detail::coefficient_index(n, m);
            const Ball g = coefficient(base.g, delta.g, k);
            const Ball& rp = rho_power[static_cast<std::size_t>(n)];
            if (m == 0) {
                const Ball dp =
                    -(sqrt(ctx.integer(n * (n + 1)) / ctx.integer(2)) * s * q1[static_cast<std::size_t>(n)]);
                br = br + ctx.integer(n + 1) * rp * g * q;
                bt = bt + rp * g * dp;
            } else {
                const Ball h = coefficient(base.h, delta.h, k);
                const Ball a = g * cos_m + h * sin_m;
                const Ball b = g * sin_m - h * cos_m;
                const Ball s_m = s_m1 * s;
                const Ball dq = ctx.integer(n) * x * q - sqrt(ctx.integer(n * n - m * m)) * q_prev;
                br = br + ctx.integer(n + 1) * rp * a * s_m * q;
                bt = bt + rp * a * s_m1 * dq;
                bl = bl + rp * ctx.integer(m) * b * s_m1 * q;
            }
        }
    };
    // m = 1, then m = 0 (which needs column 1), then the rest.
    cos_m = at.cos_lon;
    sin_m = at.sin_lon;
    column(1);
    const Ball cos_1 = cos_m, sin_1 = sin_m, q_11 = q_mm;
    cos_m = ctx.integer(1);
    sin_m = ctx.integer(0);
    q_mm = ctx.integer(1);
    column(0);
    cos_m = cos_1;
    sin_m = sin_1;
    q_mm = q_11;
    for (int m = 2; m <= degree; ++m) {
        const Ball c = cos_m * at.cos_lon - sin_m * at.sin_lon;
        sin_m = sin_m * at.cos_lon + cos_m * at.sin_lon;
        cos_m = c;
        q_mm = q_mm * sqrt(ctx.integer(2 * m - 1) / ctx.integer(2 * m));
        s_m1 = s_m1 * s;
        column(m);
    }
    return {bt, bl, -br};
}

// The dipole's coefficients g10, g11, h11 at the date.
template <class Ball>
struct Dipole {
    Ball g10, g11, h11;
};

template <class C>
Dipole<typename C::Ball> dipole_at(const C& ctx, const detail::PreparedModel& model, double year) {
    const std::size_t set = interval_of(model, year);
    const auto w = date_weight(ctx, model, set, year);
    const auto& base = model.data.sets[set];
    const auto& delta = model.data.kind == detail::ModelData::Kind::Epochs ? model.deltas[set] : model.data.sets[1];
    auto at = [&](const std::vector<detail::Decimal>& b, const std::vector<detail::Decimal>& d, std::size_t k) {
        const auto value = ctx.decimal(b[k]);
        return d[k].mantissa == 0 ? value : value + w * ctx.decimal(d[k]);
    };
    return {at(base.g, delta.g, 0), at(base.g, delta.g, 1), at(base.h, delta.h, 1)};
}

// e 1e-15 / (2 pi m_e): fh in MHz of F in nT, with e = 1.602176634e-19 C
// and m_e = 9.1093837015e-31 kg.
template <class C>
typename C::Ball fh_per_nt(const C& ctx) {
    return ctx.decimal({1602176634, -43}) / (ctx.integer(2) * ctx.pi() * ctx.decimal({91093837015, -41}));
}
inline DoubleBall fh_per_nt(const DoubleContext& ctx) {
    static const DoubleBall constant =
        ctx.decimal({1602176634, -43}) / (ctx.integer(2) * ctx.pi() * ctx.decimal({91093837015, -41}));
    return constant;
}

// The eleven values from the geocentric field: the rotation into the
// geodetic frame, the derived values and the dipole coordinates.
template <class C>
std::array<typename C::Ball, QUANTITIES> finish(const C& ctx, const Position<C>& at,
                                                const GeocentricField<typename C::Ball>& field,
                                                const Dipole<typename C::Ball>& dipole) {
    using Ball = typename C::Ball;
    std::array<Ball, QUANTITIES> v;
    const Ball x = field.x * at.cos_delta - field.z * at.sin_delta;
    const Ball y = field.y;
    const Ball z = field.x * at.sin_delta + field.z * at.cos_delta;
    const Ball h2 = x * x + y * y;
    const Ball h = sqrt(h2);
    const Ball f = sqrt(h2 + z * z);
    const Ball dip = atan2(ctx, z, h);
    v[X_NORTH] = x;
    v[Y_EAST] = y;
    v[Z_DOWN] = z;
    v[H] = h;
    v[F_TOTAL] = f;
    v[DEC] = degrees(ctx, atan2(ctx, y, x));
    v[DIP] = degrees(ctx, dip);
    // atan(I / sqrt(cos phi)) as atan2(I, sqrt(cos phi)): +-90 at the poles,
    // where cos phi is an exact 0.
    v[MODIP] = degrees(ctx, atan2(ctx, dip, sqrt(at.cos_lat)));
    // e F / (2 pi m_e), F in nT and fh in MHz: e 1e-15 / (2 pi m_e).
    v[FH] = f * fh_per_nt(ctx);

    // The dipole's frame: its z axis the dipole's north pole (colatitude
    // theta0, longitude lambda0), its x axis towards the geographic south
    // pole's side of the meridian between them.
    const Ball rho1_2 = dipole.g11 * dipole.g11 + dipole.h11 * dipole.h11;
    const Ball b0 = sqrt(rho1_2 + dipole.g10 * dipole.g10);
    const Ball cos_t0 = -dipole.g10 / b0;
    Ball sin_t0, cos_l0, sin_l0;
    if (is_exact_zero(rho1_2)) {
        // The dipole on the axis: lambda0 taken as 0.
        sin_t0 = ctx.integer(0);
        cos_l0 = ctx.integer(1);
        sin_l0 = ctx.integer(0);
    } else {
        const Ball rho1 = sqrt(rho1_2);
        sin_t0 = rho1 / b0;
        cos_l0 = -dipole.g11 / rho1;
        sin_l0 = -dipole.h11 / rho1;
    }
    const Ball ux = at.sin_theta * at.cos_lon, uy = at.sin_theta * at.sin_lon, uz = at.cos_theta;
    const Ball along = cos_l0 * ux + sin_l0 * uy;  // in the dipole's meridian plane
    const Ball xd = cos_t0 * along - sin_t0 * uz;
    const Ball yd = cos_l0 * uy - sin_l0 * ux;
    const Ball zd = sin_t0 * along + cos_t0 * uz;
    v[GM_LAT] = degrees(ctx, atan2(ctx, zd, sqrt(xd * xd + yd * yd)));
    Ball gm_long = degrees(ctx, atan2(ctx, yd, xd));
    if (certainly_negative(gm_long)) {
        gm_long = gm_long + ctx.integer(360);
    } else if (!is_exact_zero(gm_long) && !certainly_positive(gm_long)) {
        gm_long = ctx.unknown();  // about to wrap: decide it at a higher precision
    }
    v[GM_LONG] = gm_long;
    return v;
}

// Everything at once, in one context.
template <class C>
std::array<typename C::Ball, QUANTITIES> evaluate(const C& ctx, const detail::PreparedModel& model,
                                                  const Point& point) {
    const Position<C> at = position(ctx, point);
    return finish(ctx, at, field_sums(ctx, model, at, point.year), dipole_at(ctx, model, point.year));
}

}  // namespace magstation::dated
