// The main-field model at one point.
//
// 1. The point: geodetic latitude, longitude and altitude on the ellipsoid
//    become Earth-centred Cartesian coordinates p = (px, py, pz) in units of
//    the reference radius 6371.2 km (x toward latitude 0 longitude 0, y
//    toward longitude 90 east, z toward the north pole).
// 2. The inverted point: u = p / |p|^2, with q = 1 / |p|^2. Inversion in the
//    unit sphere turns the terms of the exterior expansion, which fall off as
//    powers of 1 / |p|, into homogeneous polynomials in u, one per degree, so
//    that the field follows from polynomial evaluation in u.
// 3. The coefficients come in blocks by degree n = 0 ... 11: block n is
//    entries n*n + 1 ... (n + 1)*(n + 1), 2n + 1 of them. The recursion runs
//    twice down the blocks, in the manner of Horner's rule: the working
//    array W starts with the degree-11 block, and each step forms W's block
//    n from its block n + 1, combined with u scaled by fac, and the table's
//    block n. fac is 1/(n + 1) in the first pass, which goes down to degree 0
//    and leaves its sum in W(1); it is 1/n in the second pass, which stops at
//    degree 1 and leaves W(2), W(3), W(4), which pair with the z, x and y
//    axes. Within a block, entry l goes with formula E, l + 1 with D, l + 2
//    with C, and then pairs l + m, l + m + 1 (m = 3, 5, ...) with B and A.
// 4. The field vector in the Earth-centred axes follows from W(1 ... 4), u,
//    p and the factor 2 q^(3/2) that undoes the inversion; it is then turned
//    into north, east and down components at the point, and the angles dip,
//    declination and modified dip follow from them.
//
// Every named quantity is a Real, rounded where it is computed by `to_real`;
// a value written `..._w` is the unrounded working value of a computation that
// a later step uses as it stands.
#include "model/clamp.hpp"
#include "model/model.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

const Real ELLIPSOID_A2(40680924.0f);
const Real ELLIPSOID_B2(40408588.0f);
const Real ELLIPSOID_A2_B2(272336.0f);
const Real REF_RADIUS_KM(6371.2f);
const Real TWO(2.0f);
const Real HALF(0.5f);
const Real ONE(1.0f);

constexpr int FIRST_TOP_ENTRY = FIELD_MAX_DEGREE * FIELD_MAX_DEGREE + 1;  // 122
constexpr int FIRST_SPAN = 2 * FIELD_MAX_DEGREE - 1;                      // 21

// The recursion's working array, indexed 1 ... 144 like the coefficients.
struct Recursion {
    Real w[FIELD_COEFF_COUNT + 1];

    // One pass (p = 1 or 3) for the inverted point (ux, uy, uz).
    void pass(int p, Real ux, Real uy, Real uz) {
        int j = FIRST_SPAN;
        int u = FIRST_TOP_ENTRY;
        do {
            const int l = u - j;
            const Work fac_w = TWO / (static_cast<Work>(j - p) + TWO);
            const Real fac = to_real(fac_w);
            const Real ax = to_real(fac_w * ux);
            const Real ay = to_real(uy * fac);
            const Real az = to_real((fac + fac) * uz);
            j -= 2;
            const Real* const U = w + u;
            const Real* const L = field_coeffs + (l - 1);  // L[k] is entry l + k
            Real* const T = w + l;
            if (j - 1 > 0) {
                for (int m = 3; m <= j; m += 2) {
                    T[m + 1] = to_real(((U[m + 3] - U[m - 1]) * ax - (U[m + 2] + U[m - 2]) * ay) + U[m + 1] * az +
                                       L[m + 1]);
                    T[m] = to_real(((U[m + 2] - U[m - 2]) * ax + (U[m + 3] + U[m - 1]) * ay) + U[m] * az + L[m]);
                }
            }
            if (j - 1 >= 0) {
                T[2] = to_real((U[2] * az - (U[3] + U[0]) * ay) + U[4] * ax + L[2]);
                T[1] = to_real(((U[3] - U[0]) * ax + U[1] * az) + U[4] * ay + L[1]);
            }
            T[0] = to_real((U[1] * ax + U[2] * ay) * TWO + U[0] * az + L[0]);
            u = l;
        } while (j >= p);
    }
};

}  // namespace

[[gnu::flatten]] void main_field(const Real& geolatitude, const Real& geolongitude, const Real& altitude_km, Real& x_north,
                Real& y_east, Real& z_down, Real& f_total, Real& dip, Real& dec, Real& modip) {
    const Real latitude = geolatitude, longitude = geolongitude, altitude = altitude_km;

    // The point, in units of the reference radius.
    const Work lat_r_w = latitude * DEG_TO_RAD;
    const Real sin_lat = to_real(sin(lat_r_w));
    const Real cos_lat = to_real(cos(to_real(lat_r_w)));
    const Real den = to_real(sqrt(ELLIPSOID_A2 - (sin_lat * sin_lat) * ELLIPSOID_A2_B2));
    const Work lon_r_w = longitude * DEG_TO_RAD;
    const Real cos_lon = to_real(cos(lon_r_w));
    const Real sin_lon = to_real(sin(to_real(lon_r_w)));
    const Real pz = to_real(((ELLIPSOID_B2 / den + altitude) * sin_lat) / REF_RADIUS_KM);
    const Work cyl_w = ((ELLIPSOID_A2 / den + altitude) * cos_lat) / REF_RADIUS_KM;
    const Real cyl = to_real(cyl_w);
    const Real px = to_real(cyl_w * cos_lon);
    const Real py = to_real(cyl * sin_lon);

    // The inverted point.
    const Work q_w = ONE / ((px * px + py * py) + pz * pz);
    const Real q = to_real(q_w);
    const Real ux = to_real(q_w * px);
    const Real uy = to_real(py * q);
    const Real uz = to_real(pz * q);

    // The recursion: the degree-11 block stands in the working array from the start.
    Recursion r;
    for (int k = FIRST_TOP_ENTRY; k <= FIELD_COEFF_COUNT; ++k) r.w[k] = field_coeffs[k - 1];
    r.pass(1, ux, uy, uz);
    r.pass(3, ux, uy, uz);
    const Real* const W = r.w;

    // The field in Earth-centred axes.
    const Real s = to_real(((W[2] * uz + W[3] * ux) + W[4] * uy) * TWO + W[1] * HALF);
    const Real scale = to_real((q + q) * sqrt(q));
    const Real xc = to_real((W[3] - s * px) * scale);
    const Real yc = to_real((W[4] - s * py) * scale);
    const Work zc_w = (W[2] - s * pz) * scale;  // used only unrounded
    const Real total = to_real(sqrt((xc * xc + yc * yc) + zc_w * zc_w));

    // Local components.
    const Real hm = to_real(sin_lon * yc + cos_lon * xc);
    const Real east = to_real(cos_lon * yc - sin_lon * xc);
    const Real north = to_real(cos_lat * zc_w - hm * sin_lat);
    const Work down_w = -(sin_lat * zc_w) - hm * cos_lat;
    const Real down = to_real(down_w);

    // The angles.
    const Real dip_r = to_real(asin(clamp(down_w / total)));
    const Real dec_r = to_real(asin(clamp(east / sqrt(north * north + east * east))));
    const Real modip_r = to_real(asin(clamp(dip_r / sqrt(dip_r * dip_r + cos_lat))));

    x_north = north;
    y_east = east;
    z_down = down;
    f_total = total;
    dip = to_real(dip_r / DEG_TO_RAD);
    dec = to_real(dec_r / DEG_TO_RAD);
    modip = to_real(modip_r / DEG_TO_RAD);
    raise_pending_faults();
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
