// The loops behind the Python module, free of Python: one element, or many
// shared among threads.
#pragma once

#include <cstddef>
#include <functional>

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
// characters per element, the fault's code or NULs. The elements are taken
// in chunks of a few thousand by the calling thread and, for large counts,
// up to threads - 1 others; a thread that cannot be started leaves its
// chunks to the rest. The result does not depend on the threads.
//
// Between its chunks the calling thread asks `interrupted` (when given),
// a few milliseconds apart. Once it answers true no chunk is started: the
// other threads end their current one, all are joined, and compute_many
// returns false, the elements not yet computed left as they were. It
// returns true when all n are computed. Only the calling thread ever calls
// `interrupted`.
bool compute_many(Kind kind, const float* const* in, std::size_t n, float* const* out, char32_t* codes,
                  int threads, const std::function<bool()>& interrupted = {});

}  // namespace magstation::python
