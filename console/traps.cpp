// The program's trapping environment: see traps.hpp.
#include "console/traps.hpp"

#include "console/reports.hpp"
#include "numeric/x87.hpp"

#include <csignal>

namespace magstation {
namespace {

void on_floating_point_signal(int, siginfo_t* info, void* context) {
    // The processor's integer divide fault ends through the normal exit path.
    if (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) fatal_error(Message::IntegerDivide);
    report_fp_fault(x87::fault_of_trap(info, context));
}

}  // namespace

void establish_fp_environment() {
    x87::initialize();
    x87::load_control_word(x87::TRAPPING_CONTROL_WORD);
    struct sigaction action {};
    action.sa_sigaction = on_floating_point_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

}  // namespace magstation
