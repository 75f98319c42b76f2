// The stress set: points at which one of a model's values lies within about
// 1e-14 (relatively) of a midpoint between two consecutive floats, so that
// only an evaluation right to better than that rounds it right. The fixture
// stress_set.csv holds them; make_stress_set.cpp finds them.
//
// Its models are the two built-in ones and a third that the tests write:
// IGRF-14 from 2020 to 2025 as a .COF file (THIRD_MODEL), its 2020
// coefficients with the rates that reach the 2025 ones.
#pragma once

#include "dated/model_data.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace magstation::test {

struct StressPoint {
    std::string model;  // "igrf14", "wmm2025" or THIRD_MODEL
    int quantity = 0;   // an index into QUANTITY_NAMES
    double latitude = 0, longitude = 0, height_km = 0, year = 0;
    double distance = 0;  // the reference's distance when it was found
};

inline constexpr std::string_view THIRD_MODEL = "igrf14-2020.COF";

// The fixture's line of a point: model,quantity,latitude,longitude,
// height_km,year,distance, the numbers in C's %a.
std::string stress_line(const StressPoint& point);
// The fixture's header line.
std::string_view stress_header();
// Reads the fixture; throws std::runtime_error naming the line it cannot read.
std::vector<StressPoint> read_stress_set(const std::string& path);

// The third model's file text, from IGRF-14's coefficients.
std::string third_model_text(const detail::ModelData& igrf14);
// The third model as the library reads it from that text.
std::shared_ptr<const detail::ModelData> third_model_data();
// The coefficients of a model of the stress set, by its name.
const detail::ModelData& stress_model(std::string_view name);

}  // namespace magstation::test
