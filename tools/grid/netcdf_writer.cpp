// The grid as a netCDF file: see netcdf_writer.hpp.
#include "tools/grid/netcdf_writer.hpp"

#include <netcdf.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

namespace magstation::grid {

// Writes the grid through one netCDF handle: create() defines everything and writes the
// coordinates, write() stores one tile for each variable and widens the running minima and maxima,
// and close() turns those into actual_range attributes. check() sees the status of the calls on
// this path and keeps the first failure for error(). After a failure the caller is left with
// abandon(), which the destructor also calls. The assertion compares bit patterns, so that points
// marked with FILL_VALUE are exactly those that netCDF readers take as missing.
static_assert(std::bit_cast<unsigned>(FILL_VALUE) == std::bit_cast<unsigned>(NC_FILL_FLOAT),
              "the fill value is netCDF's default for floats");

namespace {

// The length is passed explicitly, so no terminating null is stored in the attribute.
int put_text(int ncid, int variable, const char* name, const std::string& text) {
    return nc_put_att_text(ncid, variable, name, text.size(), text.data());
}

}  // namespace

bool NetcdfWriter::check(int status, const char* what) {
    if (status == NC_NOERR) return true;
    // The library's own report of a failed write says little; the system's
    // reason, when one was left, says more.
    const int cause = errno;
    // Only the first failure is kept, as later ones are often its consequences. errno may be left
    // over from something unrelated, so it is quoted only when it names a storage problem: no
    // space, file too large, quota exceeded or an input/output error. For the same reason write()
    // and close() set it to 0 before their calls.
    if (error_.empty()) {
        error_ = std::string(what) + ": " + nc_strerror(status);
        if (cause == ENOSPC || cause == EFBIG || cause == EDQUOT || cause == EIO)
            error_ += std::string(" (") + std::strerror(cause) + ")";
    }
    return false;
}

bool NetcdfWriter::create(const std::string& path, const Grid& grid, const Tiling& tiling, int deflate,
                          const FileTexts& texts) {
    if (!check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid_), "cannot create the file")) {
        // No file is open now, so abandon() must find no handle to act on.
        ncid_ = -1;
        return false;
    }
    const char* defining = "cannot define the file's contents";
    int lat_dim = 0, lon_dim = 0, lat = 0, lon = 0;
    const auto nlat = static_cast<std::size_t>(grid.latitudes.size());
    const auto nlon = static_cast<std::size_t>(grid.longitudes.size());
    if (!check(nc_def_dim(ncid_, "lat", nlat, &lat_dim), defining) ||
        !check(nc_def_dim(ncid_, "lon", nlon, &lon_dim), defining) ||
        !check(nc_def_var(ncid_, "lat", NC_FLOAT, 1, &lat_dim, &lat), defining) ||
        !check(nc_def_var(ncid_, "lon", NC_FLOAT, 1, &lon_dim, &lon), defining))
        return false;
    struct Coordinate {
        int variable;
        const char *standard_name, *units, *axis;
        const Axis& values;
        std::string comment;
    };
    for (const Coordinate& c :
         {Coordinate{lat, "latitude", "degrees_north", "Y", grid.latitudes, coordinate_comment(grid.latitudes)},
          Coordinate{lon, "longitude", "degrees_east", "X", grid.longitudes, longitude_comment(grid.longitudes)}}) {
        // The step is positive, so the first and last values are the smallest and the largest.
        // Both are taken as stored, to equal the coordinates in the file bit for bit.
        const float range[2] = {c.values.at(0).stored(), c.values.at(c.values.size() - 1).stored()};
        if (!check(nc_def_var_chunking(ncid_, c.variable, NC_CONTIGUOUS, nullptr), defining) ||
            !check(put_text(ncid_, c.variable, "standard_name", c.standard_name), defining) ||
            !check(put_text(ncid_, c.variable, "long_name", c.standard_name), defining) ||
            !check(put_text(ncid_, c.variable, "units", c.units), defining) ||
            !check(put_text(ncid_, c.variable, "axis", c.axis), defining) ||
            !check(put_text(ncid_, c.variable, "comment", c.comment), defining) ||
            !check(nc_put_att_float(ncid_, c.variable, "actual_range", NC_FLOAT, 2, range), defining))
            return false;
    }
    // The last dimension varies fastest: the values of a tile must run along the longitudes within
    // each latitude row.
    const int dims[2] = {lat_dim, lon_dim};
    // Chunks have the shape of the tiles, so a tile fills its own chunk and no chunk has to be
    // read back, decompressed and written again. Changing one shape without the other would break
    // that, the more so as the chunk cache is turned off below.
    const std::size_t chunk[2] = {static_cast<std::size_t>(tiling.tile_rows()),
                                  static_cast<std::size_t>(tiling.tile_columns())};
    const float fill = FILL_VALUE;
    variables_.clear();
    for (const Quantity* q : grid.quantities) {
        const std::string name(q->name);
        int v = 0;
        // Chunking, compression and fill value have to be set before nc_enddef. Level 0 skips the
        // deflate call, and the shuffle filter with it. The 0 in nc_def_var_fill keeps filling on
        // and records the value as _FillValue.
        if (!check(nc_def_var(ncid_, name.c_str(), NC_FLOAT, 2, dims, &v), defining) ||
            !check(nc_def_var_chunking(ncid_, v, NC_CHUNKED, chunk), defining) ||
            (deflate > 0 && !check(nc_def_var_deflate(ncid_, v, 1, 1, deflate), defining)) ||
            !check(nc_def_var_fill(ncid_, v, 0, &fill), defining) ||
            !check(put_text(ncid_, v, "long_name", long_name(*q, texts)), defining) ||
            !check(put_text(ncid_, v, "units", std::string(q->units)), defining) ||
            !check(put_text(ncid_, v, "comment", comment(*q)), defining))
            return false;
        // The position in variables_ is that of the quantity in grid.quantities; write() uses the
        // same index for the tile's values, minima and maxima.
        variables_.push_back(v);
    }
    // Starting with the minimum above the maximum lets the first real value replace both, and lets
    // close() recognise a variable that never got one.
    minimum_.assign(variables_.size(), std::numeric_limits<float>::infinity());
    maximum_.assign(variables_.size(), -std::numeric_limits<float>::infinity());
    const float altitude = grid.altitude_km.stored();
    if (!check(put_text(ncid_, NC_GLOBAL, "Conventions", "CF-1.8"), defining) ||
        !check(put_text(ncid_, NC_GLOBAL, "title", texts.title), defining) ||
        !check(put_text(ncid_, NC_GLOBAL, "source", texts.source), defining) ||
        !check(put_text(ncid_, NC_GLOBAL, "model", texts.model), defining) ||
        !check(put_text(ncid_, NC_GLOBAL, "comment", texts.comment), defining) ||
        !check(nc_put_att_float(ncid_, NC_GLOBAL, "altitude_km", NC_FLOAT, 1, &altitude), defining) ||
        !check(put_text(ncid_, NC_GLOBAL, "history", texts.history), defining) || !check(nc_enddef(ncid_), defining))
        return false;
    // Each chunk is written once and whole: the variables need no chunk
    // cache, which would only hold written chunks in memory.
    for (const int v : variables_)
        if (!check(nc_set_var_chunk_cache(ncid_, v, 0, 0, 1.0f), defining)) return false;
    // The coordinates can be written only here, after nc_enddef has ended the definitions.
    return write_coordinates(lat, grid.latitudes) && write_coordinates(lon, grid.longitudes);
}

// Works in pieces, so that an axis of very many values needs a buffer of only 65536 floats (256
// KiB). An axis of 70000 values takes two rounds: 65536, then the remaining 4464.
bool NetcdfWriter::write_coordinates(int variable, const Axis& axis) {
    constexpr std::size_t PIECE = 65536;
    const std::unique_ptr<float[]> values(new float[PIECE]);
    for (std::uint64_t first = 0; first < axis.size(); first += PIECE) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, axis.size() - first));
        for (std::size_t k = 0; k < count; ++k) values[k] = axis.at(first + k).stored();
        const std::size_t start = static_cast<std::size_t>(first);
        if (!check(nc_put_vara_float(ncid_, variable, &start, &count, values.get()), "write error")) return false;
    }
    return true;
}

bool NetcdfWriter::write(const Tile& tile, const TileValues& values) {
    const std::size_t start[2] = {static_cast<std::size_t>(tile.first_row),
                                  static_cast<std::size_t>(tile.first_column)};
    const std::size_t count[2] = {static_cast<std::size_t>(tile.rows), static_cast<std::size_t>(tile.columns)};
    errno = 0;
    for (std::size_t q = 0; q < variables_.size(); ++q) {
        if (!check(nc_put_vara_float(ncid_, variables_[q], start, count, values.values(q)), "write error"))
            return false;
        // Widened only after the library took the values, so the range covers what was written.
        minimum_[q] = std::min(minimum_[q], values.minimum[q]);
        maximum_[q] = std::max(maximum_[q], values.maximum[q]);
    }
    return true;
}

bool NetcdfWriter::close() {
    // Nothing is open, after a failed create() or an earlier close(); this adds no message to
    // error().
    if (ncid_ < 0) return false;
    const char* defining = "cannot define the file's contents";
    // New attributes need define mode again; nc_close ends it. They wait until now because the
    // ranges are known only after the last tile.
    if (!check(nc_redef(ncid_), defining)) return false;
    for (std::size_t q = 0; q < variables_.size(); ++q) {
        // A variable whose every point faulted has no range.
        if (minimum_[q] > maximum_[q]) continue;
        const float range[2] = {minimum_[q], maximum_[q]};
        if (!check(nc_put_att_float(ncid_, variables_[q], "actual_range", NC_FLOAT, 2, range), defining)) return false;
    }
    // The handle is given up before closing, whatever the result, so that abandon() cannot use it
    // a second time.
    const int ncid = ncid_;
    ncid_ = -1;
    // Closing writes out buffered data, so a full disk may show up only here.
    errno = 0;
    return check(nc_close(ncid), "write error");
}

void NetcdfWriter::abandon() {
    // After a failed write the library cannot be trusted to close the file
    // (closing it then crashes in netCDF 4.9.0): it is left open, to be
    // removed by its name.
    if (ncid_ >= 0 && error_.empty()) (void)nc_abort(ncid_);
    ncid_ = -1;
}

}  // namespace magstation::grid
