// What the tests need of a working value beyond the library's arithmetic:
// the host's long double holding the same value (for the host's math
// library and printf), the neighbouring values, and the denormal class.
#pragma once

#include "numeric/arithmetic.hpp"

#include <cmath>
#include <cstdint>

namespace magstation {

#if MAGSTATION_SOFTWARE_FORMAT

// The neighbour of x in the direction of toward, as std::nextafter steps a
// native long double (found by argument-dependent lookup).
inline Extended nextafter(Extended x, Extended toward) {
    constexpr std::uint64_t INTEGER_BIT = 0x8000000000000000u, ALL = ~std::uint64_t{0};
    if (unordered(x, toward)) return x + toward;
    if (x == toward) return toward;
    if (x == Extended(0)) return Extended::from_parts(toward < x, 0, 1);
    std::uint16_t e = x.biased_exponent();
    std::uint64_t m = x.significand();
    if ((x < toward) != x.negative()) {  // away from zero
        if (m == ALL) {
            m = INTEGER_BIT;
            ++e;
        } else if (++m == INTEGER_BIT && e == 0) {
            e = 1;
        }
    } else if (m == INTEGER_BIT && e > 1) {
        m = ALL;
        --e;
    } else if (m == INTEGER_BIT && e == 1) {
        m = INTEGER_BIT - 1;
        e = 0;
    } else {
        --m;
    }
    return Extended::from_parts(x.negative(), e, m);
}

inline long double host(Extended x) { return static_cast<long double>(x); }
inline bool is_denormal(Extended x) { return classify(x) == ExtendedClass::Denormal; }

#else

inline long double host(long double x) { return x; }
inline bool is_denormal(long double x) { return std::fpclassify(x) == FP_SUBNORMAL; }

#endif

}  // namespace magstation
