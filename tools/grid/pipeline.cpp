// The computation of a grid on the library's pool: see pipeline.hpp.
//
// The tiles are computed in batches. The pool computes a batch's tiles, a
// tile a piece, each in a slot of its own; then the calling thread hands the
// slots to the writer in number order. So the output is in tile order
// whatever the number of threads, and memory is that of the batch. Between
// batches, and between the tiles it writes, the calling thread looks up: a
// request to stop is seen within a batch's time.
#include "tools/grid/pipeline.hpp"

#include "model/pool.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace magstation::grid {

namespace {

// Slots per thread: with two tiles or more a thread, the threads come to the
// batch's end together.
constexpr std::size_t SLOTS_PER_THREAD = 2;
// The batch's bound, whatever the threads: the memory of 64 threads.
constexpr std::size_t MAX_SLOTS = 128;

struct Slot {
    Slot(std::size_t quantities, std::size_t bytes) : values(quantities) {
        if (bytes > 0) {
            values.bytes.reset(new char[bytes]);
            values.bytes_capacity = bytes;
        }
    }
    TileValues values;
    Tile tile;
};

}  // namespace

TilesEnd compute_tiles(const Grid& grid, const Tiling& tiling, int jobs, TileWriter& writer, RunObserver& observer,
                       Faults& faults) {
    const auto threads = static_cast<unsigned>(std::max(jobs, 1));
    const std::uint64_t count = tiling.count();
    // One slot for one thread: it looks up after every tile.
    const std::size_t wanted = threads == 1 ? 1 : std::min<std::size_t>(SLOTS_PER_THREAD * threads, MAX_SLOTS);
    std::vector<std::unique_ptr<Slot>> slots;
    slots.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            slots.push_back(std::make_unique<Slot>(grid.quantities.size(), writer.prepared_bytes()));
        } catch (const std::bad_alloc&) {
            if (slots.empty()) throw;
            break;  // fewer slots than wanted still work
        }
    }
    for (std::uint64_t first = 0; first < count;) {
        if (observer.stopping()) return TilesEnd::Stopped;
        const auto batch = static_cast<std::size_t>(std::min<std::uint64_t>(slots.size(), count - first));
        pool::parallel_for(batch, 1, threads, [&](std::size_t begin, std::size_t end) noexcept {
            for (std::size_t i = begin; i < end; ++i) {
                Slot& s = *slots[i];
                s.tile = tiling.tile(first + i);
                compute_tile(grid, s.tile, s.values);
                writer.prepare(s.tile, s.values);
            }
        });
        for (std::size_t i = 0; i < batch; ++i) {
            if (i > 0 && observer.stopping()) return TilesEnd::Stopped;
            const Slot& s = *slots[i];
            if (!writer.write(s.tile, s.values)) return TilesEnd::WriteFailed;
            faults.add(s.values.faults);
            observer.written(s.tile);
        }
        first += batch;
    }
    return TilesEnd::Finished;
}

}  // namespace magstation::grid
