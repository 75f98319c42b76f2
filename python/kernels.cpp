// The loops behind the Python module: see kernels.hpp.
#include "python/kernels.hpp"

#include "magstation/quantities.hpp"
#include "magstation/station.hpp"
#include "model/pool.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace magstation::python {
namespace {

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// The elements of a piece of the pool's work: a millisecond or so, so that
// the threads of a call come to its end together.
constexpr std::size_t GRAIN = 512;

// The pieces a thread computes in one call to the pool: some 20 ms of work,
// the time after which an interruption is seen, and for which the call's
// cost (waking the threads) is nothing.
constexpr std::size_t PIECES_PER_THREAD = 16;

// A station's fields in out, in the catalogue's order; returns the fault's
// code, empty when there is none.
std::string_view station_fields(const StationResult& r, float* out) {
    if (!r) return r.fault.code();
    for (std::size_t f = 0; f < QUANTITY_COUNT; ++f) out[f] = (r.values.*QUANTITIES[f].member).stored();
    return {};
}

// One element; returns the fault's code, empty when there is none.
std::string_view element(Kind kind, const float* in, float* out) {
    const Real latitude(in[0]), longitude(in[1]);
    switch (kind) {
        case Kind::Station: return station_fields(compute_station(latitude, longitude, Real(in[2])), out);
        case Kind::Geomagnetic: {
            const Result<GeomagneticPosition> r = to_geomagnetic(latitude, longitude);
            if (!r) return r.fault().code();
            out[0] = r->gm_lat.stored();
            out[1] = r->gm_long.stored();
            return {};
        }
        case Kind::Geographic: {
            const Result<GeographicPosition> r = to_geographic(latitude, longitude);
            if (!r) return r.fault().code();
            out[0] = r->latitude.stored();
            out[1] = r->longitude.stored();
            return {};
        }
    }
    return {};
}

// Element i's code and fields.
void put(std::size_t i, std::string_view code, const float* values, std::size_t fields, float* const* out,
         char32_t* codes) {
    char32_t* c = codes + 5 * i;
    for (std::size_t k = 0; k < 5; ++k) c[k] = k < code.size() ? static_cast<char32_t>(code[k]) : 0;
    for (std::size_t f = 0; f < fields; ++f) out[f][i] = code.empty() ? values[f] : NOT_A_NUMBER;
}

// Stations a batch call takes at once, on this thread.
constexpr std::size_t STATION_BATCH = 64;

void compute_range(Kind kind, const float* const* in, std::size_t begin, std::size_t end, float* const* out,
                   char32_t* codes) {
    const std::size_t inputs = input_count(kind), fields = field_count(kind);
    float values[MAX_FIELDS];
    if (kind == Kind::Station) {
        Real latitude[STATION_BATCH], longitude[STATION_BATCH], altitude[STATION_BATCH];
        StationResult results[STATION_BATCH];
        for (std::size_t first = begin; first < end; first += STATION_BATCH) {
            const std::size_t n = std::min(STATION_BATCH, end - first);
            for (std::size_t i = 0; i < n; ++i) {
                latitude[i] = Real(in[0][first + i]);
                longitude[i] = Real(in[1][first + i]);
                altitude[i] = Real(in[2][first + i]);
            }
            compute_stations(std::span<const Real>(latitude, n), std::span<const Real>(longitude, n),
                             std::span<const Real>(altitude, n), std::span<StationResult>(results, n), 1);
            for (std::size_t i = 0; i < n; ++i)
                put(first + i, station_fields(results[i], values), values, fields, out, codes);
        }
        return;
    }
    float args[3];
    for (std::size_t i = begin; i < end; ++i) {
        for (std::size_t k = 0; k < inputs; ++k) args[k] = in[k][i];
        put(i, element(kind, args, values), values, fields, out, codes);
    }
}

}  // namespace

void compute_one(Kind kind, const float* in, float* out, char* code) {
    const std::string_view c = element(kind, in, out);
    const std::size_t fields = field_count(kind);
    if (!c.empty()) {
        for (std::size_t f = 0; f < fields; ++f) out[f] = NOT_A_NUMBER;
    }
    std::memcpy(code, c.data(), c.size());
    code[c.size()] = '\0';
}

bool compute_many(Kind kind, const float* const* in, std::size_t n, float* const* out, char32_t* codes,
                  unsigned threads, const std::function<bool()>& interrupted) {
    const unsigned t = pool::threads_for(threads);
    const std::size_t step = GRAIN * PIECES_PER_THREAD * t;
    for (std::size_t first = 0; first < n; first += step) {
        if (interrupted && interrupted()) return false;
        // Which thread computes an element changes none of its bits.
        pool::parallel_for(std::min(step, n - first), GRAIN, t, [&](std::size_t begin, std::size_t end) noexcept {
            compute_range(kind, in, first + begin, first + end, out, codes);
        });
    }
    return true;
}

}  // namespace magstation::python
