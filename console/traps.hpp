// The program's trapping environment.
//
// At start-up the dialogue loads the control word of its arithmetic (64-bit
// significand, round to nearest; invalid operation, division by zero and
// overflow trapped) and takes the fault signal: a trapped fault of the
// program's own arithmetic, or the processor's integer divide fault, ends it
// with its report. Library computations (catch_faults) mask the traps for
// their own length and hand their faults back instead. In the software
// working format there is no control word to load: only the signal is taken.
#pragma once

namespace magstation {

void establish_fp_environment();

}  // namespace magstation
