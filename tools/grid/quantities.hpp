// The quantities a grid can hold: the station results of the library's
// catalogue (magstation/quantities.hpp), by their column names in the
// station tool, with the units and names the file gives them.
#pragma once

#include "magstation/quantities.hpp"
#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace magstation::grid {

// A catalogue quantity in the file's terms.
struct Quantity {
    std::string_view name;       // the variable's name, as the station tool's column
    std::string_view long_name;  // "at the altitude" is added where the altitude enters
    std::string_view units;      // UDUNITS
    bool at_altitude;            // depends on the altitude
    bool thousandths;            // a stored value, rounded to thousandths
    Real StationValues::*member;
};

// Every quantity of the catalogue, in its order, the station tool's column
// order.
const std::vector<Quantity>& all_quantities();

// The default list: modip, dip, fh, gm_lat, gm_long.
inline constexpr std::string_view DEFAULT_QUANTITIES = "modip,dip,fh,gm_lat,gm_long";

// The quantity of that name, or nullptr.
const Quantity* find_quantity(std::string_view name);

// Reads a comma-separated list of names. On an error returns false and
// sets `error` to what is wrong.
bool parse_quantities(std::string_view list, std::vector<const Quantity*>& quantities, std::string& error);

// "modip, dip, ..." of all names, for messages.
std::string quantity_names();

}  // namespace magstation::grid
