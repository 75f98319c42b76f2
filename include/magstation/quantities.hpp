// The quantities of a station: one catalogue of compute_station's results.
//
// QUANTITIES lists every member of StationValues once, in the order in which
// StationValues declares them, which is also the order of the C interface's
// struct magstation_station and of the fields of the Python module's
// results. For each it gives
//   name         the quantity's name: the station tool's column, the grid
//                tool's variable and the Python field ("modip")
//   unit         its unit, as UDUNITS writes it: "degree", "MHz", "gauss"
//   description  what it is, in a few words ("modified dip"), without the
//                altitude, which at_altitude says whether it depends on
//   member       the member of StationValues that holds it
//   dialogue_decimals
//                the decimals the dialogue prints it with, in a field of
//                width 8, or NOT_PRINTED_BY_DIALOGUE
//   at_altitude  it depends on the altitude (the others on the latitude and
//                longitude alone)
//   thousandths  it is one of the dialogue's stored values, rounded to
//                thousandths (halves away from zero); the others are as the
//                model computes them
// The tools, the C interface and the Python module take their column and
// field names, their order and their layouts from here: a new result is a
// line here with its member in StationValues (and its field in
// magstation_station, whose layout the C interface checks against this
// list at compile time).
//
// Everything here is constexpr and needs nothing of the library's binary;
// the lookups are noexcept, thread-safe and never fail but by returning
// "not found". Compile-time checks below tie the list to StationValues: the
// members in declaration order, each once, and no member left out.
#pragma once

#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <string_view>

namespace magstation {

// The dialogue_decimals of a quantity that the dialogue does not print.
inline constexpr int NOT_PRINTED_BY_DIALOGUE = -1;

// One quantity of a station (see above).
struct Quantity {
    std::string_view name;
    std::string_view unit;
    std::string_view description;
    Real StationValues::*member;
    int dialogue_decimals;
    bool at_altitude;
    bool thousandths;
};

// Every quantity, in StationValues' order. The names are NUL-ended literals.
inline constexpr std::array QUANTITIES = std::to_array<Quantity>({
    // name, unit, description, member, decimals the dialogue prints, at_altitude, thousandths
    {"gm_lat", "degree", "geomagnetic (dipole) latitude", &StationValues::gm_lat, 2, false, true},
    {"gm_long", "degree", "geomagnetic (dipole) longitude", &StationValues::gm_long, 2, false, true},
    {"modip", "degree", "modified dip", &StationValues::modip, 2, true, true},
    {"fh", "MHz", "electron gyrofrequency", &StationValues::fh, 3, true, true},
    {"dip", "degree", "dip (magnetic inclination, positive downward)", &StationValues::dip, 3, true, true},
    {"x_north", "gauss", "northward component of the main field", &StationValues::x_north, NOT_PRINTED_BY_DIALOGUE,
     true, false},
    {"y_east", "gauss", "eastward component of the main field", &StationValues::y_east, NOT_PRINTED_BY_DIALOGUE, true,
     false},
    {"z_down", "gauss", "downward component of the main field", &StationValues::z_down, NOT_PRINTED_BY_DIALOGUE, true,
     false},
    {"f_total", "gauss", "total intensity of the main field", &StationValues::f_total, NOT_PRINTED_BY_DIALOGUE, true,
     false},
    {"dec", "degree", "magnetic declination (positive east)", &StationValues::dec, NOT_PRINTED_BY_DIALOGUE, true,
     false},
    {"gm_lat_raw", "degree", "geomagnetic (dipole) latitude before rounding", &StationValues::gm_lat_raw,
     NOT_PRINTED_BY_DIALOGUE, false, false},
    {"gm_long_raw", "degree", "geomagnetic (dipole) longitude before rounding", &StationValues::gm_long_raw,
     NOT_PRINTED_BY_DIALOGUE, false, false},
    {"modip_raw", "degree", "modified dip before rounding", &StationValues::modip_raw, NOT_PRINTED_BY_DIALOGUE, true,
     false},
    {"dip_raw", "degree", "dip (magnetic inclination, positive downward) before rounding", &StationValues::dip_raw,
     NOT_PRINTED_BY_DIALOGUE, true, false},
});

// The number of quantities.
inline constexpr std::size_t QUANTITY_COUNT = QUANTITIES.size();

// The index in QUANTITIES of the quantity of that name, or QUANTITY_COUNT.
constexpr std::size_t quantity_index(std::string_view name) noexcept {
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i)
        if (QUANTITIES[i].name == name) return i;
    return QUANTITY_COUNT;
}

// The quantity of that name, or nullptr.
constexpr const Quantity* quantity_named(std::string_view name) noexcept {
    const std::size_t i = quantity_index(name);
    return i == QUANTITY_COUNT ? nullptr : &QUANTITIES[i];
}

// The number of quantities that are stored values, rounded to thousandths.
constexpr std::size_t stored_quantity_count() noexcept {
    std::size_t n = 0;
    for (const Quantity& q : QUANTITIES) n += q.thousandths ? 1 : 0;
    return n;
}

namespace quantities_detail {

// The member of list entry i set to i + 1 (the others are 0) reads back, as
// floats in StationValues' storage, as 1, 2, 3, ...: the list gives the
// members in declaration order, each once.
constexpr bool in_declaration_order() noexcept {
    StationValues v{};
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i) v.*QUANTITIES[i].member = Real(static_cast<float>(i + 1));
    const auto stored = std::bit_cast<std::array<float, sizeof(StationValues) / sizeof(float)>>(v);
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i)
        if (stored[i] != static_cast<float>(i + 1)) return false;
    return true;
}

constexpr bool names_unique() noexcept {
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i)
        if (quantity_index(QUANTITIES[i].name) != i) return false;
    return true;
}

}  // namespace quantities_detail

static_assert(sizeof(Real) == sizeof(float));
static_assert(sizeof(StationValues) == QUANTITY_COUNT * sizeof(Real),
              "QUANTITIES lists every member of StationValues, and StationValues holds nothing else");
static_assert(quantities_detail::in_declaration_order(),
              "QUANTITIES lists StationValues' members in their declaration order, each once");
static_assert(quantities_detail::names_unique(), "each quantity has a name of its own");

}  // namespace magstation
