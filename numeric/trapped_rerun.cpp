// The trapped second run of catch_faults (computation.hpp): the faults
// trapped, as the dialogue runs, under a fault signal handler of its own for
// the run's length. It takes the process's fault signal, so it is for a
// program that owns it; the library never links it.
#include "numeric/computation.hpp"

#include "numeric/x87.hpp"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {
namespace {

using computation::NotedError;

// One second run in progress. Second runs take the process-wide fault signal,
// so one runs at a time; the same thread may nest them.
struct Rerun {
    sigjmp_buf resume;
    Fault fault;
    Rerun* outer;
};

// The fault signal's disposition as the kernel holds it. It is read and put
// back with the system call itself: the C library's sigaction would add its
// own flags on the way back, and the caller would find them changed.
struct Disposition {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

void read_disposition(Disposition& disposition) {
    syscall(SYS_rt_sigaction, SIGFPE, nullptr, &disposition, sizeof disposition.mask);
}

void put_disposition(const Disposition& disposition) {
    syscall(SYS_rt_sigaction, SIGFPE, &disposition, nullptr, sizeof disposition.mask);
}

std::recursive_mutex rerun_lock;
Rerun* volatile active_rerun = nullptr;  // the innermost, of `rerun_thread`
pthread_t rerun_thread;
Disposition replaced;  // what the outermost run replaced

// The handler that was in place before the second run, in its place.
void hand_on(int signal, siginfo_t* info, void* context) {
    if ((replaced.flags & SA_SIGINFO) != 0) {
        reinterpret_cast<void (*)(int, siginfo_t*, void*)>(replaced.handler)(signal, info, context);
    } else if (replaced.handler != reinterpret_cast<void*>(SIG_DFL) &&
               replaced.handler != reinterpret_cast<void*>(SIG_IGN)) {
        reinterpret_cast<void (*)(int)>(replaced.handler)(signal);
    } else {
        // The default action: returning runs the faulting instruction again,
        // and the fault then ends the process as it would have.
        put_disposition(replaced);
    }
}

void on_trap(int signal, siginfo_t* info, void* context) {
    Rerun* const rerun = active_rerun;
    const bool integer = info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF;
    if (rerun == nullptr || integer || !pthread_equal(pthread_self(), rerun_thread)) {
        hand_on(signal, info, context);
        return;
    }
    rerun->fault = Fault::floating_point(x87::fault_of_trap(info, context));
    siglongjmp(rerun->resume, 1);
}

}  // namespace

namespace computation {

Fault first_trapped_fault(void (*body)(void*), void* context, Fault fallback) noexcept {
    std::lock_guard<std::recursive_mutex> lock(rerun_lock);
    const std::uint16_t control = x87::control_word();
    const std::uint16_t status = static_cast<std::uint16_t>(x87::status_word() & x87::STICKY);
    const std::uint32_t saved_mxcsr = x87::mxcsr();
    const NotedError enclosing = exchange_noted(NotedError{});

    sigset_t fault_signal, saved_mask;
    sigemptyset(&fault_signal);
    sigaddset(&fault_signal, SIGFPE);
    pthread_sigmask(SIG_UNBLOCK, &fault_signal, &saved_mask);  // a blocked trap would end the process
    Rerun rerun{};
    rerun.fault = fallback;
    rerun.outer = active_rerun;
    const bool outermost = rerun.outer == nullptr;
    if (outermost) {
        read_disposition(replaced);
        struct sigaction action {};
        action.sa_sigaction = on_trap;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGFPE, &action, nullptr);
        rerun_thread = pthread_self();
    }
    active_rerun = &rerun;

    if (sigsetjmp(rerun.resume, 0) == 0) {
        x87::clear_exceptions();
        x87::load_control_word(x87::TRAPPING_CONTROL_WORD);
        x87::load_mxcsr(x87::SSE_DEFAULT_MODES);
        exchange_noted(NotedError{});
        body(context);
        raise_pending_faults();
    } else {
        // From the trap: the handler ran with the fault signal blocked and a
        // fresh MXCSR; the x87 registers hold what the abandoned body left.
        x87::initialize();
    }
    active_rerun = rerun.outer;
    if (outermost) put_disposition(replaced);
    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    x87::load_mxcsr(saved_mxcsr);
    x87::restore(control, status, static_cast<std::uint16_t>(x87::status_word() & x87::STICKY));
    exchange_noted(enclosing);
    return rerun.fault;
}

}  // namespace computation
}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
