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
// In front of them stands the bounded format, which computes in double
// arithmetic and certifies that every decision and every Real comes out as
// in the working format (numeric/bounded.hpp); what it cannot certify, a
// fault included, it leaves undecided for the exact formats.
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
    // station() of stations i < count: out[i], and decided[i].
    void (*stations)(const Real* latitude, const Real* longitude, const Real* altitude_km, std::size_t count,
                     StationResult* out, bool* decided) noexcept;
};

extern const Computations bounded;  // doubles with a bound; decides most stations, never a fault
#if !MAGSTATION_SOFTWARE_FORMAT
extern const Computations native;  // the x87's
#endif
extern const Computations software;         // Extended's; always decided
extern const Computations bounded_planted;  // the tests' bounded format with a fault planted in its bound

// The formats in the order they are asked; the last one always decides.
// The first is the fast path, the others the exact path.
inline constexpr const Computations* FORMATS[] = {
    &bounded,
#if !MAGSTATION_SOFTWARE_FORMAT
    &native,
#endif
    &software,
};
inline constexpr std::size_t EXACT_PATH = 1;  // the index of the first exact format

// Whether the bounded format is asked first, for one station (a call of its
// own) or for many (the batch, in lanes): MAGSTATION_FAST_PATH=1 in the
// environment says yes, 0 says no (every call then takes the exact path);
// otherwise yes for many, and for one where the exact path is the software
// format; where it is the x87, one station alone is faster there. Read once,
// at the first call.
enum class Stations { One, Many };
bool fast_path_enabled(Stations stations) noexcept;

// The first decided outcome of `compute(format)` over FORMATS from `first` on.
template <class Compute>
auto decided_from(std::size_t first, Compute compute) noexcept {
    std::size_t next = first;
    auto outcome = compute(*FORMATS[next]);
    while (!outcome.decided && ++next < std::size(FORMATS)) outcome = compute(*FORMATS[next]);
    return outcome.value;
}

// The first decided outcome: the fast path's, or the exact path's.
template <class Compute>
auto first_decided(Compute compute) noexcept {
    return decided_from(fast_path_enabled(Stations::One) ? 0 : EXACT_PATH, compute);
}

}  // namespace magstation::formats
