// The worker pool: see pool.hpp.
//
// One call at a time has the pool: it takes `running` with a try_lock, so a
// second caller (or a body that calls back in) runs its pieces on its own
// thread instead of waiting. The call publishes a Job; up to its
// `helpers` sleeping threads join it, and every thread of the job, the
// caller included, claims pieces from an atomic counter until none is left.
// The caller then closes the job to late joiners and waits for those still
// working.
#include "model/pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace magstation::pool {
namespace {

struct Job {
    std::size_t count, grain;
    Body body;
    void* context;
    std::atomic<std::size_t> next{0};

    void work() noexcept {
        while (true) {
            const std::size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
            if (begin >= count) return;
            body(context, begin, std::min(count, begin + grain));
        }
    }
};

class Pool {
public:
    explicit Pool(pid_t owner) : owner_(owner) {}
    pid_t owner() const noexcept { return owner_; }

    void run(Job& job, unsigned threads) noexcept {
        std::unique_lock<std::mutex> busy(running_, std::try_to_lock);
        if (!busy.owns_lock() || threads <= 1) {
            job.work();
            return;
        }
        const unsigned helpers = start(threads - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            seats_ = helpers;
            ++generation_;
        }
        if (helpers > 0) wake_.notify_all();
        job.work();
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;  // no one joins from here on
        done_.wait(lock, [this] { return working_ == 0; });
    }

private:
    // Starts threads until there are `wanted` (or one fails to start), and
    // returns how many there are, at most `wanted`.
    unsigned start(unsigned wanted) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (threads_ < wanted) {
            born_ = generation_;
            sigset_t all, previous;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &previous);
            while (threads_ < wanted) {
                pthread_attr_t attributes;
                if (pthread_attr_init(&attributes) != 0) break;
                pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
                pthread_attr_setstacksize(&attributes, STACK_BYTES);
                pthread_t thread;
                const bool started = pthread_create(&thread, &attributes, &Pool::thread_main, this) == 0;
                pthread_attr_destroy(&attributes);
                if (!started) break;
                ++threads_;
            }
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
        return std::min(threads_, wanted);
    }

    static void* thread_main(void* self) {
        static_cast<Pool*>(self)->serve();
        return nullptr;
    }

    void serve() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        // A thread started for a job may come here after the job has been
        // published: it counts from the generation before that job.
        std::uint64_t seen = born_;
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

    // The computation needs little stack.
    static constexpr std::size_t STACK_BYTES = 256 * 1024;

    const pid_t owner_;
    std::mutex running_;  // held by the call that has the pool
    std::mutex mutex_;    // guards what follows
    std::condition_variable wake_, done_;
    unsigned threads_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t born_ = 0;  // the generation before the job that started the newest threads
    Job* job_ = nullptr;
    unsigned seats_ = 0;    // threads that may still join job_
    unsigned working_ = 0;  // threads inside job_
};

// The pool of this process. A child of fork() finds its parent's, whose
// threads it does not have and whose locks may be held: it leaves that one
// alone (reachable from `forsaken`, for leak checkers) and makes its own.
std::atomic<Pool*> instance{nullptr};
std::atomic<Pool*> forsaken{nullptr};

Pool* current() noexcept {
    const pid_t me = getpid();
    Pool* pool = instance.load(std::memory_order_acquire);
    while (pool == nullptr || pool->owner() != me) {
        Pool* const fresh = new (std::nothrow) Pool(me);
        if (fresh == nullptr) return nullptr;
        Pool* const old = pool;
        if (instance.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
            if (old != nullptr) forsaken.store(old, std::memory_order_relaxed);
            return fresh;
        }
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
