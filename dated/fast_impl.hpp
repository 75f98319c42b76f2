// The fast evaluation of a dated model: plain double arithmetic for the
// field's sums, with a rigorous bound that costs next to nothing, and
// double balls (ball.hpp) for the few operations before and after them.
//
// Why the bound of the sums holds. The sums (evaluate.hpp's field_sums,
// which this code follows operation for operation) are polynomials in their
// leaves: x = cos theta, s = sin theta, rho, cos lambda and sin lambda, the
// date's weight w, the coefficients' doubles and the recursion's constants,
// built with + - * alone. Each leaf's double is its exact value times
// (1 + eta) with |eta| <= its relative bound (from its ball, or from the
// tables); each operation's result is the exact operation on the computed
// operands times (1 + delta), |delta| <= u = 2^-53, plus an error of at
// most 2^-1075 where it underflows. Expanding the computed sum into
// monomials of the exact leaves, each monomial M carries a product of such
// factors: one per occurrence of a leaf in it, and one per operation of
// the expression that it passes through. So, with E(M) the sum of those
// factors' bounds and |M| its magnitude,
//   |computed - exact| <= sum over M of (e^E(M) - 1) |M|
// (running error analysis in this form: no assumption on cancellation,
// which the magnitudes measure). A monomial of the term of degree n and
// order m holds at most
//   one rho^(n+2) (taken in double-double and rounded), n + 1 factors x,
//   m + 1 of s, m of cos or sin lambda, n + 1 recursion constants, one
//   Q_m^m, one coefficient and one w,
// and passes through at most 4 n + m + 9 operations:
//   the recursion to Q_n^m 3 per step, n - m steps (two
//   products and a difference); sin^m m - 1 and its product with Q 1 (the
//   derivative's bracket 3 more, m = 0's factors 2); cos and sin of
//   m lambda 2 per step, m - 1 steps; g(t) 2; g cos + h sin 2; its product
//   with the factor 1; the row's sum from the highest order down m + 1;
//   the row's products with rho^(n+2) and n + 1 2; the sum of the rows from
//   the highest degree down n.
// With m <= n, E(M) <= A + B n for
//   A = 10 u + e_rho + e_x + e_s + e_c + e_qmm + e_coefficients + e_w,
//   B = 5 u + e_x + e_s + e_c + e_lambda,
// and, for E_max = A + B N <= 2^-30 (N the degree), e^E - 1 <= E (1 + E_max):
//   |computed - exact| <= (1 + E_max) (A S + B S_n),
// where S and S_n are the sums over M of |M| and n |M|. The code computes S
// beside each value, in the second lane of a two-double vector:
// {v, |v|} * {w, |w|} = {v w, |v| |w|} and {v, |v|} - {w, |w|} =
// {v - w, |v| + |w|}; and S_n beside the sum of the rows, weighting each
// row's magnitude by its n. Computed in double from the computed leaves,
// these fall short of the exact leaves' by a factor at most e^-E_max each
// (and the weights' own few roundings); the factor 1 + 2^-20 that
// multiplies the bound covers them all, with the roundings of the bound's
// own computation.
//
// Underflow: an underflowed result errs by at most 2^-1075 in absolute
// terms, and the operations after it multiply that by their other
// operands, all below 2^100 in magnitude (coefficients up to 1e9, the
// files' limit; rho^(n+2) below 2^60; Q_n^m below 2^90 up to degree 200;
// constants below 2^10), over fewer than 2^20 operations: at most 2^-955
// in all, which the floor of 2^-900 added to every bound covers.
#pragma once

#include "dated/ball.hpp"
#include "dated/evaluate.hpp"
#include "dated/position.hpp"
#include "dated/prepared.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace magstation::dated {

// The fast evaluation's outcome: the bits of each value it decided.
struct FastOutcome {
    std::array<std::uint32_t, QUANTITIES> bits{};
    unsigned undecided = 0;  // bit q set: value q is not decided
};

// Bounds planted wrong for the tests, which show that a bound short of the
// one argued above decides values wrongly; the library's is None.
enum class FastPlant { None, NoBound, BoundOver1024 };

namespace fast {

using Pair = double __attribute__((vector_size(2 * sizeof(double))));  // {value, magnitude}

[[gnu::always_inline]] inline Pair leaf(double v) { return Pair{v, std::fabs(v)}; }
[[gnu::always_inline]] inline Pair leaf(const detail::Held& h) {
    Pair p;
    std::memcpy(&p, &h, sizeof p);
    return p;
}
[[gnu::always_inline]] inline Pair minus(Pair a, Pair b) { return a + b * Pair{-1.0, 1.0}; }

inline constexpr double U = 0x1p-53;
inline constexpr double FLOOR = 0x1p-900;
inline constexpr double SLACK = 1.0 + 0x1p-20;

// A leaf's relative bound from its ball: |exact - mid| <= rad, so
// |mid - exact| / |exact| <= rad / (|mid| - rad). Negative: no bound.
inline double relative(const DoubleBall& b) {
    if (b.rad == 0.0) return 0.0;
    const double m = std::fabs(b.mid);
    if (!(b.rad < 0.5 * m)) return -1.0;  // NaN and infinite radii too
    return b.rad / (m - b.rad) * SLACK;
}

// The first pass's factors, per thread, grown to the largest degree met.
struct Scratch {
    std::vector<Pair> p, d, l;
};
// Null when memory runs out (the higher stage then takes the point).
inline Scratch* scratch(std::size_t count) noexcept {
    thread_local Scratch buffers;
    if (buffers.p.size() < count) {
        try {
            buffers.p.resize(count);
            buffers.d.resize(count);
            buffers.l.resize(count);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &buffers;
}

}  // namespace fast

// The position's balls for finish(), and the sums' leaves x and s as
// doubles with their relative bounds (and rho as a double-double), from the double-double chain of
// position.hpp; false where that chain cannot vouch for them.
struct FastPosition {
    Position<DoubleContext> at;
    double x, s, e_x, e_s;
    dd::Value rho;  // 6371.2 km / r, whose powers are taken in double-double
    double cos_lon, sin_lon, e_cos_lon, e_sin_lon;
};

inline bool fast_position(const Point& point, FastPosition& out) {
    // The latitude's sine and cosine in double-double; the longitude's,
    // which the sums' bound weighs by the order m alone, in double balls.
    dd::Value sin_lat, cos_lat;
    if (!dd::sincos_degrees(point.latitude, sin_lat, cos_lat)) return false;
    const auto lon = sincos_degrees(DoubleContext{}, point.longitude);
    out.e_cos_lon = fast::relative(lon.cos);
    out.e_sin_lon = fast::relative(lon.sin);
    if (out.e_cos_lon < 0 || out.e_sin_lon < 0) return false;
    // WGS84: a = 6378.137 km, e2 = f (2 - f) with f = 1 / 298.257223563,
    // and the reference radius 6371.2 km, each within 2^-105 (relative).
    constexpr dd::Value A = dd::constant(0x1.8ea23126e978dp+12, 0x1.3f7ced916872bp-42, 0x1p-105);
    constexpr dd::Value E2 = dd::constant(0x1.b6b90f1fe94f1p-8, -0x1.8841050b4889bp-62, 0x1p-105);
    constexpr dd::Value ONE_E2 = dd::constant(0x1.fc928de1c02d6p-1, 0x1.ec4208285a445p-57, 0x1p-105);
    constexpr dd::Value R = dd::constant(0x1.8e33333333333p+12, 0x1.999999999999ap-43, 0x1p-105);
    const dd::Value n = A / dd::sqrt(dd::difference(dd::exact(1.0), E2 * (sin_lat * sin_lat)));
    auto plus_height = [&](const dd::Value& v) {
        // v >= 5378 km and h >= -1000 km: no cancellation to speak of.
        return point.height_km >= 0 ? dd::sum(v, dd::exact(point.height_km))
                                    : dd::difference(v, dd::exact(-point.height_km));
    };
    const bool pole = cos_lat.hi == 0.0 && cos_lat.rel == 0.0;
    const bool equator = sin_lat.hi == 0.0 && sin_lat.rel == 0.0;
    const dd::Value p = pole ? dd::exact(0.0) : plus_height(n) * cos_lat;
    const dd::Value z = equator ? dd::exact(0.0) : plus_height(n * ONE_E2) * sin_lat;
    const dd::Value r = dd::sqrt(dd::sum(p * p, z * z));
    const dd::Value x = equator ? dd::exact(0.0) : z / r;
    const dd::Value s = pole ? dd::exact(0.0) : p / r;
    const dd::Value rho = R / r;
    out.x = dd::leaf(x, out.e_x);
    out.s = dd::leaf(s, out.e_s);
    out.rho = rho;
    Position<DoubleContext>& at = out.at;
    at.sin_lat = dd::ball(sin_lat);
    at.cos_lat = dd::ball(cos_lat);
    at.sin_lon = lon.sin;
    at.cos_lon = lon.cos;
    out.cos_lon = lon.cos.mid;
    out.sin_lon = lon.sin.mid;
    at.sin_theta = dd::ball(s);
    at.cos_theta = dd::ball(x);
    at.rho = dd::ball(rho);
    at.cos_delta = at.sin_theta * at.cos_lat + at.cos_theta * at.sin_lat;
    at.sin_delta = at.cos_theta * at.cos_lat - at.sin_theta * at.sin_lat;
    return true;
}

template <FastPlant Plant>
FastOutcome fast_evaluate(const detail::PreparedModel& model, const Point& point) {
    using fast::leaf;
    using fast::minus;
    using fast::Pair;
    FastOutcome outcome;
    outcome.undecided = (1u << QUANTITIES) - 1;
    const DoubleContext ctx;
    FastPosition position;
    if (!fast_position(point, position)) return outcome;
    const Position<DoubleContext>& at = position.at;
    const std::size_t set = interval_of(model, point.year);
    const detail::FastTables& t = model.fast;
    // The date's weight, from the epochs' balls: (t - T0) / (T1 - T0) or
    // t - epoch.
    auto epoch = [&](std::size_t i) { return t.epochs[i]; };
    const DoubleBall w_ball = model.data.kind == detail::ModelData::Kind::SecularVariation
                                  ? ctx.exact(point.year) - epoch(0)
                                  : (ctx.exact(point.year) - epoch(set)) / (epoch(set + 1) - epoch(set));
    const double e_x = position.e_x, e_s = position.e_s;
    const double e_w = fast::relative(w_ball);
    const double e_cl = position.e_cos_lon, e_sl = position.e_sin_lon;
    if (e_w < 0) return outcome;

    const int degree = model.data.degree;
    const double nd = degree;
    // rho^(n+2) in double-double, each then rounded: one leaf of the sums,
    // within e_rho.
    double rho_power[detail::MAX_DEGREE + 3];
    double e_rho = 0.0;
    {
        dd::Value power = position.rho * position.rho;
        for (int n = 1; n <= degree; ++n) {
            power = power * position.rho;
            double e;
            rho_power[n + 2] = dd::leaf(power, e);
            e_rho = e > e_rho ? e : e_rho;
        }
    }
    const double e_a = 10 * fast::U + e_rho + e_x + e_s + t.constants_error + t.q_mm_error + t.coefficients_error + e_w;
    const double e_b = 5 * fast::U + e_x + e_s + t.constants_error + (e_cl > e_sl ? e_cl : e_sl);
    if (!(e_a + e_b * nd <= 0x1p-30)) return outcome;
    double scale = fast::SLACK;
    if constexpr (Plant == FastPlant::BoundOver1024) scale /= 1024;
    if constexpr (Plant == FastPlant::NoBound) scale = 0.0;

    const Pair x = leaf(position.x), s = leaf(position.s), w = leaf(w_ball.mid);
    const Pair cl = leaf(position.cos_lon), sl = leaf(position.sin_lon);
    const detail::FastTables::Set& c = t.sets[set];
    const Pair zero{0.0, 0.0}, one{1.0, 1.0};

    // The first pass, by columns m: the Legendre recursion, and for each
    // (n, m) the three factors the sums take of it,
    //   P = sin^m Q_n^m, D = dP_n^m/dtheta, L = m sin^(m-1) Q_n^m,
    // with cos and sin of m lambda.
    const std::size_t count = detail::coefficient_count(degree);
    fast::Scratch* const scratch = fast::scratch(count);
    if (scratch == nullptr) return outcome;
    Pair* const factor_p = scratch->p.data();
    Pair* const factor_d = scratch->d.data();
    Pair* const factor_l = scratch->l.data();
    Pair cos_m[detail::MAX_DEGREE + 1], sin_m[detail::MAX_DEGREE + 1];
    Pair q1[detail::MAX_DEGREE + 1];
    auto column = [&](int m, Pair s_m1) {
        const Pair s_m = s_m1 * s;
        const Pair ms = leaf(static_cast<double>(m)) * s_m1;
        Pair q_prev = zero, q = leaf(t.q_mm[static_cast<std::size_t>(m)]);
        for (int n = m; n <= degree; ++n) {
            std::size_t k = 0;
            if (n > m) {
                k = detail::coefficient_index(n, m);
                const Pair next = minus(leaf(t.a[k]) * x * q, leaf(t.b[k]) * q_prev);
                q_prev = q;
                q = next;
            } else if (n > 0) {
                k = detail::coefficient_index(n, m);
            }
            if (n == 0) continue;
            if (m == 0) {
                factor_p[k] = q;
                factor_d[k] = leaf(t.d[k]) * s * q1[n];
            } else {
                if (m == 1) q1[n] = q;
                factor_p[k] = s_m * q;
                factor_d[k] = s_m1 * minus(leaf(static_cast<double>(n)) * x * q, leaf(t.d[k]) * q_prev);
                factor_l[k] = ms * q;
            }
        }
    };
    cos_m[0] = one;
    sin_m[0] = zero;
    if (degree >= 1) {
        cos_m[1] = cl;
        sin_m[1] = sl;
        column(1, one);
        column(0, one);
        Pair s_m1 = one;
        for (int m = 2; m <= degree; ++m) {
            cos_m[m] = minus(cos_m[m - 1] * cl, sin_m[m - 1] * sl);
            sin_m[m] = sin_m[m - 1] * cl + cos_m[m - 1] * sl;
            s_m1 = s_m1 * s;
            column(m, s_m1);
        }
    }

    // The second pass, by rows n: each row's sums over m from the highest
    // order down, times rho^(n+2) (and n + 1 for B_r); the rows from the
    // highest degree down. Beside them S_n, the rows' magnitudes weighted
    // by n.
    struct Sums {
        Pair value, by_n;
    };
    Sums totals[3] = {{zero, zero}, {zero, zero}, {zero, zero}};
    for (int n = degree; n >= 1; --n) {
        Pair row_r = zero, row_t = zero, row_l = zero;
        const std::size_t k0 = detail::coefficient_index(n, 0);
        for (int m = n; m >= 1; --m) {
            const std::size_t k = k0 + static_cast<std::size_t>(m);
            const Pair g = leaf(c.g[k]) + w * leaf(c.dg[k]);
            const Pair h = leaf(c.h[k]) + w * leaf(c.dh[k]);
            const Pair a = g * cos_m[m] + h * sin_m[m];
            const Pair b = minus(g * sin_m[m], h * cos_m[m]);
            row_r = row_r + a * factor_p[k];
            row_t = row_t + a * factor_d[k];
            row_l = row_l + b * factor_l[k];
        }
        const Pair g0 = leaf(c.g[k0]) + w * leaf(c.dg[k0]);
        row_r = row_r + g0 * factor_p[k0];
        row_t = row_t + g0 * factor_d[k0];
        const Pair rp = leaf(rho_power[n + 2]);
        const Pair weight{static_cast<double>(n), static_cast<double>(n)};
        const Pair rows[3] = {leaf(n + 1.0) * rp * row_r, rp * row_t, rp * row_l};
        for (int i = 0; i < 3; ++i) {
            totals[i].value = totals[i].value + rows[i];
            totals[i].by_n = totals[i].by_n + weight * rows[i];
        }
    }
    auto ball = [&](const Sums& sums, double sign) {
        const double bound = scale * (e_a * sums.value[1] + e_b * sums.by_n[1]);
        return DoubleBall{sign * sums.value[0], bound + (Plant == FastPlant::NoBound ? 0.0 : fast::FLOOR)};
    };
    // X' = -B_theta, Y = B_lambda, Z' = -B_r.
    const GeocentricField<DoubleBall> field{ball(totals[1], 1.0), ball(totals[2], 1.0), ball(totals[0], -1.0)};
    // The dipole's coefficients at the date from the tables' doubles, each
    // within its relative bound.
    const detail::FastTables::Set& cs = t.sets[set];
    auto coefficient = [&](const detail::Held& base, const detail::Held& delta) {
        const double e = t.coefficients_error;
        return DoubleBall{base.value, base.magnitude * e} + w_ball * DoubleBall{delta.value, delta.magnitude * e};
    };
    const std::size_t k10 = detail::coefficient_index(1, 0), k11 = detail::coefficient_index(1, 1);
    const Dipole<DoubleBall> dipole{coefficient(cs.g[k10], cs.dg[k10]), coefficient(cs.g[k11], cs.dg[k11]),
                                    coefficient(cs.h[k11], cs.dh[k11])};
    const auto values = finish(ctx, at, field, dipole);
    unsigned undecided = 0;
    for (int q = 0; q < QUANTITIES; ++q) {
        const auto bits = binary32_bits(values[static_cast<std::size_t>(q)]);
        if (bits) {
            outcome.bits[static_cast<std::size_t>(q)] = *bits;
        } else {
            undecided |= 1u << q;
        }
    }
    outcome.undecided = undecided;
    return outcome;
}

}  // namespace magstation::dated

#pragma GCC diagnostic pop
