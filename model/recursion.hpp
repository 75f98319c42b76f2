// The main field's recursion (main_field.cpp, step 3), written once for a
// station's Reals and for several stations' Reals in lanes
// (numeric/bounded_lanes.hpp).
//
// The coefficients come in blocks by degree n = 0 ... 11: block n is entries
// n*n + 1 ... (n + 1)*(n + 1), 2n + 1 of them. The recursion runs twice
// down the blocks, in the manner of Horner's rule: the working array W
// starts with the degree-11 block, and each step forms W's block n from its
// block n + 1, combined with u scaled by fac, and the table's block n. fac
// is 1/(n + 1) in the first pass, which goes down to degree 0 and leaves its
// sum in W(1); it is 1/n in the second pass, which stops at degree 1 and
// leaves W(2), W(3), W(4), which pair with the z, x and y axes. Within a
// block, entry l goes with formula E, l + 1 with D, l + 2 with C, and then
// pairs l + m, l + m + 1 (m = 3, 5, ...) with B and A.
//
// Stored is what a Real of the stations is: a Real, or RealLanesT, and
// to_real rounds their working values to it. The step factors are the same
// for every station and are computed in the format's scalar Work.
#pragma once

#include "model/model.hpp"

#if MAGSTATION_BOUNDED_FORMAT
#include "numeric/bounded_lanes.hpp"
#endif

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

inline constexpr int FIRST_TOP_ENTRY = FIELD_MAX_DEGREE * FIELD_MAX_DEGREE + 1;  // 122
inline constexpr int FIRST_SPAN = 2 * FIELD_MAX_DEGREE - 1;                      // 21

// The recursion's working array, indexed 1 ... 144 like the coefficients.
template <class Stored>
struct Recursion {
    Stored w[FIELD_COEFF_COUNT + 1];

    // Both passes for the inverted point (ux, uy, uz): W(1 ... 4) are the
    // results.
    [[gnu::always_inline]] void run(Stored ux, Stored uy, Stored uz) {
        for (int k = FIRST_TOP_ENTRY; k <= FIELD_COEFF_COUNT; ++k) w[k] = Stored(field_coeffs[k - 1]);
        pass(1, ux, uy, uz);
        pass(3, ux, uy, uz);
    }

    // One pass (p = 1 or 3).
    [[gnu::always_inline]] void pass(int p, Stored ux, Stored uy, Stored uz) {
        const Real two(2.0f);
        int j = FIRST_SPAN;
        int u = FIRST_TOP_ENTRY;
        do {
            const int l = u - j;
            const Work fac_w = two / (static_cast<Work>(j - p) + two);
            const Real fac = to_real(fac_w);
            const Stored ax = to_real(fac_w * ux);
            const Stored ay = to_real(uy * fac);
            const Stored az = to_real((fac + fac) * uz);
            j -= 2;
            const Stored* const U = w + u;
            const Real* const L = field_coeffs + (l - 1);  // L[k] is entry l + k
            Stored* const T = w + l;
            if (j - 1 > 0) {
                for (int m = 3; m <= j; m += 2) {
                    T[m + 1] =
                        to_real(((U[m + 3] - U[m - 1]) * ax - (U[m + 2] + U[m - 2]) * ay) + U[m + 1] * az + L[m + 1]);
                    T[m] = to_real(((U[m + 2] - U[m - 2]) * ax + (U[m + 3] + U[m - 1]) * ay) + U[m] * az + L[m]);
                }
            }
            if (j - 1 >= 0) {
                T[2] = to_real((U[2] * az - (U[3] + U[0]) * ay) + U[4] * ax + L[2]);
                T[1] = to_real(((U[3] - U[0]) * ax + U[1] * az) + U[4] * ay + L[1]);
            }
            T[0] = to_real((U[1] * ax + U[2] * ay) * two + U[0] * az + L[0]);
            u = l;
        } while (j >= p);
    }
};

// The recursion's four sums W[1 ... 4] for the inverted point (ux, uy, uz).
template <class Stored>
[[gnu::always_inline]] inline void recursion_sums(Stored ux, Stored uy, Stored uz, Stored (&W)[5]) {
    Recursion<Stored> r;
    r.run(ux, uy, uz);
    for (int k = 1; k <= 4; ++k) W[k] = r.w[k];
}

#if MAGSTATION_BOUNDED_FORMAT
// In the bounded format, with a bound per formula (FormulaT,
// bounded_lanes.hpp): for one station,
[[gnu::always_inline]] inline void recursion_sums(Real ux, Real uy, Real uz, Real (&W)[5]) {
    using Stored = FormulaRealT<Work::plant, double>;
    Recursion<Stored> r;
    r.run(Stored(ux), Stored(uy), Stored(uz));
    for (int k = 1; k <= 4; ++k) W[k] = r.w[k].real();
}

// and in lanes.
template <BoundPlant P>
MAGSTATION_LANES_OUT_OF_LINE void recursion_sums(RealLanesT<P> ux, RealLanesT<P> uy, RealLanesT<P> uz,
                                                 RealLanesT<P> (&W)[5]) {
    Recursion<FormulaRealT<P>> r;
    r.run(FormulaRealT<P>(ux), FormulaRealT<P>(uy), FormulaRealT<P>(uz));
    for (int k = 1; k <= 4; ++k) W[k] = r.w[k].reals();
}
#endif

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
