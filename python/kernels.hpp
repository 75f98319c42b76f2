// The loops behind the Python module, free of Python: one element, or many
// shared out over the library's pool of threads.
#pragma once

#include "magstation/quantities.hpp"

#include <cstddef>
#include <functional>

namespace magstation::python {

enum class Kind { Station, Geomagnetic, Geographic };

// A station's fields are the catalogue's quantities, in its order; a
// position's are its two coordinates.
constexpr std::size_t field_count(Kind kind) { return kind == Kind::Station ? QUANTITY_COUNT : 2; }
constexpr std::size_t input_count(Kind kind) { return kind == Kind::Station ? 3 : 2; }
// The most fields of any kind.
constexpr std::size_t MAX_FIELDS = field_count(Kind::Station);
static_assert(MAX_FIELDS >= field_count(Kind::Geomagnetic) && MAX_FIELDS >= field_count(Kind::Geographic));

// One element: the inputs (latitude, longitude[, altitude]) in, the fields
// out in their order, and the fault's code ("M6201", NUL-ended; empty when
// there is none). A faulting element's fields are NaN.
void compute_one(Kind kind, const float* in, float* out, char* code);

// n elements: in[i] and out[f] are arrays of n floats; codes holds five
// characters per element, the fault's code or NULs. The elements are shared
// out over the library's pool of threads, on up to `threads` threads (0: the
// library's default, one per processor this process may run on), the
// calling thread among them; with fewer when threads cannot be started or
// the pool is busy. The result does not depend on the threads.
//
// The elements go to the pool in steps of some 20 ms of work. Before each
// step the calling thread asks `interrupted` (when given). Once it answers
// true no step is started and compute_many returns false, the elements not
// yet computed left as they were. It returns true when all n are computed.
// Only the calling thread ever calls `interrupted`.
bool compute_many(Kind kind, const float* const* in, std::size_t n, float* const* out, char32_t* codes,
                  unsigned threads, const std::function<bool()>& interrupted = {});

}  // namespace magstation::python
