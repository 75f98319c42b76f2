// The grid as a netCDF-4 file that follows the CF conventions (1.8):
// coordinate variables lat and lon, one float variable per quantity with
// its units, long_name and _FillValue, and the global attributes that say
// what made the file. Every call into the netCDF library is made here, from
// the calling thread only.
#pragma once

#include "tools/grid/metadata.hpp"
#include "tools/grid/tile_writer.hpp"
#include "tools/grid/tiles.hpp"

#include <string>
#include <vector>

namespace magstation::grid {

class NetcdfWriter final : public TileWriter {
public:
    NetcdfWriter() = default;
    NetcdfWriter(const NetcdfWriter&) = delete;
    NetcdfWriter& operator=(const NetcdfWriter&) = delete;
    // Abandons a file that was not closed.
    ~NetcdfWriter() override { abandon(); }

    // Creates the file at `path` (replacing any file there), defines its
    // dimensions, variables and attributes, and writes the coordinates. The
    // variables are chunked as the tiles are; `deflate` from 1 to 9
    // compresses them (with the shuffle filter), 0 not. False when the
    // library fails: error() says why.
    bool create(const std::string& path, const Grid& grid, const Tiling& tiling, int deflate, const FileTexts& texts);
    bool write(const Tile& tile, const TileValues& values) override;
    // Adds each variable's actual_range, writes out what is buffered and
    // closes the file; false as for create().
    bool close();
    // Closes the file without finishing it.
    void abandon();

    const std::string& error() const { return error_; }

private:
    bool check(int status, const char* what);
    bool write_coordinates(int variable, const Axis& axis);

    int ncid_ = -1;
    std::vector<int> variables_;
    std::vector<float> minimum_, maximum_;  // of the values written
    std::string error_;
};

}  // namespace magstation::grid
