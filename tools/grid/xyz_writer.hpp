// The grid as xyz text on a descriptor: one "lon lat value" line per point,
// row by row. The text of a tile is made in the computing threads.
#pragma once

#include "tools/grid/quantities.hpp"
#include "tools/grid/tile_writer.hpp"

namespace magstation::grid {

class XyzWriter final : public TileWriter {
public:
    XyzWriter(int fd, const Quantity& quantity) : fd_(fd), quantity_(quantity) {}

    std::size_t prepared_bytes() const override;
    void prepare(const Tile& tile, TileValues& values) const override;
    bool write(const Tile& tile, const TileValues& values) override;

    // The errno of a refused write.
    int error() const { return error_; }

private:
    int fd_;
    const Quantity& quantity_;
    int error_ = 0;
};

}  // namespace magstation::grid
