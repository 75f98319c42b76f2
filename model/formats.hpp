// The station computations in each working format built into the library.
//
// The recipe (recipe.cpp) is compiled once for each format: the native x87
// format and the software format on x86-64, the software format alone
// elsewhere (cmake/working_formats.cmake). Each format's computations come
// as a table of the same three entry points. A computation in the native
// format may end undecided, when two kinds of fault came up and nothing told
// which came first; the software format notes the first fault as it happens
// and always decides. So the library asks the formats in the order of FORMATS,
// fastest first, and takes the first decided outcome: the same bits and the
// same fault, since the formats agree operation by operation.
//
// This header is the same in every format's files: it holds no Work.
#pragma once

#include "magstation/fault.hpp"
#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <cstddef>
#include <iterator>

namespace magstation::formats {

// A computation's outcome, and whether its fault (if any) is known to be the
// first. An undecided value is of no use: only its format's word "ask
// another" is.
template <class T>
struct Outcome {
    T value;
    bool decided;
};

struct Computations {
    Outcome<StationResult> (*station)(Real latitude, Real longitude, Real altitude_km) noexcept;
    Outcome<Result<GeomagneticPosition>> (*to_geomagnetic)(Real latitude, Real longitude) noexcept;
    Outcome<Result<GeographicPosition>> (*to_geographic)(Real gm_lat, Real gm_long) noexcept;
};

#if !MAGSTATION_SOFTWARE_FORMAT
extern const Computations native;  // the x87's
#endif
extern const Computations software;  // Extended's; always decided

// The formats in the order they are asked; the last one always decides.
inline constexpr const Computations* FORMATS[] = {
#if !MAGSTATION_SOFTWARE_FORMAT
    &native,
#endif
    &software,
};

// The first decided outcome of `compute(format)`.
template <class Compute>
auto first_decided(Compute compute) noexcept {
    auto outcome = compute(*FORMATS[0]);
    for (std::size_t next = 1; !outcome.decided && next < std::size(FORMATS); ++next) outcome = compute(*FORMATS[next]);
    return outcome.value;
}

}  // namespace magstation::formats
