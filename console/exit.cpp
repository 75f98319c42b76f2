// The exit paths: see exit.hpp.
#include "console/exit.hpp"

#include "numeric/arithmetic.hpp"
#if !MAGSTATION_SOFTWARE_FORMAT
#include "numeric/x87.hpp"
#endif

#include <csignal>
#include <unistd.h>

namespace magstation {
namespace {

constexpr int MAX_EXIT_HANDLERS = 8;
void (*exit_handlers[MAX_EXIT_HANDLERS])();
int exit_handler_count = 0;

}  // namespace

void at_normal_exit(void (*handler)()) {
    if (exit_handler_count < MAX_EXIT_HANDLERS) exit_handlers[exit_handler_count++] = handler;
}

void normal_exit(int status) {
    // A handler that ends the program again (a failing close_console) is
    // taken off the list before it runs, so that none runs twice.
    while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
    short_exit(status);
}

void short_exit(int status) {
    raise_pending_faults();  // a fault still pending is reported, not lost
    signal(SIGFPE, SIG_DFL);
#if !MAGSTATION_SOFTWARE_FORMAT
    x87::initialize();
#endif
    _exit(status);
}

}  // namespace magstation
