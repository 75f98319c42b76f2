// The clamp of a ratio before an arcsine or arccosine.
#pragma once

#include "numeric/arithmetic.hpp"
#include "numeric/builtins.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

// The ratio rounded to a Real; a magnitude above 1.0 becomes 1.0 with the
// ratio's sign, exactly +-1.0 passes unchanged.
template <class W>
[[gnu::always_inline]] inline auto clamp(W ratio) {
    const Real ONE(1.0f);
    const auto r = to_real(ratio);
    return when(
        r > ONE || r < -ONE, [&] { return to_real(sign(ONE, r)); }, r);
}

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
