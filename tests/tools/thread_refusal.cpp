// Preloaded into the tool by the tests: pthread_create succeeds for the
// first MAGSTATION_TEST_THREADS calls (0 when unset) and fails with EAGAIN
// after that, as when the system has no room for another thread. Each
// refusal appends a line to the file MAGSTATION_TEST_THREAD_LOG, if set, so
// that a test can tell that the refusals took place.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<int> calls{0};

void note_refusal() {
    const char* log = std::getenv("MAGSTATION_TEST_THREAD_LOG");
    if (log == nullptr) return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, "refused\n", 8);
    close(fd);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    const char* allowed = std::getenv("MAGSTATION_TEST_THREADS");
    if (calls++ >= (allowed != nullptr ? std::atoi(allowed) : 0)) {
        note_refusal();
        return EAGAIN;
    }
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, start, argument);
}
