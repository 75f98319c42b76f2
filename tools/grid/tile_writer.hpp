// What the computed tiles go to: a writer of the output, and an observer
// of the run's progress.
#pragma once

#include "tools/grid/tiles.hpp"

#include <cstddef>

namespace magstation::grid {

class TileWriter {
public:
    virtual ~TileWriter() = default;
    // Bytes that prepare() may write into a tile's `bytes` (0: it needs none).
    virtual std::size_t prepared_bytes() const { return 0; }
    // Work on a computed tile that can be done in any thread and order
    // (formatting its text, say). Must not throw.
    virtual void prepare(const Tile&, TileValues&) const {}
    // Writes a tile; called in the calling thread, in tile order. False when
    // the output refused it (the writer keeps the reason).
    virtual bool write(const Tile& tile, const TileValues& values) = 0;
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // True when the run is to end now, its output unfinished.
    virtual bool stopping() = 0;
    // A tile has been written.
    virtual void written(const Tile& tile) = 0;
};

}  // namespace magstation::grid
