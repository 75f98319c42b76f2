// The tiles of a grid and their computation: see tiles.hpp.
#include "tools/grid/tiles.hpp"

#include "magstation/station.hpp"

#include <algorithm>
#include <limits>

namespace magstation::grid {

namespace {

// Divides a grid into numbered tiles and computes one tile at a time into a buffer that can be
// used again. Tiling settles the tile shape once, after which tile() finds a tile's place from its
// number alone, so tiles share no changing state and may be computed in any order. compute_tile
// fills in a tile's coordinates, values, ranges and faults; Faults::add can then join the fault
// records, and there the order of tiles does matter.
std::uint64_t pieces(std::uint64_t total, std::uint64_t piece) { return (total + piece - 1) / piece; }

}  // namespace

// Both counts must be at least 1, since tile_columns_ is a divisor and rows is the upper bound of
// the clamp. A grid of 181 rows by 361 columns gets tiles of 90 rows (32768 / 361) in 3 bands;
// with 100000 columns a tile is one row high and each row takes 4 pieces.
Tiling::Tiling(std::uint64_t rows, std::uint64_t columns)
    : rows_(rows),
      columns_(columns),
      tile_rows_(0),
      tile_columns_(std::min(columns, TILE_POINTS)),
      row_bands_(0),
      column_pieces_(pieces(columns, tile_columns_)) {
    tile_rows_ = std::clamp<std::uint64_t>(TILE_POINTS / tile_columns_, 1, rows);
    row_bands_ = pieces(rows, tile_rows_);
}

Tile Tiling::tile(std::uint64_t number) const {
    Tile t;
    t.number = number;
    const std::uint64_t band = number / column_pieces_, piece = number % column_pieces_;
    t.first_row = band * tile_rows_;
    // The last band and the last piece may be short: with 181 rows in bands of 90, band 2 starts
    // at row 180 and has 1 row.
    t.rows = std::min(tile_rows_, rows_ - t.first_row);
    t.first_column = piece * tile_columns_;
    t.columns = std::min(tile_columns_, columns_ - t.first_column);
    return t;
}

// The first fault already held is kept, so tiles must be added in number order for it to be the
// first in storage order.
void Faults::add(const Faults& later) {
    if (!first_known && later.first_known) {
        first_known = true;
        latitude = later.latitude;
        longitude = later.longitude;
        fault = later.fault;
        fh_only = later.fh_only;
    }
    count += later.count;
}

TileValues::TileValues(std::size_t quantities)
    : values_(new float[std::max<std::size_t>(quantities, 1) * TILE_POINTS]),
      latitudes_(new Real[TILE_POINTS]),
      longitudes_(new Real[TILE_POINTS]) {
    minimum.resize(quantities);
    maximum.resize(quantities);
}

void compute_tile(const Grid& grid, const Tile& tile, TileValues& out) {
    const std::size_t quantities = grid.quantities.size();
    const auto rows = static_cast<std::size_t>(tile.rows), columns = static_cast<std::size_t>(tile.columns);
    Real* latitudes = out.latitudes();
    Real* longitudes = out.longitudes();
    for (std::size_t r = 0; r < rows; ++r) latitudes[r] = grid.latitudes.at(tile.first_row + r);
    for (std::size_t c = 0; c < columns; ++c) longitudes[c] = grid.longitudes.at(tile.first_column + c);
    out.faults = Faults{};
    std::size_t point = 0;
    for (std::size_t q = 0; q < quantities; ++q) {
        out.minimum[q] = std::numeric_limits<float>::infinity();
        out.maximum[q] = -std::numeric_limits<float>::infinity();
    }
    // The points of a row, some at a time: the batch computes them in lanes.
    constexpr std::size_t BATCH = 64;
    Real row_latitude[BATCH];
    StationResult results[BATCH];
    for (std::size_t r = 0; r < rows; ++r) {
        std::fill_n(row_latitude, BATCH, latitudes[r]);
        for (std::size_t first = 0; first < columns; first += BATCH) {
            const std::size_t n = std::min(BATCH, columns - first);
            compute_stations(std::span<const Real>(row_latitude, n), std::span<const Real>(longitudes + first, n),
                             grid.altitude_km, std::span<StationResult>(results, n), 1);
            // The index point runs on across batches and rows, so a narrow tile's values lie
            // packed, with no gap at the row ends.
            for (std::size_t k = 0; k < n; ++k, ++point) {
                const StationResult& result = results[k];
                const std::size_t c = first + k;
                for (std::size_t q = 0; q < quantities; ++q) {
                    const Quantity& quantity = *grid.quantities[q];
                    // A fault in forming fh spoils fh alone; any other fault puts the fill value
                    // in every quantity of the point.
                    const bool stands =
                        result.ok || (result.faulted_forming_fh && quantity.member != &StationValues::fh);
                    if (!stands) {
                        out.values(q)[point] = FILL_VALUE;
                        continue;
                    }
                    const float value = (result.values.*quantity.member).stored();
                    out.values(q)[point] = value;
                    out.minimum[q] = std::min(out.minimum[q], value);
                    out.maximum[q] = std::max(out.maximum[q], value);
                }
                if (!result.ok) {
                    if (!out.faults.first_known) {
                        out.faults.first_known = true;
                        out.faults.latitude = latitudes[r];
                        out.faults.longitude = longitudes[c];
                        out.faults.fault = result.fault;
                        out.faults.fh_only = result.faulted_forming_fh;
                    }
                    ++out.faults.count;
                }
            }
        }
    }
}

}  // namespace magstation::grid
