// Many stations, each at its own altitude, through the C interface's
// struct and fault numbers: what the JavaScript module's computeArray calls
// when it is given an altitude per station.
#pragma once

#include "magstation.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * For i below count, out[i] and faults[i] are what
 * magstation_compute(latitude[i], longitude[i], altitude_km[i], &out[i])
 * gives and returns; where faults[i] is not 0, every float of out[i] is a
 * quiet NaN. Returns the number of stations that faulted. Computes on the
 * calling thread. No pointer may be NULL unless count is 0.
 */
MAGSTATION_C_API size_t magstation_web_compute_each(size_t count, const float* latitude, const float* longitude,
                                                    const float* altitude_km, struct magstation_station* out,
                                                    int* faults);

#ifdef __cplusplus
}
#endif
