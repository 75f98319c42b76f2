// The worker pool: see pool.hpp.
//
// One call at a time has the pool: it claims `busy_` with an atomic
// exchange, so a second caller (or a body that calls back in, on any of the
// job's threads) runs its pieces on its own thread instead of waiting. The
// call publishes a Job; up to its `helpers` sleeping threads join it, and
// every thread of the job, the caller included, claims pieces from an
// atomic counter until none is left. The caller then closes the job to late
// joiners and waits for those still working.
#include "model/pool.hpp"

#if MAGSTATION_SINGLE_THREAD

// A build without threads (MAGSTATION_THREADS=OFF, the WebAssembly build's
// default: a wasm module without shared memory has one thread): every piece
// runs on the calling thread, in order.
#include <algorithm>

namespace magstation::pool {

unsigned default_threads() noexcept { return 1; }

unsigned threads_for(unsigned) noexcept { return 1; }

void parallel_for(std::size_t count, std::size_t grain, unsigned, Body body, void* context) noexcept {
    grain = std::max<std::size_t>(grain, 1);
    for (std::size_t begin = 0; begin < count;) {
        const std::size_t end = begin + std::min(grain, count - begin);
        body(context, begin, end);
        begin = end;
    }
}

}  // namespace magstation::pool

#else

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

// glibc from 2.32 gives a new thread its signal mask through its
// attributes, so the caller's own mask is never changed, not even briefly.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
#define MAGSTATION_POOL_ATTR_SIGMASK 1
#else
#define MAGSTATION_POOL_ATTR_SIGMASK 0
#endif

namespace magstation::pool {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

struct Job {
    std::size_t count, grain;
    Body body;
    void* context;
    std::atomic<std::size_t> next{0};

    // Claims pieces until none is left. The counter never passes `count`,
    // so it cannot wrap round however many threads claim at once.
    void work() noexcept {
        std::size_t begin = next.load(std::memory_order_relaxed);
        while (begin < count) {
            const std::size_t end = begin + std::min(grain, count - begin);
            if (next.compare_exchange_weak(begin, end, std::memory_order_relaxed)) {
                body(context, begin, end);
                begin = next.load(std::memory_order_relaxed);
            }
        }
    }
};

class Pool {
public:
    Pool(pid_t owner, Pool* replaced) : owner_(owner), replaced_(replaced) {}
    pid_t owner() const noexcept { return owner_; }
    Pool* replaced() const noexcept { return replaced_; }

    void run(Job& job, unsigned threads) noexcept {
        // Not a mutex: a body running on the calling thread may call back in,
        // and must find the pool busy rather than relock what it holds.
        if (threads <= 1 || busy_.exchange(true, std::memory_order_acquire)) {
            job.work();
            return;
        }
        const unsigned helpers = start(threads - 1);
        if (helpers > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job_ = &job;
                seats_ = helpers;
                ++generation_;
            }
            wake_.notify_all();
        }
        job.work();
        if (helpers > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            job_ = nullptr;  // no one joins from here on
            done_.wait(lock, [this] { return working_ == 0; });
        }
        busy_.store(false, std::memory_order_release);
    }

private:
    // Starts threads until there are `wanted` (or one fails to start), and
    // returns how many there are, at most `wanted`. Only the call that has
    // the pool starts threads.
    unsigned start(unsigned wanted) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (threads_ < wanted) {
            sigset_t all;
            sigfillset(&all);
#if !MAGSTATION_POOL_ATTR_SIGMASK
            sigset_t previous;
            pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
            while (threads_ < wanted) {
                pthread_attr_t attributes;
                if (pthread_attr_init(&attributes) != 0) break;
                pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
                pthread_attr_setstacksize(&attributes, STACK_BYTES);
#if MAGSTATION_POOL_ATTR_SIGMASK
                if (pthread_attr_setsigmask_np(&attributes, &all) != 0) {
                    pthread_attr_destroy(&attributes);
                    break;
                }
#endif
                pthread_t thread;
                const bool started = pthread_create(&thread, &attributes, &Pool::thread_main, this) == 0;
                pthread_attr_destroy(&attributes);
                if (!started) break;
                ++threads_;
            }
#if !MAGSTATION_POOL_ATTR_SIGMASK
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
        }
        return std::min(threads_, wanted);
    }

    static void* thread_main(void* self) {
        // A new thread starts in its creator's floating-point state; a pool
        // thread keeps none of a caller's.
        std::fesetenv(FE_DFL_ENV);
        static_cast<Pool*>(self)->serve();
        return nullptr;
    }

    void serve() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        // Generations count from 1, so a new thread joins the job that is
        // open when it first looks, if any: it was started for that job.
        std::uint64_t seen = 0;
        while (true) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (job_ == nullptr || seats_ == 0) continue;
            --seats_;
            Job* const job = job_;
            ++working_;
            lock.unlock();
            job->work();
            lock.lock();
            if (--working_ == 0) done_.notify_all();
        }
    }

    // The computation needs little stack: some tens of kilobytes, most of
    // it the batch's lanes. A build with AddressSanitizer gives every local
    // of those lanes a red zone of its own and takes about 400 KB.
    static constexpr std::size_t STACK_BYTES = SANITIZED ? 8 * 1024 * 1024 : 256 * 1024;

    const pid_t owner_;
    Pool* const replaced_;           // the pool of the process this one forked from, if any
    std::atomic<bool> busy_{false};  // a call has the pool
    std::mutex mutex_;               // guards what follows
    std::condition_variable wake_, done_;
    unsigned threads_ = 0;
    std::uint64_t generation_ = 0;
    Job* job_ = nullptr;
    unsigned seats_ = 0;    // threads that may still join job_
    unsigned working_ = 0;  // threads inside job_
};

// The pool of this process. A child of fork() inherits its parent's, whose
// threads it does not have and whose lock may be held: the child leaves that
// one alone (its fork handler moves it to `forsaken`, where leak checkers
// still reach it, as each pool reaches the one it replaced) and makes its
// own. The owner's process id catches a child made without the fork
// handlers, by a raw clone.
std::atomic<Pool*> instance{nullptr};
std::atomic<Pool*> forsaken{nullptr};

void drop_after_fork() noexcept {
    // The child has one thread: nothing races here.
    Pool* const parent = instance.exchange(nullptr, std::memory_order_relaxed);
    if (parent != nullptr) forsaken.store(parent, std::memory_order_relaxed);
}

// An atomic flag rather than a static's initialisation guard, which a fork
// at the wrong moment would leave held in the child.
std::atomic<bool> fork_handler_registered{false};

Pool* current() noexcept {
    if (!fork_handler_registered.exchange(true, std::memory_order_acq_rel))
        pthread_atfork(nullptr, nullptr, &drop_after_fork);
    const pid_t me = getpid();
    Pool* pool = instance.load(std::memory_order_acquire);
    while (pool == nullptr || pool->owner() != me) {
        Pool* const replaced = pool != nullptr ? pool : forsaken.load(std::memory_order_relaxed);
        Pool* const fresh = new (std::nothrow) Pool(me, replaced);
        if (fresh == nullptr) return nullptr;
        if (instance.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return fresh;
        delete fresh;
    }
    return pool;
}

}  // namespace

unsigned default_threads() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    int available = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) available = CPU_COUNT(&set);
    if (available <= 0) available = static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp(available, 1, static_cast<int>(MAX_THREADS)));
}

unsigned threads_for(unsigned threads) noexcept {
    return threads == 0 ? default_threads() : std::min(threads, MAX_THREADS);
}

void parallel_for(std::size_t count, std::size_t grain, unsigned threads, Body body, void* context) noexcept {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    Job job{count, grain, body, context};
    const std::size_t pieces = (count - 1) / grain + 1;
    const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(threads_for(threads), pieces));
    Pool* const pool = wanted > 1 ? current() : nullptr;
    if (pool == nullptr) {
        job.work();
        return;
    }
    pool->run(job, wanted);
}

}  // namespace magstation::pool

#endif  // MAGSTATION_SINGLE_THREAD
