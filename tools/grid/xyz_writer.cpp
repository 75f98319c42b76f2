// The grid as xyz text: see xyz_writer.hpp.
#include "tools/grid/xyz_writer.hpp"

#include "tools/grid/report.hpp"
#include "tools/grid/xyz_text.hpp"

#include <cerrno>
#include <string_view>

namespace magstation::grid {

// Formats each tile into its own byte buffer in prepare() and sends those bytes to the descriptor
// in write(), which therefore needs prepare() to have run on the same values.
std::size_t XyzWriter::prepared_bytes() const { return static_cast<std::size_t>(TILE_POINTS) * xyz_line_max(); }

void XyzWriter::prepare(const Tile& tile, TileValues& values) const {
    const char* end = format_xyz(tile, values, quantity_, values.bytes.get());
    values.bytes_size = static_cast<std::size_t>(end - values.bytes.get());
}

bool XyzWriter::write(const Tile&, const TileValues& values) {
    if (write_all(fd_, std::string_view(values.bytes.get(), values.bytes_size))) return true;
    // errno is saved at once, before a later call can change it.
    error_ = errno;
    return false;
}

}  // namespace magstation::grid
