// A grid axis: see axis.hpp.
#include "tools/grid/axis.hpp"

#include "magstation/text.hpp"

#include <string_view>

namespace magstation::grid {

namespace {

ReadError read_coordinate(const Decimal& value, Real& result) {
    char text[DECIMAL_TEXT_MAX];
    const char* end = write_decimal(value, text);
    return read_real(std::string_view(text, static_cast<std::size_t>(end - text)), result);
}

}  // namespace

Real Axis::at(std::uint64_t k) const {
    Real value;
    (void)read_coordinate(range_.at(k), value);
    return value;
}

AxisError Axis::check(std::string& where) const {
    Real previous;
    for (std::uint64_t k = 0; k < range_.count(); ++k) {
        const Decimal value = range_.at(k);
        Real r;
        if (read_coordinate(value, r) != ReadError::None) {
            where = plain_text(value);
            return AxisError::OutOfRange;
        }
        // Reals read from increasing decimals never decrease; equal bits (or
        // a zero after a negative zero, which read_real never gives) mean
        // the step is below the Reals' spacing there.
        if (k > 0 && static_cast<long double>(r) <= static_cast<long double>(previous)) {
            where = plain_text(value);
            return AxisError::Collapsed;
        }
        previous = r;
    }
    return AxisError::None;
}

}  // namespace magstation::grid
