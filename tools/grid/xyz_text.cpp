// The text of xyz output: see xyz_text.hpp.
#include "tools/grid/xyz_text.hpp"

#include "magstation/text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace magstation::grid {

namespace {

// Turns a computed tile into text, one line per point, writing straight into the caller's buffer
// and handing back the advanced end pointer. Room is not checked on the way, so the caller sizes
// the buffer from xyz_line_max().
constexpr char NAN_TEXT[] = "NaN";

}  // namespace

std::size_t xyz_line_max() { return 3 * NUMBER_TEXT_MAX + 3; }

char* format_xyz(const Tile& tile, const TileValues& values, const Quantity& quantity, char* out) {
    const float* value = values.values(0);
    // Fill values are recognised by their exact bits, from the same constant that compute_tile
    // stores, so no tolerance is needed.
    const auto fill = std::bit_cast<std::uint32_t>(FILL_VALUE);
    char* (*const form)(Real, char*) = quantity.thousandths ? format_thousandths : format_nine_digits;
    for (std::uint64_t r = 0; r < tile.rows; ++r) {
        // The latitude is the same along a row, so its text is made once and copied into each
        // line.
        char latitude[NUMBER_TEXT_MAX];
        const char* latitude_end = format_shortest(values.latitudes()[r], latitude);
        const auto latitude_size = static_cast<std::size_t>(latitude_end - latitude);
        for (std::uint64_t c = 0; c < tile.columns; ++c, ++value) {
            out = format_shortest(values.longitudes()[c], out);
            *out++ = ' ';
            std::memcpy(out, latitude, latitude_size);
            out += latitude_size;
            *out++ = ' ';
            if (std::bit_cast<std::uint32_t>(*value) == fill) {
                std::memcpy(out, NAN_TEXT, sizeof NAN_TEXT - 1);
                out += sizeof NAN_TEXT - 1;
            } else {
                out = form(Real(*value), out);
            }
            *out++ = '\n';
        }
    }
    return out;
}

}  // namespace magstation::grid
