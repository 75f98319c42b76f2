// The C interface over the station API: see magstation.h.
#include "magstation.h"

#include "magstation/quantities.hpp"
#include "magstation/station.hpp"
#include "magstation/version.hpp"
#include "model/pool.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace {

using magstation::Builtin;
using magstation::Fault;
using magstation::FpFault;
using magstation::FunctionStatus;
using magstation::Real;

constexpr int FIRST_FP_FAULT = 1, LAST_FP_FAULT = 12;
constexpr int FUNCTIONS = 7;
constexpr int FIRST_STATUS = 1, LAST_STATUS = 6;
constexpr int FIRST_REFUSAL = 1, LAST_REFUSAL = 3;

int number_of(const Fault& fault) {
    if (fault.family() == Fault::Family::FloatingPoint) return 100 + static_cast<int>(fault.fp_fault());
    if (fault.family() == Fault::Family::Refusal) return 9000 + static_cast<int>(fault.refused());
    return 1000 * (static_cast<int>(fault.function()) + 1) + 200 + static_cast<int>(fault.status());
}

std::optional<Fault> fault_of(int number) {
    if (number >= 100 + FIRST_FP_FAULT && number <= 100 + LAST_FP_FAULT)
        return Fault::floating_point(static_cast<FpFault>(number - 100));
    if (number >= 9000 + FIRST_REFUSAL && number <= 9000 + LAST_REFUSAL)
        return Fault::refusal(static_cast<magstation::Refusal>(number - 9000));
    const int function = number / 1000 - 1, rest = number % 1000, status = rest - 200;
    if (function >= 0 && function < FUNCTIONS && status >= FIRST_STATUS && status <= LAST_STATUS)
        return Fault::math_function(static_cast<Builtin>(function), static_cast<FunctionStatus>(status));
    return std::nullopt;
}

static_assert(MAGSTATION_FAULT_ALTITUDE == 9000 + static_cast<int>(magstation::Refusal::Altitude));
static_assert(MAGSTATION_FAULT_LATITUDE == 9000 + static_cast<int>(magstation::Refusal::Latitude));
static_assert(MAGSTATION_FAULT_LONGITUDE == 9000 + static_cast<int>(magstation::Refusal::Longitude));
static_assert(LAST_REFUSAL == static_cast<int>(magstation::Refusal::Longitude));
static_assert(MAGSTATION_ALTITUDE_MIN_KM == magstation::ALTITUDE_MIN_KM.stored());
static_assert(MAGSTATION_ALTITUDE_MAX_KM == magstation::ALTITUDE_MAX_KM.stored());

// struct magstation_station is StationValues' layout in floats: the
// catalogue's quantities, in its order, each field where the quantity of its
// name is. (quantities.hpp checks StationValues against the catalogue.)
constexpr std::size_t c_offset(std::string_view name) { return magstation::quantity_index(name) * sizeof(float); }
static_assert(sizeof(magstation_station) == magstation::QUANTITY_COUNT * sizeof(float));
static_assert(offsetof(magstation_station, gm_lat) == c_offset("gm_lat"));
static_assert(offsetof(magstation_station, gm_long) == c_offset("gm_long"));
static_assert(offsetof(magstation_station, modip) == c_offset("modip"));
static_assert(offsetof(magstation_station, fh) == c_offset("fh"));
static_assert(offsetof(magstation_station, dip) == c_offset("dip"));
static_assert(offsetof(magstation_station, x_north) == c_offset("x_north"));
static_assert(offsetof(magstation_station, y_east) == c_offset("y_east"));
static_assert(offsetof(magstation_station, z_down) == c_offset("z_down"));
static_assert(offsetof(magstation_station, f_total) == c_offset("f_total"));
static_assert(offsetof(magstation_station, dec) == c_offset("dec"));
static_assert(offsetof(magstation_station, gm_lat_raw) == c_offset("gm_lat_raw"));
static_assert(offsetof(magstation_station, gm_long_raw) == c_offset("gm_long_raw"));
static_assert(offsetof(magstation_station, modip_raw) == c_offset("modip_raw"));
static_assert(offsetof(magstation_station, dip_raw) == c_offset("dip_raw"));
static_assert(std::is_trivially_copyable_v<magstation_station>);

// With the layouts the same, the copy is one of the bits.
magstation_station c_station(const magstation::StationValues& v) { return std::bit_cast<magstation_station>(v); }

// Stations of the C array taken at a time.
constexpr std::size_t ARRAY_GRAIN = 256;
// Stations a thread computes at once (the batch computes them in lanes).
constexpr std::size_t ARRAY_BATCH = 64;

// A fault's texts come from static tables and end in a NUL.
const char* c_text(std::string_view text) { return text.data(); }

}  // namespace

extern "C" {

int magstation_compute(float latitude, float longitude, float altitude_km, struct magstation_station* out) {
    const magstation::StationResult r = magstation::compute_station(Real(latitude), Real(longitude), Real(altitude_km));
    if (!r) return number_of(r.fault);
    *out = c_station(r.values);
    return 0;
}

size_t magstation_compute_array(size_t count, const float* latitude, const float* longitude, float altitude_km,
                                struct magstation_station* out, int* faults, unsigned threads) {
    if (count == 0) return 0;
    const Real altitude(altitude_km);
    std::atomic<std::size_t> faulted{0};
    magstation::pool::parallel_for(count, ARRAY_GRAIN, threads, [&](std::size_t begin, std::size_t end) noexcept {
        std::size_t here = 0;
        Real lat[ARRAY_BATCH], lon[ARRAY_BATCH];
        magstation::StationResult results[ARRAY_BATCH];
        for (std::size_t first = begin; first < end; first += ARRAY_BATCH) {
            const std::size_t n = std::min(ARRAY_BATCH, end - first);
            for (std::size_t i = 0; i < n; ++i) {
                lat[i] = Real(latitude[first + i]);
                lon[i] = Real(longitude[first + i]);
            }
            magstation::compute_stations(std::span<const Real>(lat, n), std::span<const Real>(lon, n), altitude,
                                         std::span<magstation::StationResult>(results, n), 1);
            for (std::size_t i = 0; i < n; ++i) {
                const magstation::StationResult& r = results[i];
                faults[first + i] = r ? 0 : number_of(r.fault);
                if (r) {
                    out[first + i] = c_station(r.values);
                } else {
                    ++here;
                }
            }
        }
        if (here != 0) faulted.fetch_add(here, std::memory_order_relaxed);
    });
    return faulted.load(std::memory_order_relaxed);
}

int magstation_to_geomagnetic(float latitude, float longitude, float* gm_lat, float* gm_long) {
    const magstation::Result<magstation::GeomagneticPosition> r =
        magstation::to_geomagnetic(Real(latitude), Real(longitude));
    if (!r) return number_of(r.fault());
    *gm_lat = r->gm_lat.stored();
    *gm_long = r->gm_long.stored();
    return 0;
}

int magstation_to_geographic(float gm_lat, float gm_long, float* latitude, float* longitude) {
    const magstation::Result<magstation::GeographicPosition> r = magstation::to_geographic(Real(gm_lat), Real(gm_long));
    if (!r) return number_of(r.fault());
    *latitude = r->latitude.stored();
    *longitude = r->longitude.stored();
    return 0;
}

const char* magstation_fault_code(int fault) {
    if (fault == 0) return "";
    const std::optional<Fault> f = fault_of(fault);
    return f ? c_text(f->code()) : "?";
}

const char* magstation_fault_text(int fault) {
    if (fault == 0) return "";
    const std::optional<Fault> f = fault_of(fault);
    return f ? c_text(f->text()) : "not a fault number";
}

const char* magstation_version(void) { return MAGSTATION_VERSION_STRING; }

}  // extern "C"
