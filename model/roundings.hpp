// The dialogue's roundings (model.hpp's thousandths and gyrofrequency),
// written once for a station's Real and for several stations' Reals in
// lanes (numeric/bounded_lanes.hpp). The product and the quotient stay in
// the working format and are rounded to a Real by the store.
#pragma once

#include "model/model.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace rounding_constants {

inline constexpr magstation::Real ROUND_SCALE{1000.0f};
inline constexpr magstation::Real FH_SCALE{2840.0f};

}  // namespace rounding_constants

template <class Real>
[[gnu::always_inline]] inline Real thousandths_of(Real v) {
    using namespace rounding_constants;
    return to_real(anint(v * ROUND_SCALE) / ROUND_SCALE);
}

template <class Real>
[[gnu::always_inline]] inline Real gyrofrequency_of(Real f_total) {
    using namespace rounding_constants;
    return to_real(anint(f_total * FH_SCALE) / ROUND_SCALE);
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
