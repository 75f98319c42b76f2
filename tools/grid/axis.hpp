// A grid axis: the coordinates of a decimal range as the Reals the dialogue
// reads from their decimals.
#pragma once

#include "tools/grid/decimal_range.hpp"

#include "magstation/real.hpp"

#include <cstdint>
#include <string>

namespace magstation::grid {

enum class AxisError {
    None,
    OutOfRange,  // a value beyond the single-precision range
    Collapsed,   // two neighbouring values read as the same Real
};

class Axis {
public:
    Axis() = default;
    explicit Axis(const DecimalRange& range) : range_(range) {}

    std::uint64_t size() const { return range_.count(); }
    const DecimalRange& range() const { return range_; }

    // The k-th coordinate: read_real of the decimal START + k*STEP, so that
    // typing that decimal into the dialogue gives the same station.
    Real at(std::uint64_t k) const;

    // Reads every coordinate and checks that each reads as a Real and that
    // they increase strictly, as a coordinate variable's values must. On an
    // error, `where` is the decimal at fault.
    AxisError check(std::string& where) const;

private:
    DecimalRange range_;
};

}  // namespace magstation::grid
