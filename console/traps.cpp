// The program's trapping environment: see traps.hpp.
#include "console/traps.hpp"

#include "console/reports.hpp"

#include <csignal>

#if !MAGSTATION_SOFTWARE_FORMAT
#include "numeric/x87.hpp"
#endif

namespace magstation {
namespace {

void on_floating_point_signal(int, siginfo_t* info, [[maybe_unused]] void* context) {
    // The processor's integer divide fault ends through the normal exit path.
    if (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) fatal_error(Message::IntegerDivide);
#if MAGSTATION_SOFTWARE_FORMAT
    // The software format raises no signal; another one is an invalid operation.
    report_fp_fault(FpFault::Invalid);
#else
    report_fp_fault(x87::fault_of_trap(info, context));
#endif
}

}  // namespace

void establish_fp_environment() {
#if !MAGSTATION_SOFTWARE_FORMAT
    x87::initialize();
    x87::load_control_word(x87::TRAPPING_CONTROL_WORD);
#endif
    struct sigaction action {};
    action.sa_sigaction = on_floating_point_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

}  // namespace magstation
