// The library's one pool of worker threads, and the one rule for how many
// threads "the default" is.
//
// parallel_for(count, grain, threads, body) calls body(begin, end) over
// [0, count) in pieces of `grain` elements, on up to `threads` threads (0:
// the default) of which the calling thread is one, and returns when every
// piece is done. The pool's threads are started when first wanted and live
// as long as the process. Which thread runs a piece is left open: a body
// must give the same result on any thread.
//
// It never fails and never waits for another caller: when the pool is busy
// with another call (from another thread, or from inside a body on any
// thread of the job), or a thread cannot be started, the pieces run on the
// threads there are, the calling thread at least. The pool's threads are
// started with every signal blocked (given in their attributes where the C
// library can, so the caller's own mask is never changed; elsewhere changed
// only while they start and put back), so signals still go to the program's
// own threads; they
// start in the default floating-point state and hold none of a caller's:
// each computation sets its own. After fork() the child's first call starts
// a pool of its own (the parent's threads are not in the child).
#pragma once

#include <cstddef>
#include <type_traits>

namespace magstation::pool {

// The processors this process may run on (its affinity mask), at least 1.
unsigned default_threads() noexcept;

// The threads a call with `threads` uses: the default for 0, at most
// MAX_THREADS.
inline constexpr unsigned MAX_THREADS = 256;
unsigned threads_for(unsigned threads) noexcept;

using Body = void (*)(void* context, std::size_t begin, std::size_t end) noexcept;
void parallel_for(std::size_t count, std::size_t grain, unsigned threads, Body body, void* context) noexcept;

// The same with any callable f(begin, end); it must not throw.
template <class F>
void parallel_for(std::size_t count, std::size_t grain, unsigned threads, F&& f) noexcept {
    using Fn = std::remove_reference_t<F>;
    parallel_for(
        count, grain, threads,
        [](void* context, std::size_t begin, std::size_t end) noexcept { (*static_cast<Fn*>(context))(begin, end); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace magstation::pool
