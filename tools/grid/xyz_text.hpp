// The text of xyz output, "lon lat value" lines for GMT's tools.
#pragma once

#include "tools/grid/quantities.hpp"
#include "tools/grid/tiles.hpp"

#include <cstddef>

namespace magstation::grid {

// The longest line: three numbers, two blanks and the newline.
std::size_t xyz_line_max();

// Writes one line per point of the tile, in storage order, for variable 0
// of `values`: the longitude and latitude with the fewest digits that read
// back as the file's coordinates, and the value as the station tool writes
// that column (three decimals for the values rounded to thousandths, nine
// significant digits for the others), or NaN where the point faulted.
// Writes at most tile.points() * xyz_line_max() bytes at `out` and returns
// the end of what it wrote.
char* format_xyz(const Tile& tile, const TileValues& values, const Quantity& quantity, char* out);

}  // namespace magstation::grid
