// The division of a grid into tiles, and a tile's values: the station's,
// bit for bit, and the fill value where the arithmetic faults.
#include "tools/grid/tiles.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace magstation::grid {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

Axis axis(const std::string& text) {
    DecimalRange range;
    std::string part;
    EXPECT_EQ(DecimalRange::parse(text, range, part), RangeError::None) << text;
    return Axis(range);
}

// Tiles cover every point once, in storage order, each within TILE_POINTS,
// whole rows wherever a row fits in one.
TEST(GridTiles, CoverTheGridInStorageOrder) {
    const std::uint64_t shapes[][2] = {{1, 1},      {181, 360}, {1801, 3600}, {3, 100000},
                                       {100000, 3}, {7, 32768}, {2, 32769}};
    for (const auto& shape : shapes) {
        const std::uint64_t rows = shape[0], columns = shape[1];
        const Tiling tiling(rows, columns);
        std::uint64_t next = 0;  // the storage index of the next point
        for (std::uint64_t n = 0; n < tiling.count(); ++n) {
            const Tile t = tiling.tile(n);
            ASSERT_GT(t.points(), 0u);
            ASSERT_LE(t.points(), TILE_POINTS);
            ASSERT_EQ(t.first_row * columns + t.first_column, next) << rows << "x" << columns << " tile " << n;
            if (columns <= TILE_POINTS) {
                ASSERT_EQ(t.columns, columns);
            } else {
                ASSERT_EQ(t.rows, 1u);
            }
            EXPECT_LE(t.rows, tiling.tile_rows());
            EXPECT_LE(t.columns, tiling.tile_columns());
            next += t.columns;
            if (t.first_column + t.columns == columns) next += (t.rows - 1) * columns;
        }
        EXPECT_EQ(next, rows * columns) << rows << "x" << columns;
    }
}

TEST(GridTiles, ValuesAreTheStationsBitForBit) {
    std::vector<const Quantity*> every;
    for (const Quantity& q : all_quantities()) every.push_back(&q);
    Real altitude;
    ASSERT_EQ(read_real("450", altitude), ReadError::None);
    const Grid grid{axis("-89.5:89.5:7"), axis("-180:179:11"), altitude, every};
    const Tiling tiling(grid.latitudes.size(), grid.longitudes.size());
    ASSERT_EQ(tiling.count(), 1u);
    const Tile tile = tiling.tile(0);
    TileValues values(every.size());
    compute_tile(grid, tile, values);
    EXPECT_EQ(values.faults.count, 0u);
    std::size_t point = 0;
    for (std::uint64_t r = 0; r < tile.rows; ++r) {
        for (std::uint64_t c = 0; c < tile.columns; ++c, ++point) {
            const Real lat = grid.latitudes.at(r), lon = grid.longitudes.at(c);
            ASSERT_EQ(bits(values.latitudes()[r].stored()), bits(lat.stored()));
            const StationResult expected = compute_station(lat, lon, altitude);
            ASSERT_TRUE(expected.ok);
            for (std::size_t q = 0; q < every.size(); ++q) {
                ASSERT_EQ(bits(values.values(q)[point]), bits((expected.values.*every[q]->member).stored()))
                    << every[q]->name << " at " << r << "," << c;
                EXPECT_LE(values.minimum[q], values.values(q)[point]);
                EXPECT_GE(values.maximum[q], values.values(q)[point]);
            }
        }
    }
}

// A longitude beyond 2^31 radians faults in the cosine: every value is the
// fill value. Near the Earth's centre, where the field overflowed in
// forming fh alone, the station computation refuses the altitude: every
// point faults, every value is the fill value.
TEST(GridTiles, FaultedPointsHoldTheFillValue) {
    const std::vector<const Quantity*> chosen = {find_quantity("modip"), find_quantity("fh"), find_quantity("f_total")};
    {
        const Grid grid{axis("0:10:10"), axis("1.2e11:1.3e11:1e10"), STATION_ALTITUDE_KM, chosen};
        TileValues values(chosen.size());
        const Tiling tiling(2, 2);
        compute_tile(grid, tiling.tile(0), values);
        EXPECT_EQ(values.faults.count, 2u);
        ASSERT_TRUE(values.faults.first_known);
        EXPECT_EQ(values.faults.fault.code(), "M6205");
        EXPECT_EQ(values.faults.longitude.stored(), 1.3e11f);
        EXPECT_FALSE(values.faults.fh_only);
        for (std::size_t q = 0; q < chosen.size(); ++q) {
            EXPECT_NE(bits(values.values(q)[0]), bits(FILL_VALUE));
            EXPECT_EQ(bits(values.values(q)[1]), bits(FILL_VALUE));
            EXPECT_EQ(bits(values.values(q)[3]), bits(FILL_VALUE));
        }
    }
    {
        Real altitude;
        ASSERT_EQ(read_real("-6373.98095703125", altitude), ReadError::None);
        const Grid grid{axis("0:0:1"), axis("0:20:10"), altitude, chosen};
        TileValues values(chosen.size());
        compute_tile(grid, Tiling(1, 3).tile(0), values);
        ASSERT_EQ(values.faults.count, 3u);
        EXPECT_FALSE(values.faults.fh_only);
        EXPECT_EQ(values.faults.fault.code(), "E0001");
        for (std::size_t q = 0; q < chosen.size(); ++q) {
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(bits(values.values(q)[i]), bits(FILL_VALUE)) << q << " " << i;
        }
    }
}

}  // namespace
}  // namespace magstation::grid
