// Computations: see computation.hpp.
#include "numeric/computation.hpp"

#include "numeric/builtins.hpp"
#include "numeric/x87.hpp"

#include <bit>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace magstation {
namespace {

using computation::NotedError;

// What the built-in functions note on this thread.
thread_local NotedError noted;

// The flags that tell a fault, the stack fault among them: a stack fault's
// kind (overflow or underflow) is read by the trap alone.
constexpr std::uint16_t TELLING = x87::FAULTS | x87::STACK_FAULT;

// ---- the trapped second run ----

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

void note_function_error(FunctionStatus status, Builtin function) noexcept {
    if (status == FunctionStatus::Underflow || status == FunctionStatus::PartialLoss) return;
    NotedError& error = noted;
    if (error.noted) return;
    error = {true, status, function, static_cast<std::uint16_t>(x87::status_word() & TELLING)};
}

namespace computation {

Saved begin() noexcept {
    Saved saved;
    saved.control = x87::control_word();
    saved.status = static_cast<std::uint16_t>(x87::status_word() & x87::STICKY);
    saved.mxcsr = x87::mxcsr();
    // The computation's own faults must show: a caller's fault flag, or a
    // pending exception of its own, is set aside and put back at the end.
    if ((saved.status & (TELLING | x87::ERROR_SUMMARY)) != 0) x87::clear_exceptions();
    // Changing the control word costs as much as a twentieth of a station;
    // a caller's that already has the arithmetic's settings (the process's
    // default among them) is kept.
    if (!x87::is_masked_arithmetic(saved.control)) x87::load_control_word(x87::MASKED_CONTROL_WORD);
    saved.enclosing = noted;
    noted = NotedError{};
    return saved;
}

Ending end(const Saved& saved, Fault& fault) noexcept {
    const std::uint16_t status = x87::status_word();
    const NotedError error = noted;
    noted = saved.enclosing;
    x87::restore(saved.control, saved.status, status);
    // A comparison with a NaN in SSE sets its invalid flag, which no trap
    // of the x87 arithmetic would see: it is the caller's flag to keep.
    if (x87::mxcsr() != saved.mxcsr) x87::load_mxcsr(saved.mxcsr);

    const std::uint16_t before = error.noted ? error.flags_before : static_cast<std::uint16_t>(status & TELLING);
    if (before == 0) {
        if (!error.noted) return Ending::Clean;
        fault = Fault::math_function(error.function, error.status);
        return Ending::Faulted;
    }
    // The first fault: the kind whose flag came up. With one kind alone it
    // can only be that one.
    const FpFault likeliest = (before & x87::INVALID) != 0       ? FpFault::Invalid
                              : (before & x87::ZERO_DIVIDE) != 0 ? FpFault::DivideByZero
                                                                 : FpFault::Overflow;
    fault = Fault::floating_point(likeliest);
    const bool one_kind = (before & x87::STACK_FAULT) == 0 && std::popcount(static_cast<unsigned>(before)) == 1;
    return one_kind ? Ending::Faulted : Ending::Undecided;
}

Fault first_trapped_fault(void (*body)(void*), void* context, Fault fallback) noexcept {
    std::lock_guard<std::recursive_mutex> lock(rerun_lock);
    const std::uint16_t control = x87::control_word();
    const std::uint16_t status = static_cast<std::uint16_t>(x87::status_word() & x87::STICKY);
    const std::uint32_t saved_mxcsr = x87::mxcsr();
    const NotedError enclosing = noted;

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
        noted = NotedError{};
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
    noted = enclosing;
    return rerun.fault;
}

}  // namespace computation
}  // namespace magstation
