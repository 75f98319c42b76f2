// The threaded computation of a grid: see pipeline.hpp.
//
// Tiles go round a ring of slots. Computing threads take the tiles in number
// order, each as soon as its slot is free, and compute it there; the calling
// thread hands the slots to the writer in number order and frees them. So
// the output is in tile order whatever the number of threads, and memory is
// that of the ring. The calling thread waits for the next tile in short
// steps, so that it sees a request to stop and keeps the progress shown
// while the threads compute.
#include "tools/grid/pipeline.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

namespace magstation::grid {

namespace {

// Slots per computing thread: one being computed, one waiting to be written.
constexpr std::size_t SLOTS_PER_THREAD = 2;
// A computing thread's stack: the station computation needs little.
constexpr std::size_t THREAD_STACK_BYTES = std::size_t{1} << 20;
// How long the calling thread waits for a tile before it looks up.
constexpr std::chrono::milliseconds WAIT_STEP{100};

struct Slot {
    Slot(std::size_t quantities, std::size_t bytes) : values(quantities) {
        if (bytes > 0) {
            values.bytes.reset(new char[bytes]);
            values.bytes_capacity = bytes;
        }
    }
    TileValues values;
    Tile tile;
    bool done = false;  // computed and not yet written; under the mutex
};

class Pipeline {
public:
    Pipeline(const Grid& grid, const Tiling& tiling, TileWriter& writer, RunObserver& observer)
        : grid_(grid), tiling_(tiling), writer_(writer), observer_(observer) {}
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() { stop(); }

    // Makes the slots and starts up to `jobs` threads; false when not one started.
    bool start(int jobs);
    TilesEnd run(Faults& faults);

private:
    static void* thread_main(void* pipeline);
    void work();
    void stop();
    Slot& slot(std::uint64_t number) { return *slots_[number % slots_.size()]; }

    const Grid& grid_;
    const Tiling& tiling_;
    TileWriter& writer_;
    RunObserver& observer_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable tile_done_;
    std::uint64_t next_compute_ = 0;  // the next tile a thread takes
    std::uint64_t next_write_ = 0;    // the next tile to write
    bool stopping_ = false;

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<pthread_t> threads_;
};

bool Pipeline::start(int jobs) {
    const auto wanted = static_cast<std::size_t>(jobs);
    try {
        threads_.reserve(wanted);
        slots_.reserve(SLOTS_PER_THREAD * wanted);
        for (std::size_t i = 0; i < SLOTS_PER_THREAD * wanted; ++i)
            slots_.push_back(std::make_unique<Slot>(grid_.quantities.size(), writer_.prepared_bytes()));
    } catch (const std::bad_alloc&) {
        // Fewer slots than wanted still work, two at the least.
    }
    if (slots_.size() < 2) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    (void)pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);
    // The signals that end a run go to the calling thread, which watches
    // for them; the computing threads start with them blocked.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    for (std::size_t i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, thread_main, this) != 0) break;
        threads_.push_back(thread);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    return !threads_.empty();
}

void* Pipeline::thread_main(void* pipeline) {
    static_cast<Pipeline*>(pipeline)->work();
    return nullptr;
}

void Pipeline::work() {
    const std::uint64_t count = tiling_.count();
    for (;;) {
        Slot* s = nullptr;
        std::uint64_t number = 0;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] {
                return stopping_ || (next_compute_ < count && next_compute_ < next_write_ + slots_.size());
            });
            if (stopping_) return;
            number = next_compute_++;
            s = &slot(number);
        }
        s->tile = tiling_.tile(number);
        compute_tile(grid_, s->tile, s->values);
        writer_.prepare(s->tile, s->values);
        {
            std::lock_guard lock(mutex_);
            s->done = true;
        }
        tile_done_.notify_one();
    }
}

void Pipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
}

TilesEnd Pipeline::run(Faults& faults) {
    const std::uint64_t count = tiling_.count();
    while (next_write_ < count) {
        Slot* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            Slot& next = slot(next_write_);
            if (tile_done_.wait_for(lock, WAIT_STEP, [&] { return next.done; })) s = &next;
        }
        if (observer_.stopping()) return TilesEnd::Stopped;
        if (s == nullptr) {
            observer_.waiting();
            continue;
        }
        if (!writer_.write(s->tile, s->values)) return TilesEnd::WriteFailed;
        faults.add(s->values.faults);
        observer_.written(s->tile);
        {
            std::lock_guard lock(mutex_);
            s->done = false;
            ++next_write_;
        }
        work_ready_.notify_one();
    }
    return TilesEnd::Finished;
}

// Every tile in the calling thread, one slot's worth of memory.
TilesEnd compute_here(const Grid& grid, const Tiling& tiling, TileWriter& writer, RunObserver& observer,
                      Faults& faults) {
    Slot slot(grid.quantities.size(), writer.prepared_bytes());
    for (std::uint64_t number = 0; number < tiling.count(); ++number) {
        if (observer.stopping()) return TilesEnd::Stopped;
        slot.tile = tiling.tile(number);
        compute_tile(grid, slot.tile, slot.values);
        writer.prepare(slot.tile, slot.values);
        if (!writer.write(slot.tile, slot.values)) return TilesEnd::WriteFailed;
        faults.add(slot.values.faults);
        observer.written(slot.tile);
    }
    return TilesEnd::Finished;
}

}  // namespace

TilesEnd compute_tiles(const Grid& grid, const Tiling& tiling, int jobs, TileWriter& writer,
                       RunObserver& observer, Faults& faults) {
    if (jobs > 1 && tiling.count() > 1) {
        Pipeline pipeline(grid, tiling, writer, observer);
        if (pipeline.start(jobs)) return pipeline.run(faults);
        // Not one thread: on in this one.
    }
    return compute_here(grid, tiling, writer, observer, faults);
}

}  // namespace magstation::grid
