// The loops behind the Python module, free of Python: one element, or many
// shared among threads.
#pragma once

#include <cstddef>

namespace magstation::python {

enum class Kind { Station, Geomagnetic, Geographic };

constexpr std::size_t field_count(Kind kind) { return kind == Kind::Station ? 14 : 2; }
constexpr std::size_t input_count(Kind kind) { return kind == Kind::Station ? 3 : 2; }

// One thread per processor, at most 8.
int default_threads();

// One element: the inputs (latitude, longitude[, altitude]) in, the fields
// out in their order, and the fault's code ("M6201", NUL-ended; empty when
// there is none). A faulting element's fields are NaN.
void compute_one(Kind kind, const float* in, float* out, char* code);

// n elements: in[i] and out[f] are arrays of n floats; codes holds five
// characters per element, the fault's code or NULs. Large counts are shared
// among `threads` threads; when a thread cannot be started its share is
// computed by the others. The result does not depend on the threads.
void compute_many(Kind kind, const float* const* in, std::size_t n, float* const* out, char32_t* codes,
                  int threads);

}  // namespace magstation::python
