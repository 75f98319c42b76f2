// A dated model ready to evaluate: its coefficients as read, what both
// evaluation stages derive from them once, and the fast stage's tables.
#pragma once

#include "dated/ball.hpp"
#include "dated/model_data.hpp"

#include <string>
#include <vector>

namespace magstation::detail {

// A double of the fast evaluation's tables beside its magnitude, as the
// evaluation loads them (fast_impl.hpp).
struct Held {
    double value = 0.0, magnitude = 0.0;
};

// The fast evaluation's tables (fast_impl.hpp): doubles, each with a bound
// on its relative distance from the exact value it stands for.
struct FastTables {
    // By coefficient_index(n, m): Q_n^m = a x Q_{n-1}^m - b Q_{n-2}^m with
    // a = (2n - 1) / sqrt(n^2 - m^2) and b = sqrt((n-1)^2 - m^2) /
    // sqrt(n^2 - m^2); d = sqrt(n^2 - m^2) for m >= 1 and
    // -sqrt(n (n + 1) / 2) for m = 0 (the derivatives).
    std::vector<Held> a, b, d;
    std::vector<Held> q_mm;        // Q_m^m, m = 0 ... degree
    double constants_error = 0.0;  // relative, of every a, b and d
    double q_mm_error = 0.0;       // relative, of every Q_m^m
    // g(t) = g + w dg, h(t) = h + w dh, by coefficient_index: one set per
    // interval of a .shc model, one for a .COF.
    struct Set {
        std::vector<Held> g, h, dg, dh;
    };
    std::vector<Set> sets;
    double coefficients_error = 0.0;  // relative, of every double of the sets
    // The epochs as double balls, for the date's weight.
    std::vector<dated::DoubleBall> epochs;
};

struct PreparedModel {
    ModelData data;
    // For a .shc model, interval i's exact differences sets[i + 1] - sets[i].
    std::vector<Coefficients> deltas;
    // The epochs' nearest doubles, which choose a date's interval.
    std::vector<double> epoch_doubles;
    FastTables fast;
};

// Derives everything from `data`. False, with the reason in `error`, when
// the coefficients cannot be evaluated (a difference of two epochs'
// coefficients too long for an exact decimal).
bool prepare(ModelData data, PreparedModel& model, std::string& error);

}  // namespace magstation::detail
