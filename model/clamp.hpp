// The clamp of a ratio before an arcsine or arccosine.
#pragma once

#include "numeric/arithmetic.hpp"
#include "numeric/builtins.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

// The ratio rounded to a Real; a magnitude above 1.0 becomes 1.0 with the
// ratio's sign, exactly +-1.0 passes unchanged.
inline Real clamp(Work ratio) {
    static const Real ONE(1.0f);
    const Real r = to_real(ratio);
    if (r > ONE || r < -ONE) return to_real(sign(ONE, r));
    return r;
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
