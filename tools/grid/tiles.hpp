// The grid's division into tiles, and the computation of one tile.
//
// A tile is a block of whole rows, or for rows longer than TILE_POINTS a
// piece of one row. Tiles are numbered in the order of the grid's storage
// (rows from the first latitude, longitudes along each row), so writing them
// in number order writes the grid row by row; and a tile is the netCDF
// file's chunk, so each is written once and whole. Memory goes with the
// tile's size, whatever the grid's.
#pragma once

#include "tools/grid/axis.hpp"
#include "tools/grid/quantities.hpp"

#include "magstation/fault.hpp"
#include "magstation/real.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace magstation::grid {

// The most points a tile holds.
inline constexpr std::uint64_t TILE_POINTS = 32768;

// The value of a variable at a point whose arithmetic faulted: netCDF's
// default fill value for floats.
inline constexpr float FILL_VALUE = 9.96920996838686905e+36f;

// What is computed: the points, the altitude and the quantities.
struct Grid {
    Axis latitudes;
    Axis longitudes;
    Real altitude_km;
    std::vector<const Quantity*> quantities;
};

struct Tile {
    std::uint64_t number = 0;
    std::uint64_t first_row = 0, rows = 0;        // latitudes
    std::uint64_t first_column = 0, columns = 0;  // longitudes
    std::uint64_t points() const { return rows * columns; }
};

class Tiling {
public:
    Tiling(std::uint64_t rows, std::uint64_t columns);

    std::uint64_t count() const { return row_bands_ * column_pieces_; }
    Tile tile(std::uint64_t number) const;
    // The shape of a whole tile: the file's chunk shape.
    std::uint64_t tile_rows() const { return tile_rows_; }
    std::uint64_t tile_columns() const { return tile_columns_; }

private:
    std::uint64_t rows_, columns_;
    std::uint64_t tile_rows_, tile_columns_;
    std::uint64_t row_bands_, column_pieces_;
};

// The first faulted point of a tile or a grid, and how many there are.
struct Faults {
    std::uint64_t count = 0;
    bool first_known = false;
    Real latitude, longitude;  // of the first in storage order
    Fault fault;
    bool fh_only = false;  // the first faulted in forming fh: its other values stand

    // Adds those of a later tile.
    void add(const Faults& later);
};

// One tile's results.
class TileValues {
public:
    // Room for a tile of `quantities` variables.
    explicit TileValues(std::size_t quantities);

    // The values of variable q, row by row: tile.points() of them.
    float* values(std::size_t q) { return values_.get() + q * TILE_POINTS; }
    const float* values(std::size_t q) const { return values_.get() + q * TILE_POINTS; }
    // The tile's coordinates.
    Real* latitudes() { return latitudes_.get(); }
    const Real* latitudes() const { return latitudes_.get(); }
    Real* longitudes() { return longitudes_.get(); }
    const Real* longitudes() const { return longitudes_.get(); }

    Faults faults;
    // The smallest and largest value of each variable, fill values left
    // out; for a variable that has none, +inf and -inf.
    std::vector<float> minimum, maximum;

    // Bytes that a writer prepares from the values (text, say), and their size.
    std::unique_ptr<char[]> bytes;
    std::size_t bytes_capacity = 0;
    std::size_t bytes_size = 0;

private:
    std::unique_ptr<float[]> values_;
    std::unique_ptr<Real[]> latitudes_;
    std::unique_ptr<Real[]> longitudes_;
};

// Computes every point of the tile: compute_station at its latitude and
// longitude, each variable's value bit for bit; FILL_VALUE where the
// arithmetic faulted (in fh alone when the fault came in forming it).
void compute_tile(const Grid& grid, const Tile& tile, TileValues& out);

}  // namespace magstation::grid
