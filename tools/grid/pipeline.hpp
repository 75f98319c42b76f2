// The computation of a grid's tiles on the library's pool of threads,
// written in order.
#pragma once

#include "tools/grid/tile_writer.hpp"
#include "tools/grid/tiles.hpp"

namespace magstation::grid {

enum class TilesEnd {
    Finished,     // every tile was written
    WriteFailed,  // the writer refused a tile
    Stopped,      // the observer asked to stop
};

// Computes every tile on up to `jobs` threads, the calling thread among them
// (fewer when the system refuses more threads or memory, down to the calling
// thread alone), in batches; after each batch the calling thread hands its
// tiles to `writer` in number order and keeps `observer` informed. The file
// and the faults do not depend on the number of threads. Adds the faulted
// points to `faults`. Throws std::bad_alloc when not even one tile's memory
// is there.
TilesEnd compute_tiles(const Grid& grid, const Tiling& tiling, int jobs, TileWriter& writer, RunObserver& observer,
                       Faults& faults);

}  // namespace magstation::grid
