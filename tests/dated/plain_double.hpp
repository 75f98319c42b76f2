// The dated models' values as a careful peer would compute them with libm:
// models.hpp's definitions in double arithmetic, every value rounded to a
// float at the end. It is right to some 1e-15 relatively, and so wrong, in
// the last bit of a float, wherever the exact value lies nearer than that to
// a midpoint between two floats: the stress set shows how often.
#pragma once

#include "dated/model_data.hpp"
#include "tests/dated/reference.hpp"

#include <array>
#include <vector>

namespace magstation::test {

class PlainDouble {
public:
    explicit PlainDouble(const detail::ModelData& model);

    // The values in the reference's order (QUANTITY_NAMES), as doubles.
    std::array<double, QUANTITIES> values(double latitude, double longitude, double height_km, double year) const;
    // The same, each rounded to a float.
    std::array<float, QUANTITIES> rounded(double latitude, double longitude, double height_km, double year) const;

private:
    int degree_;
    bool epochs_;
    std::vector<double> epoch_;               // each set's date (.shc) or the epoch (.COF)
    std::vector<std::vector<double>> g_, h_;  // each set's coefficients (.COF: value, rate)
};

}  // namespace magstation::test
