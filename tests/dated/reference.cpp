// The reference: models.hpp's steps at a precision p of 256 bits first, then
// 512, 1024 and 2048 where a value's bound does not decide its rounding.
//
// The error bounds, in units of u = 2^-p. Every MPFR operation is correctly
// rounded (relative error at most u). The inputs are exact; the coefficients
// and constants are their decimals rounded once. The field sums are bounded
// in absolute terms by a multiple of M = sum over n of (n + 1)^2 rho^(n+2)
// C_n, with rho = 6371.2 / r and C_n the largest sum of |g| + |h| of degree n
// over the model's dates: each term is at most (n + 1) rho^(n+2) (|g| + |h|),
// since the Schmidt functions and their derivatives (m P/sin theta and
// dP/dtheta) are at most n + 1 in magnitude, and each is the outcome of at
// most some 4 n operations, each of whose errors is amplified by at most
// ~ n^2 (the stable Legendre recurrences, and Q_n^m below a few hundred).
// So some 10^3 (n + 1)^2 u bounds a term's error, and 2^20 M u the sum's:
// three orders of magnitude to spare (the tests find the errors below 1e-6
// of the bound). Reference.bound_ratios and the tests check the claim
// against the same values at four times the precision. From the field on,
// each step's bound follows from its inputs' by the derivative of the
// function, doubled, plus a few u of the value itself; the geomagnetic
// coordinates' unit vector is right to some 64 u, and its bound says 1024.
#include "tests/dated/reference.hpp"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace magstation::test {

std::array<float, QUANTITIES> as_array(const FieldValues& v) {
    return {v.x_north.stored(), v.y_east.stored(), v.z_down.stored(), v.h.stored(),
            v.f_total.stored(), v.dec.stored(),    v.dip.stored(),    v.modip.stored(),
            v.fh.stored(),      v.gm_lat.stored(), v.gm_long.stored()};
}

namespace {

constexpr long START_PRECISION = 256;
constexpr long MAX_PRECISION = 2048;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double DEGREES_PER_RADIAN_UP = 57.2957795131;  // above 180/pi

enum Quantity { X, Y, Z, H, F, DEC, DIP, MODIP, FH, GM_LAT, GM_LONG };

// An MPFR number of one precision, made once and reused.
class Big {
public:
    explicit Big(long precision) { mpfr_init2(value_, precision); }
    ~Big() { mpfr_clear(value_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    operator mpfr_ptr() { return value_; }           // NOLINT: used as an mpfr_t
    operator mpfr_srcptr() const { return value_; }  // NOLINT
    mpfr_ptr get() { return value_; }

private:
    mpfr_t value_;
};

// A table of MPFR numbers of one precision.
class Table {
public:
    Table(std::size_t size, long precision) : values_(size) {
        for (auto& v : values_) mpfr_init2(&v, precision);
    }
    ~Table() {
        for (auto& v : values_) mpfr_clear(&v);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    mpfr_ptr operator[](std::size_t i) { return &values_[i]; }
    mpfr_srcptr operator[](std::size_t i) const { return &values_[i]; }

private:
    std::vector<__mpfr_struct> values_;
};

// mantissa * 10^exponent, rounded once.
void set_decimal(mpfr_ptr out, const detail::Decimal& d, mpfr_ptr scratch) {
    mpfr_set_d(out, static_cast<double>(d.mantissa), MPFR_RNDN);  // exact: |mantissa| < 2^53
    if (d.exponent == 0) return;
    unsigned long k = static_cast<unsigned long>(d.exponent < 0 ? -d.exponent : d.exponent);
    mpfr_ui_pow_ui(scratch, 10, k, MPFR_RNDN);  // exact below 10^77 at 256 bits
    if (d.exponent < 0) {
        mpfr_div(out, out, scratch, MPFR_RNDN);
    } else {
        mpfr_mul(out, out, scratch, MPFR_RNDN);
    }
}

double decimal_magnitude(const detail::Decimal& d) {
    return std::fabs(static_cast<double>(d.mantissa)) * std::pow(10.0, d.exponent);
}

// The index of Q_n^m in a table of every n >= 0, 0 <= m <= n.
std::size_t q_index(int n, int m) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2 + static_cast<std::size_t>(m);
}

// One precision's evaluation of one model: its constants and coefficients
// rounded once, and the temporaries of a point.
class Evaluator {
public:
    Evaluator(const detail::ModelData& model, long precision);
    // The values of a point and their bounds in units of 2^-precision (0 for
    // an exact value, +inf for one whose bound cannot be told).
    void evaluate(double latitude, double longitude, double height_km, double year);
    // atan2(y, x), to within a few u of pi: see angle().
    void angle(mpfr_ptr out, mpfr_srcptr y, mpfr_srcptr x);

    long precision;
    Table value{QUANTITIES, precision};
    std::array<double, QUANTITIES> bound{};

private:
    int degree_;
    std::size_t count_;  // coefficients
    // The intervals of dates: from epoch_[i], base_g_ + rate * (t - epoch).
    std::size_t intervals_;
    Table epoch_, base_g_, base_h_, rate_g_, rate_h_;
    std::vector<double> degree_bound_;  // C_n
    // The constants.
    Big a_{precision}, e2_{precision}, one_minus_e2_{precision}, radius_{precision}, radians_{precision},
        degrees_{precision}, fh_factor_{precision};
    // The recurrences: Q_n^m = A c Q_{n-1}^m - B Q_{n-2}^m, Q_m^m = K_m Q_{m-1}^{m-1},
    // dS_n^m/dtheta = alpha S_n^{m-1} - beta S_n^{m+1} (m = 0: -alpha S_n^1).
    Table rec_a_, rec_b_, diag_, alpha_, beta_;
    // A point's temporaries.
    Big t0_{precision}, t1_{precision}, sin_phi_{precision}, cos_phi_{precision}, n_{precision}, p_{precision},
        z_{precision}, r_{precision}, s_{precision}, c_{precision}, rho_{precision}, rho_power_{precision},
        dt_{precision}, gc_{precision}, hs_{precision}, ds_{precision}, sum_x_{precision}, sum_y_{precision},
        sum_z_{precision}, xp_{precision}, yp_{precision}, zp_{precision}, cos_d_{precision}, sin_d_{precision},
        incl_{precision}, b_perp_{precision}, b0_{precision}, ct0_{precision}, st0_{precision}, cl0_{precision},
        sl0_{precision}, sdl_{precision}, cdl_{precision}, ux_{precision}, uy_{precision}, uz_{precision},
        uxy_{precision}, a_sin_{precision}, a_cos_{precision}, a_num_{precision}, a_den_{precision}, a_t2_{precision},
        a_term_{precision};
    Table g_, h_, cos_m_, sin_m_, sin_power_, q_, s_row_;
};

Evaluator::Evaluator(const detail::ModelData& model, long precision_)
    : precision(precision_),
      degree_(model.degree),
      count_(detail::coefficient_count(model.degree)),
      intervals_(model.kind == detail::ModelData::Kind::Epochs && model.epochs.size() > 1 ? model.epochs.size() - 1
                                                                                          : 1),
      epoch_(intervals_, precision),
      base_g_(intervals_ * count_, precision),
      base_h_(intervals_ * count_, precision),
      rate_g_(intervals_ * count_, precision),
      rate_h_(intervals_ * count_, precision),
      rec_a_(q_index(degree_ + 1, 0), precision),
      rec_b_(q_index(degree_ + 1, 0), precision),
      diag_(static_cast<std::size_t>(degree_) + 1, precision),
      alpha_(q_index(degree_ + 1, 0), precision),
      beta_(q_index(degree_ + 1, 0), precision),
      g_(count_, precision),
      h_(count_, precision),
      cos_m_(static_cast<std::size_t>(degree_) + 1, precision),
      sin_m_(static_cast<std::size_t>(degree_) + 1, precision),
      sin_power_(static_cast<std::size_t>(degree_) + 1, precision),
      q_(q_index(degree_ + 1, 0), precision),
      s_row_(static_cast<std::size_t>(degree_) + 2, precision) {
    if (model.degree < 1 || model.sets.empty() || model.epochs.empty()) {
        throw std::invalid_argument("reference: a model without coefficients");
    }
    // The coefficients: value and yearly rate over each interval.
    const bool epochs = model.kind == detail::ModelData::Kind::Epochs;
    degree_bound_.assign(static_cast<std::size_t>(degree_) + 1, 0.0);
    const double span = model.last_year - model.first_year;
    for (std::size_t i = 0; i < intervals_; ++i) {
        set_decimal(epoch_[i], model.epochs[i], t0_);
        const detail::Coefficients& from = model.sets[epochs ? i : 0];
        for (std::size_t k = 0; k < count_; ++k) {
            set_decimal(base_g_[i * count_ + k], from.g[k], t0_);
            set_decimal(base_h_[i * count_ + k], from.h[k], t0_);
            if (epochs && intervals_ < model.epochs.size()) {
                const detail::Coefficients& to = model.sets[i + 1];
                set_decimal(t1_, model.epochs[i + 1], t0_);
                mpfr_sub(t1_, t1_, epoch_[i], MPFR_RNDN);  // the interval's length
                set_decimal(rate_g_[i * count_ + k], to.g[k], t0_);
                mpfr_sub(rate_g_[i * count_ + k], rate_g_[i * count_ + k], base_g_[i * count_ + k], MPFR_RNDN);
                mpfr_div(rate_g_[i * count_ + k], rate_g_[i * count_ + k], t1_, MPFR_RNDN);
                set_decimal(rate_h_[i * count_ + k], to.h[k], t0_);
                mpfr_sub(rate_h_[i * count_ + k], rate_h_[i * count_ + k], base_h_[i * count_ + k], MPFR_RNDN);
                mpfr_div(rate_h_[i * count_ + k], rate_h_[i * count_ + k], t1_, MPFR_RNDN);
            } else if (epochs) {
                mpfr_set_ui(rate_g_[i * count_ + k], 0, MPFR_RNDN);  // a single epoch
                mpfr_set_ui(rate_h_[i * count_ + k], 0, MPFR_RNDN);
            } else {
                set_decimal(rate_g_[k], model.sets[1].g[k], t0_);
                set_decimal(rate_h_[k], model.sets[1].h[k], t0_);
            }
        }
    }
    // C_n: the largest |g| + |h| sums of each degree over the dates.
    for (int n = 1; n <= degree_; ++n) {
        double sum = 0.0;
        for (int m = 0; m <= n; ++m) {
            const std::size_t k = detail::coefficient_index(n, m);
            double g = 0.0, h = 0.0;
            if (epochs) {
                for (const auto& set : model.sets) {
                    g = std::max(g, decimal_magnitude(set.g[k]));
                    h = std::max(h, decimal_magnitude(set.h[k]));
                }
            } else {
                g = decimal_magnitude(model.sets[0].g[k]) + (span + 1.0) * decimal_magnitude(model.sets[1].g[k]);
                h = decimal_magnitude(model.sets[0].h[k]) + (span + 1.0) * decimal_magnitude(model.sets[1].h[k]);
            }
            sum += g + h;
        }
        degree_bound_[static_cast<std::size_t>(n)] = sum * 1.01;
    }

    // WGS84 and the reference radius.
    mpfr_set_ui(a_, 6378137, MPFR_RNDN);
    mpfr_div_ui(a_, a_, 1000, MPFR_RNDN);
    mpfr_set_str(t0_, "298.257223563", 10, MPFR_RNDN);
    mpfr_ui_div(t0_, 1, t0_, MPFR_RNDN);  // f
    mpfr_ui_sub(t1_, 2, t0_, MPFR_RNDN);
    mpfr_mul(e2_, t0_, t1_, MPFR_RNDN);
    mpfr_ui_sub(one_minus_e2_, 1, e2_, MPFR_RNDN);
    mpfr_set_ui(radius_, 63712, MPFR_RNDN);
    mpfr_div_ui(radius_, radius_, 10, MPFR_RNDN);
    mpfr_const_pi(t0_, MPFR_RNDN);
    mpfr_div_ui(radians_, t0_, 180, MPFR_RNDN);
    mpfr_ui_div(degrees_, 180, t0_, MPFR_RNDN);
    // fH per nT in MHz: e / (2 pi m_e) * 1e-15 with e = 1602176634e-28 and
    // m_e = 91093837015e-41, so 1602176634 / (2 pi 91093837015) / 100.
    mpfr_mul_ui(t1_, t0_, 2 * 100, MPFR_RNDN);
    mpfr_mul_ui(t1_, t1_, 91093837015UL, MPFR_RNDN);
    mpfr_ui_div(fh_factor_, 1602176634UL, t1_, MPFR_RNDN);

    // The recurrences' constants.
    for (int m = 2; m <= degree_; ++m) {
        mpfr_set_ui(diag_[static_cast<std::size_t>(m)], static_cast<unsigned long>(2 * m - 1), MPFR_RNDN);
        mpfr_div_ui(diag_[static_cast<std::size_t>(m)], diag_[static_cast<std::size_t>(m)],
                    static_cast<unsigned long>(2 * m), MPFR_RNDN);
        mpfr_sqrt(diag_[static_cast<std::size_t>(m)], diag_[static_cast<std::size_t>(m)], MPFR_RNDN);
    }
    for (int n = 1; n <= degree_; ++n) {
        for (int m = 0; m <= n; ++m) {
            const std::size_t i = q_index(n, m);
            const auto nn = static_cast<unsigned long>(n), mm = static_cast<unsigned long>(m);
            if (m < n) {
                mpfr_set_ui(t0_, nn * nn - mm * mm, MPFR_RNDN);
                mpfr_sqrt(t0_, t0_, MPFR_RNDN);
                mpfr_set_ui(rec_a_[i], 2 * nn - 1, MPFR_RNDN);
                mpfr_div(rec_a_[i], rec_a_[i], t0_, MPFR_RNDN);
                mpfr_set_ui(rec_b_[i], n >= 2 ? (nn - 1) * (nn - 1) - mm * mm : 0, MPFR_RNDN);
                mpfr_sqrt(rec_b_[i], rec_b_[i], MPFR_RNDN);
                mpfr_div(rec_b_[i], rec_b_[i], t0_, MPFR_RNDN);
            }
            if (m <= 1) {
                mpfr_set_ui(alpha_[i], nn * (nn + 1), MPFR_RNDN);
                mpfr_div_ui(alpha_[i], alpha_[i], 2, MPFR_RNDN);
                mpfr_sqrt(alpha_[i], alpha_[i], MPFR_RNDN);
                mpfr_set_ui(beta_[i], m == 1 ? (nn - 1) * (nn + 2) : 0, MPFR_RNDN);
            } else {
                mpfr_set_ui(alpha_[i], (nn + mm) * (nn - mm + 1), MPFR_RNDN);
                mpfr_sqrt(alpha_[i], alpha_[i], MPFR_RNDN);
                mpfr_div_2ui(alpha_[i], alpha_[i], 1, MPFR_RNDN);
                mpfr_set_ui(beta_[i], (nn - mm) * (nn + mm + 1), MPFR_RNDN);
            }
            if (m >= 1) {
                mpfr_sqrt(beta_[i], beta_[i], MPFR_RNDN);
                mpfr_div_2ui(beta_[i], beta_[i], 1, MPFR_RNDN);
            }
        }
    }
}

// atan2(y, x) from a double's approximation theta0 = atan2(y, x) in libm,
// which is right to an ulp or two: tan(theta - theta0) = t = (y cos theta0
// - x sin theta0) / (x cos theta0 + y sin theta0), |t| < 2^-50, and
// theta = theta0 + atan(t) by its series to 2^-(p+8) |t|. The sine and
// cosine are correctly rounded and the numerator rounded once from its
// exact products, so the error is a few u of theta's magnitude or of pi;
// some 5 times faster than MPFR's own atan2 at 256 bits, which stands in
// should t come out large.
void Evaluator::angle(mpfr_ptr out, mpfr_srcptr y, mpfr_srcptr x) {
    const mpfr_rnd_t R = MPFR_RNDN;
    const double seed = std::atan2(mpfr_get_d(y, R), mpfr_get_d(x, R));
    mpfr_set_d(a_term_, seed, R);  // exact
    mpfr_sin_cos(a_sin_, a_cos_, a_term_, R);
    mpfr_fmms(a_num_, y, a_cos_, x, a_sin_, R);
    mpfr_fmma(a_den_, x, a_cos_, y, a_sin_, R);
    if (mpfr_zero_p(a_num_)) {
        mpfr_set_d(out, seed, R);
        return;
    }
    mpfr_div(a_num_, a_num_, a_den_, R);  // t
    if (!(mpfr_get_exp(a_num_) < -40)) {
        mpfr_atan2(out, y, x, R);
        return;
    }
    // atan(t) = t - t^3/3 + t^5/5 - ...
    mpfr_sqr(a_t2_, a_num_, R);
    mpfr_set(a_den_, a_num_, R);   // the sum
    mpfr_set(a_term_, a_num_, R);  // t^(2k+1)
    const mpfr_exp_t last = mpfr_get_exp(a_num_) - static_cast<mpfr_exp_t>(precision) - 8;
    for (unsigned long k = 1;; ++k) {
        mpfr_mul(a_term_, a_term_, a_t2_, R);
        if (mpfr_zero_p(a_term_) || mpfr_get_exp(a_term_) < last) break;
        mpfr_div_ui(out, a_term_, 2 * k + 1, R);
        if (k % 2 == 1) {
            mpfr_sub(a_den_, a_den_, out, R);
        } else {
            mpfr_add(a_den_, a_den_, out, R);
        }
    }
    mpfr_set_d(out, seed, R);
    mpfr_add(out, out, a_den_, R);
}

void Evaluator::evaluate(double latitude, double longitude, double height_km, double year) {
    const mpfr_rnd_t R = MPFR_RNDN;
    // 1. The geocentric position. Beyond 45 degrees the colatitude, which is
    // exact, gives cos phi to a few u relatively, and exactly 0 at the poles.
    const double magnitude = std::fabs(latitude);
    if (magnitude <= 45.0) {
        mpfr_set_d(t0_, latitude, R);
        mpfr_mul(t0_, t0_, radians_, R);
        mpfr_sin_cos(sin_phi_, cos_phi_, t0_, R);
    } else {
        mpfr_set_d(t0_, 90.0 - magnitude, R);  // exact
        mpfr_mul(t0_, t0_, radians_, R);
        mpfr_sin_cos(cos_phi_, sin_phi_, t0_, R);
        if (latitude < 0) mpfr_neg(sin_phi_, sin_phi_, R);
    }
    mpfr_sqr(t0_, sin_phi_, R);
    mpfr_mul(t0_, t0_, e2_, R);
    mpfr_ui_sub(t0_, 1, t0_, R);
    mpfr_rec_sqrt(t0_, t0_, R);
    mpfr_mul(n_, a_, t0_, R);
    mpfr_set_d(t1_, height_km, R);
    mpfr_add(t0_, n_, t1_, R);
    mpfr_mul(p_, t0_, cos_phi_, R);
    mpfr_mul(t0_, n_, one_minus_e2_, R);
    mpfr_add(t0_, t0_, t1_, R);
    mpfr_mul(z_, t0_, sin_phi_, R);
    mpfr_hypot(r_, p_, z_, R);
    mpfr_div(s_, p_, r_, R);
    mpfr_div(c_, z_, r_, R);
    mpfr_div(rho_, radius_, r_, R);

    // 2. The coefficients at the date.
    std::size_t interval = 0;
    while (interval + 1 < intervals_ && mpfr_cmp_d(epoch_[interval + 1], year) <= 0) ++interval;
    mpfr_set_d(dt_, year, R);
    mpfr_sub(dt_, dt_, epoch_[interval], R);
    for (std::size_t k = 0; k < count_; ++k) {
        mpfr_fma(g_[k], dt_, rate_g_[interval * count_ + k], base_g_[interval * count_ + k], R);
        mpfr_fma(h_[k], dt_, rate_h_[interval * count_ + k], base_h_[interval * count_ + k], R);
    }

    // 3. The field. cos and sin of m lambda by the angle sums; S_n^m =
    // sin^m(theta) Q_n^m(cos theta), so that m S_n^m / sin theta =
    // m sin^(m-1)(theta) Q_n^m needs no division, at the poles too.
    mpfr_set_d(t0_, longitude, R);
    mpfr_mul(t0_, t0_, radians_, R);
    mpfr_set_ui(cos_m_[0], 1, R);
    mpfr_set_ui(sin_m_[0], 0, R);
    mpfr_sin_cos(sin_m_[1], cos_m_[1], t0_, R);
    mpfr_set_ui(sin_power_[0], 1, R);
    mpfr_set(sin_power_[1], s_, R);
    for (std::size_t m = 2; m <= static_cast<std::size_t>(degree_); ++m) {
        mpfr_fmms(cos_m_[m], cos_m_[m - 1], cos_m_[1], sin_m_[m - 1], sin_m_[1], R);
        mpfr_fmma(sin_m_[m], sin_m_[m - 1], cos_m_[1], cos_m_[m - 1], sin_m_[1], R);
        mpfr_mul(sin_power_[m], sin_power_[m - 1], s_, R);
    }
    mpfr_set_ui(q_[0], 1, R);
    for (int m = 0; m <= degree_; ++m) {
        const auto mm = static_cast<std::size_t>(m);
        if (m == 1) mpfr_set_ui(q_[q_index(1, 1)], 1, R);
        if (m >= 2) mpfr_mul(q_[q_index(m, m)], diag_[mm], q_[q_index(m - 1, m - 1)], R);
        for (int n = std::max(m + 1, 1); n <= degree_; ++n) {
            const std::size_t i = q_index(n, m);
            mpfr_mul(t0_, c_, q_[q_index(n - 1, m)], R);
            if (n - 2 >= m) {
                mpfr_fmms(q_[i], rec_a_[i], t0_, rec_b_[i], q_[q_index(n - 2, m)], R);
            } else {
                mpfr_mul(q_[i], rec_a_[i], t0_, R);
            }
        }
    }
    mpfr_set_ui(xp_, 0, R);
    mpfr_set_ui(yp_, 0, R);
    mpfr_set_ui(zp_, 0, R);
    mpfr_sqr(rho_power_, rho_, R);
    for (int n = 1; n <= degree_; ++n) {
        mpfr_mul(rho_power_, rho_power_, rho_, R);  // rho^(n+2)
        for (int m = 0; m <= n; ++m) {
            mpfr_mul(s_row_[static_cast<std::size_t>(m)], sin_power_[static_cast<std::size_t>(m)], q_[q_index(n, m)],
                     R);
        }
        mpfr_set_ui(s_row_[static_cast<std::size_t>(n) + 1], 0, R);
        mpfr_set_ui(sum_x_, 0, R);
        mpfr_set_ui(sum_y_, 0, R);
        mpfr_set_ui(sum_z_, 0, R);
        for (int m = 0; m <= n; ++m) {
            const auto mm = static_cast<std::size_t>(m);
            const std::size_t k = detail::coefficient_index(n, m), i = q_index(n, m);
            mpfr_fmma(gc_, g_[k], cos_m_[mm], h_[k], sin_m_[mm], R);
            if (m == 0) {
                mpfr_mul(ds_, alpha_[i], s_row_[1], R);
                mpfr_neg(ds_, ds_, R);
            } else {
                mpfr_fmms(ds_, alpha_[i], s_row_[mm - 1], beta_[i], s_row_[mm + 1], R);
            }
            mpfr_fma(sum_x_, gc_, ds_, sum_x_, R);
            mpfr_fma(sum_z_, gc_, s_row_[mm], sum_z_, R);
            if (m >= 1) {
                mpfr_fmms(hs_, g_[k], sin_m_[mm], h_[k], cos_m_[mm], R);
                mpfr_mul_ui(hs_, hs_, static_cast<unsigned long>(m), R);
                mpfr_mul(t0_, sin_power_[mm - 1], q_[i], R);
                mpfr_fma(sum_y_, hs_, t0_, sum_y_, R);
            }
        }
        mpfr_fma(xp_, rho_power_, sum_x_, xp_, R);
        mpfr_fma(yp_, rho_power_, sum_y_, yp_, R);
        mpfr_mul(t0_, rho_power_, sum_z_, R);
        mpfr_mul_ui(t0_, t0_, static_cast<unsigned long>(n + 1), R);
        mpfr_sub(zp_, zp_, t0_, R);
    }
    // Into the geodetic frame: delta = phi - psi, with cos psi = sin theta.
    mpfr_fmma(cos_d_, cos_phi_, s_, sin_phi_, c_, R);
    mpfr_fmms(sin_d_, sin_phi_, s_, cos_phi_, c_, R);
    mpfr_fmma(value[X], cos_d_, xp_, sin_d_, zp_, R);
    mpfr_set(value[Y], yp_, R);
    mpfr_fmms(value[Z], cos_d_, zp_, sin_d_, xp_, R);

    // The bounds of the components.
    const double u = std::ldexp(1.0, static_cast<int>(-precision));  // 0 beyond 2^-1074: only for comparisons
    double field = 0.0;
    {
        const double rho = mpfr_get_d(rho_, MPFR_RNDU) * (1 + 1e-15);
        double power = rho * rho;
        for (int n = 1; n <= degree_; ++n) {
            power *= rho;
            field += (n + 1.0) * (n + 1.0) * power * degree_bound_[static_cast<std::size_t>(n)];
        }
        field *= 0x1p20;
    }
    bound[X] = 2 * field;
    bound[Y] = field;
    bound[Z] = 2 * field;
    // A component computed as exactly 0 is exactly 0 (and +0): only exact
    // cancellations make one, as where a file without h terms meets
    // sin(m lambda) = 0 at longitude 0.
    for (Quantity q : {X, Y, Z}) {
        if (mpfr_zero_p(value[q])) {
            mpfr_set_ui(value[q], 0, R);
            bound[q] = 0;
        }
    }

    // 4. The derived values.
    auto d = [](mpfr_srcptr v) { return std::fabs(mpfr_get_d(v, MPFR_RNDN)); };
    mpfr_hypot(value[H], value[X], value[Y], R);
    mpfr_hypot(value[F], value[H], value[Z], R);
    const double xv = d(value[X]), yv = d(value[Y]), hv = d(value[H]), fv = d(value[F]);
    bound[H] = bound[X] + bound[Y] + 4 * hv;
    bound[F] = bound[H] + bound[Z] + 4 * fv;

    // dec: undecided near h = 0, and near the cut at 180 (y = 0, x < 0).
    const bool x_zero = mpfr_zero_p(value[X]), y_zero = mpfr_zero_p(value[Y]), z_zero = mpfr_zero_p(value[Z]);
    if (x_zero || y_zero) {
        // On an axis: 0, 180 or +-90 exactly, where the other component's sign is sure.
        long degrees = 0;
        double other = 0, other_bound = 0;
        if (y_zero && !x_zero) {
            degrees = mpfr_sgn(value[X]) > 0 ? 0 : 180;
            other = xv;
            other_bound = bound[X];
        } else if (x_zero && !y_zero) {
            degrees = mpfr_sgn(value[Y]) > 0 ? 90 : -90;
            other = yv;
            other_bound = bound[Y];
        }
        mpfr_set_si(value[DEC], degrees, R);
        bound[DEC] = other > 2 * other_bound * u || (x_zero && y_zero) ? 0 : INF;
    } else {
        angle(value[DEC], value[Y], value[X]);
        mpfr_mul(value[DEC], value[DEC], degrees_, R);
        const double e = bound[X] + bound[Y];
        const bool near_cut = mpfr_sgn(value[X]) < 0 && yv <= 2 * bound[Y] * u;
        bound[DEC] = (hv <= 4 * e * u || near_cut) ? INF : 2 * DEGREES_PER_RADIAN_UP * e / hv + 8 * 180;
    }
    // dip, and the inclination in radians for modip.
    angle(incl_, value[Z], value[H]);
    mpfr_mul(value[DIP], incl_, degrees_, R);
    const double dip_radians = (bound[H] + bound[Z]) / fv;
    if (z_zero) {
        mpfr_set_ui(value[DIP], 0, R);
        bound[DIP] = hv > 2 * bound[H] * u ? 0 : INF;
    } else if (x_zero && y_zero) {
        mpfr_set_si(value[DIP], mpfr_sgn(value[Z]) > 0 ? 90 : -90, R);
        bound[DIP] = 0;
    } else {
        bound[DIP] = fv <= 4 * (bound[H] + bound[Z]) * u ? INF : 2 * DEGREES_PER_RADIAN_UP * dip_radians + 8 * 90;
    }
    if (mpfr_zero_p(cos_phi_)) {
        // At the poles, exactly +-90.
        mpfr_set_si(value[MODIP], mpfr_sgn(value[Z]) >= 0 ? 90 : -90, R);
        bound[MODIP] = mpfr_zero_p(value[Z]) ? INF : 0;
    } else if (z_zero) {
        mpfr_set_ui(value[MODIP], 0, R);
        bound[MODIP] = bound[DIP];
    } else {
        mpfr_sqrt(t0_, cos_phi_, R);
        mpfr_div(t0_, incl_, t0_, R);
        mpfr_set_ui(t1_, 1, R);
        angle(value[MODIP], t0_, t1_);
        mpfr_mul(value[MODIP], value[MODIP], degrees_, R);
        const double root = std::sqrt(mpfr_get_d(cos_phi_, MPFR_RNDD)) * (1 - 1e-15);
        bound[MODIP] = bound[DIP] == INF ? INF : 2 * DEGREES_PER_RADIAN_UP * (2 * dip_radians + 32) / root + 8 * 90;
    }
    mpfr_mul(value[FH], value[F], fh_factor_, R);
    bound[FH] = 2 * mpfr_get_d(fh_factor_, MPFR_RNDU) * bound[F] + 8 * d(value[FH]);

    // 5. The dipole: its pole's colatitude theta0 and longitude lambda0 from
    // g10, g11, h11, and the point's unit vector in the frame (theta0-hat,
    // lambda0-hat, pole).
    mpfr_hypot(b_perp_, g_[1], h_[1], R);
    if (mpfr_zero_p(b_perp_))
        throw std::invalid_argument("reference: the dipole's pole has no longitude (g11 = h11 = 0)");
    mpfr_hypot(b0_, g_[0], b_perp_, R);
    mpfr_div(ct0_, g_[0], b0_, R);
    mpfr_neg(ct0_, ct0_, R);
    mpfr_div(st0_, b_perp_, b0_, R);
    mpfr_div(cl0_, g_[1], b_perp_, R);
    mpfr_neg(cl0_, cl0_, R);
    mpfr_div(sl0_, h_[1], b_perp_, R);
    mpfr_neg(sl0_, sl0_, R);
    mpfr_fmms(sdl_, sin_m_[1], cl0_, cos_m_[1], sl0_, R);  // sin(lambda - lambda0)
    mpfr_fmma(cdl_, cos_m_[1], cl0_, sin_m_[1], sl0_, R);  // cos(lambda - lambda0)
    mpfr_mul(t0_, s_, cdl_, R);
    mpfr_fmms(ux_, t0_, ct0_, c_, st0_, R);
    mpfr_mul(uy_, s_, sdl_, R);
    mpfr_fmma(uz_, t0_, st0_, c_, ct0_, R);
    mpfr_hypot(uxy_, ux_, uy_, R);
    angle(value[GM_LAT], uz_, uxy_);
    mpfr_mul(value[GM_LAT], value[GM_LAT], degrees_, R);
    bound[GM_LAT] = 2 * DEGREES_PER_RADIAN_UP * 1024 + 8 * 90;
    if (mpfr_zero_p(s_)) {
        // At the poles, exactly 180 (north) and 0 (south).
        mpfr_set_ui(value[GM_LONG], mpfr_sgn(c_.get()) > 0 ? 180 : 0, R);
        bound[GM_LONG] = 0;
    } else if (mpfr_zero_p(uy_)) {
        // On the dipole's meridian (exactly so only where h11 = 0 and the
        // longitude is 0 or 180): 0 or 180 exactly.
        mpfr_set_ui(value[GM_LONG], mpfr_sgn(ux_.get()) > 0 ? 0 : 180, R);
        bound[GM_LONG] = d(ux_) > 128 * u ? 0 : INF;
    } else {
        angle(value[GM_LONG], uy_, ux_);
        mpfr_mul(value[GM_LONG], value[GM_LONG], degrees_, R);
        const double uxy = d(uxy_);
        const double e = 2 * DEGREES_PER_RADIAN_UP * 1024 / uxy + 8 * 360;
        // Near 0 the value wraps to near 360: undecided where the bound spans 0.
        const bool near_wrap = d(value[GM_LONG]) <= 2 * e * u;
        bound[GM_LONG] = (uxy <= 1e6 * u || near_wrap) ? INF : e;
        if (mpfr_sgn(value[GM_LONG]) < 0) mpfr_add_ui(value[GM_LONG], value[GM_LONG], 360, R);
    }
    if (!std::isfinite(field) || field <= 0) throw std::runtime_error("reference: no bound for the field");
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether every value within the bound rounds alike, to a float and to a
// double; if so, stores those roundings and the distance.
bool decide(mpfr_srcptr v, double bound, long precision, mpfr_ptr lo, mpfr_ptr hi, float& rounded, double& nearest,
            double& distance) {
    if (!(bound < INF)) return false;
    if (bound == 0) {
        rounded = mpfr_zero_p(v) ? 0.0f : mpfr_get_flt(v, MPFR_RNDN);
        nearest = mpfr_zero_p(v) ? 0.0 : mpfr_get_d(v, MPFR_RNDN);
    } else {
        mpfr_set_d(lo, bound, MPFR_RNDU);
        mpfr_mul_2si(lo, lo, -precision, MPFR_RNDU);
        mpfr_add(hi, v, lo, MPFR_RNDU);
        mpfr_sub(lo, v, lo, MPFR_RNDD);
        const float f_lo = mpfr_get_flt(lo, MPFR_RNDN), f_hi = mpfr_get_flt(hi, MPFR_RNDN);
        const double d_lo = mpfr_get_d(lo, MPFR_RNDN), d_hi = mpfr_get_d(hi, MPFR_RNDN);
        if (!same_bits(f_lo, f_hi) || !same_bits(d_lo, d_hi)) return false;
        rounded = f_lo;
        nearest = d_lo;
    }
    // The midpoint on the value's side of its float (for an exact float, the
    // nearer of the two).
    if (mpfr_zero_p(v)) {
        distance = INF;
        return true;
    }
    const int side = mpfr_cmp_d(v, static_cast<double>(rounded));
    float neighbour;
    if (side > 0) {
        neighbour = std::nextafter(rounded, std::numeric_limits<float>::infinity());
    } else if (side < 0) {
        neighbour = std::nextafter(rounded, -std::numeric_limits<float>::infinity());
    } else {
        neighbour = std::nextafter(rounded, 0.0f);
    }
    const double midpoint = (static_cast<double>(rounded) + static_cast<double>(neighbour)) / 2;  // exact
    mpfr_sub_d(lo, v, midpoint, MPFR_RNDN);
    mpfr_div(lo, lo, v, MPFR_RNDN);
    distance = std::fabs(mpfr_get_d(lo, MPFR_RNDN));
    return true;
}

void check_inputs(const detail::ModelData& model, double latitude, double longitude, double height_km, double year) {
    if (!(std::fabs(latitude) <= 90.0) || !(longitude >= -180.0 && longitude <= 360.0) ||
        !(height_km >= MODEL_HEIGHT_MIN_KM && height_km <= MODEL_HEIGHT_MAX_KM)) {
        throw std::invalid_argument("reference: position not finite or out of range");
    }
    if (!(year >= model.first_year && year <= model.last_year)) {
        throw std::invalid_argument("reference: date outside the model");
    }
}

bool same_model(const detail::ModelData& a, const detail::ModelData& b) {
    if (a.kind != b.kind || a.degree != b.degree || a.epochs != b.epochs || a.first_year != b.first_year ||
        a.last_year != b.last_year || a.sets.size() != b.sets.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.sets.size(); ++i) {
        if (a.sets[i].g != b.sets[i].g || a.sets[i].h != b.sets[i].h) return false;
    }
    return true;
}

}  // namespace

struct Reference::State {
    detail::ModelData model;
    std::vector<std::unique_ptr<Evaluator>> evaluators;  // 256, 512, 1024, 2048 bits, made when needed
    Big lo{MAX_PRECISION}, hi{MAX_PRECISION};
    long start = START_PRECISION;
    long raised = 0;

    Evaluator& at(std::size_t level) {
        if (evaluators.size() <= level) evaluators.resize(level + 1);
        if (!evaluators[level]) evaluators[level] = std::make_unique<Evaluator>(model, start << level);
        return *evaluators[level];
    }
};

Reference::Reference(const detail::ModelData& model, long start_precision) : state_(std::make_unique<State>()) {
    if (start_precision < 64 || start_precision > MAX_PRECISION) {
        throw std::invalid_argument("reference: a starting precision of 64 ... 2048 bits");
    }
    state_->start = start_precision;
    state_->model = model;
    state_->at(0);
}

Reference::~Reference() = default;

long Reference::raised_count() const { return state_->raised; }

ReferenceValues Reference::values(double latitude, double longitude, double height_km, double year) {
    check_inputs(state_->model, latitude, longitude, height_km, year);
    ReferenceValues out{};
    for (std::size_t level = 0; (state_->start << level) <= MAX_PRECISION; ++level) {
        Evaluator& e = state_->at(level);
        e.evaluate(latitude, longitude, height_km, year);
        bool all = true;
        for (int q = 0; q < QUANTITIES && all; ++q) {
            const auto i = static_cast<std::size_t>(q);
            all = decide(e.value[i], e.bound[i], e.precision, state_->lo, state_->hi, out.rounded[i], out.nearest[i],
                         out.distance[i]);
        }
        if (all) {
            if (level > 0) ++state_->raised;
            return out;
        }
    }
    char text[200];
    std::snprintf(text, sizeof text, "reference: undecided at %ld bits: latitude %a, longitude %a, height %a, year %a",
                  MAX_PRECISION, latitude, longitude, height_km, year);
    throw std::runtime_error(text);
}

std::array<double, QUANTITIES> Reference::bound_ratios(double latitude, double longitude, double height_km, double year,
                                                       long precision) {
    check_inputs(state_->model, latitude, longitude, height_km, year);
    std::size_t level = 0;
    while ((state_->start << level) < precision) ++level;
    if ((state_->start << level) != precision || (state_->start << (level + 2)) > MAX_PRECISION) {
        throw std::invalid_argument("reference: bound_ratios at the starting precision times 1 or 2");
    }
    Evaluator& low = state_->at(level);
    Evaluator& high = state_->at(level + 2);
    low.evaluate(latitude, longitude, height_km, year);
    high.evaluate(latitude, longitude, height_km, year);
    std::array<double, QUANTITIES> ratios{};
    Big difference{4 * precision};
    for (std::size_t q = 0; q < QUANTITIES; ++q) {
        mpfr_sub(difference, low.value[q], high.value[q], MPFR_RNDN);
        mpfr_abs(difference, difference, MPFR_RNDN);
        if (low.bound[q] == 0) {
            ratios[q] = mpfr_zero_p(difference) ? 0.0 : INF;
        } else if (low.bound[q] < INF) {
            mpfr_mul_2si(difference, difference, precision, MPFR_RNDN);
            ratios[q] = mpfr_get_d(difference, MPFR_RNDU) / low.bound[q];
        }
    }
    return ratios;
}

ReferenceValues reference_values(const detail::ModelData& model, double latitude, double longitude, double height_km,
                                 double year) {
    // The last few models seen on this thread, the most recent first, each
    // with its own copy: the same address and buffers with the same shape
    // is taken for the same model, else the contents are compared.
    struct Entry {
        const detail::ModelData* address;
        const void* buffer;
        detail::ModelData copy;
        std::unique_ptr<Reference> reference;
    };
    thread_local std::vector<Entry> cache;
    const void* buffer = model.sets.empty() ? nullptr : model.sets.front().g.data();
    auto shape = [&](const detail::ModelData& m) {
        return m.name == model.name && m.kind == model.kind && m.degree == model.degree && m.epochs == model.epochs &&
               m.sets.size() == model.sets.size();
    };
    for (std::size_t i = 0; i < cache.size(); ++i) {
        Entry& e = cache[i];
        if ((e.address == &model && e.buffer == buffer && shape(e.copy)) || same_model(e.copy, model)) {
            e.address = &model;
            e.buffer = buffer;
            std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                        cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return cache.front().reference->values(latitude, longitude, height_km, year);
        }
    }
    cache.insert(cache.begin(), Entry{&model, buffer, model, std::make_unique<Reference>(model)});
    if (cache.size() > 4) cache.pop_back();
    return cache.front().reference->values(latitude, longitude, height_km, year);
}

}  // namespace magstation::test
