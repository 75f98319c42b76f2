// The quantities a grid can hold: see quantities.hpp.
#include "tools/grid/quantities.hpp"

namespace magstation::grid {

namespace {

using V = StationValues;

const std::vector<Quantity> QUANTITIES = {
    {"gm_lat", "geomagnetic (dipole) latitude", "degree", false, true, &V::gm_lat},
    {"gm_long", "geomagnetic (dipole) longitude", "degree", false, true, &V::gm_long},
    {"modip", "modified dip", "degree", true, true, &V::modip},
    {"fh", "electron gyrofrequency", "MHz", true, true, &V::fh},
    {"dip", "dip (magnetic inclination, positive downward)", "degree", true, true, &V::dip},
    {"x_north", "northward component of the main field", "gauss", true, false, &V::x_north},
    {"y_east", "eastward component of the main field", "gauss", true, false, &V::y_east},
    {"z_down", "downward component of the main field", "gauss", true, false, &V::z_down},
    {"f_total", "total intensity of the main field", "gauss", true, false, &V::f_total},
    {"dec", "magnetic declination (positive east)", "degree", true, false, &V::dec},
    {"gm_lat_raw", "geomagnetic (dipole) latitude before rounding", "degree", false, false, &V::gm_lat_raw},
    {"gm_long_raw", "geomagnetic (dipole) longitude before rounding", "degree", false, false, &V::gm_long_raw},
    {"modip_raw", "modified dip before rounding", "degree", true, false, &V::modip_raw},
    {"dip_raw", "dip (magnetic inclination, positive downward) before rounding", "degree", true, false, &V::dip_raw},
};

}  // namespace

const std::vector<Quantity>& all_quantities() { return QUANTITIES; }

const Quantity* find_quantity(std::string_view name) {
    for (const Quantity& q : QUANTITIES)
        if (q.name == name) return &q;
    return nullptr;
}

std::string quantity_names() {
    std::string names;
    for (const Quantity& q : QUANTITIES) {
        if (!names.empty()) names += ", ";
        names += q.name;
    }
    return names;
}

bool parse_quantities(std::string_view list, std::vector<const Quantity*>& quantities, std::string& error) {
    const std::string_view whole = list;
    std::vector<const Quantity*> chosen;
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const Quantity* q = find_quantity(name);
        if (q == nullptr) {
            error = name.empty() ? "--vars has an empty name in '" + std::string(whole) + "'"
                                 : "unknown variable '" + std::string(name) + "'; the variables are " +
                                       quantity_names();
            return false;
        }
        for (const Quantity* earlier : chosen) {
            if (earlier == q) {
                error = "--vars names '" + std::string(name) + "' twice";
                return false;
            }
        }
        chosen.push_back(q);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    quantities = std::move(chosen);
    return true;
}

}  // namespace magstation::grid
