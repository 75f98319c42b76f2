// The built-in functions anint, sign, sin, cos, asin, acos and sqrt.
//
// Arguments and results are working-format values. A DOMAIN, OVERFLOW or
// TLOSS status is noted as the computation's math-function error (see
// computation.hpp) and the function returns at once with its argument; the
// computation that called it is then faulted, whatever it goes on to compute.
// Underflow and partial loss of precision are never noted.
#pragma once

#include "numeric/arithmetic.hpp"

#include "magstation/fault.hpp"

namespace magstation {
inline namespace MAGSTATION_FORMAT_NAMESPACE {

Work anint(Work x);
Work sign(Work a, Work b);
Work sin(Work x);
Work cos(Work x);
Work asin(Work x);
Work acos(Work x);
Work sqrt(Work x);

// Notes the status of a built-in function for the computation in progress
// on this thread. Only the first DOMAIN, SING, OVERFLOW or TLOSS status of a
// computation counts.
void note_function_error(FunctionStatus status, Builtin function) noexcept;

}  // namespace MAGSTATION_FORMAT_NAMESPACE
}  // namespace magstation
