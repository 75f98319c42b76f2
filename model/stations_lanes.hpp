// Several stations at once, a station in each lane of the bounded format's
// vectors (stations_lanes.cpp).
#pragma once

#include "magstation/station.hpp"
#include "model/model.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

inline constexpr int STATION_LANES = 4;

#if MAGSTATION_BOUNDED_FORMAT
// The values of stations i < STATION_LANES at latitude[i], longitude[i] and
// altitude_km[i], as station() computes them; doubted[i] where a decision of
// station i could not be certified. It runs inside one computation, whose
// flags stand for all the lanes.
void stations_in_lanes(const Real latitude[], const Real longitude[], const Real altitude_km[], StationValues values[],
                       bool doubted[]);
#endif

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
