// The program's exit paths.
//
// The normal path runs the registered exit handlers, newest first (among
// them close_console), then takes the short path; the short path releases
// what start-up took (the fault signal, the x87 state) and ends the process
// with its status.
#pragma once

namespace magstation {

void at_normal_exit(void (*handler)());
[[noreturn]] void normal_exit(int status);
[[noreturn]] void short_exit(int status);

}  // namespace magstation
