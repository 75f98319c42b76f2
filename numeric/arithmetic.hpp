// The working format and the one rounding to a Real.
#pragma once

#include "magstation/real.hpp"

#include <limits>

namespace magstation {

// The working format: every expression is evaluated in it.
using Work = long double;
static_assert(std::numeric_limits<Work>::digits == 64 && std::numeric_limits<Work>::max_exponent == 16384,
              "the working format is the 80-bit extended format");

// Rounds a working value to a Real (to nearest, ties to even). A value beyond
// the Real range is an overflow fault. The value is made to stand in an x87
// register first: the compiler would otherwise fold an operation on two Reals
// that is stored at once into a single-precision instruction, which gives the
// same bits but does not raise the fault.
inline Real to_real(Work w) {
    __asm__("" : "+t"(w));
    return Real(static_cast<float>(w));
}

// A trapped fault of the working-format arithmetic (a store included) is
// raised by the next floating-point instruction after it; this raises a
// pending one now. Every routine whose results may be used calls it before it
// returns, so that nothing that follows a faulting operation runs.
inline void raise_pending_faults() { __asm__ volatile("fwait" ::: "memory"); }

}  // namespace magstation
