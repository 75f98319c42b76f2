// The C interface over the station API and the dated models: see magstation.h.
#include "magstation.h"

#include "magstation/models.hpp"
#include "magstation/quantities.hpp"
#include "magstation/station.hpp"
#include "magstation/version.hpp"
#include "model/pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

using magstation::Builtin;
using magstation::Fault;
using magstation::FpFault;
using magstation::FunctionStatus;
using magstation::Real;

// Inclusive bounds of the enum values that have a number. fault_of checks against them before it
// casts, so an enum that grows needs its bound raised here, or number_of will give out numbers
// that fault_of turns away. Only LAST_REFUSAL is tied to its enum by an assertion below.
constexpr int FIRST_FP_FAULT = 1, LAST_FP_FAULT = 12;
// Counts Builtin values from 0, so the highest accepted is 6; the statuses and the other two
// families start at 1.
constexpr int FUNCTIONS = 7;
constexpr int FIRST_STATUS = 1, LAST_STATUS = 6;
constexpr int FIRST_REFUSAL = 1, LAST_REFUSAL = 5;

// Packs a fault into one int, with a separate band for each family: 101 to 112 for floating point,
// 9001 to 9005 for refusals, and 1201 to 7206 for the functions. None of these is 0, which leaves
// 0 free to mean success.
int number_of(const Fault& fault) {
    if (fault.family() == Fault::Family::FloatingPoint) return 100 + static_cast<int>(fault.fp_fault());
    if (fault.family() == Fault::Family::Refusal) return 9000 + static_cast<int>(fault.refused());
    // Any family other than the two above is taken as a function's fault. The + 1 keeps function 0
    // out of the floating-point band: function 2 with status 3 gives 1000 * 3 + 200 + 3 = 3203.
    return 1000 * (static_cast<int>(fault.function()) + 1) + 200 + static_cast<int>(fault.status());
}

// The inverse of number_of. The number comes from a C caller and may be any int, so each range is
// tested before the cast to its enum, and a number outside all of them gives nullopt.
std::optional<Fault> fault_of(int number) {
    if (number >= 100 + FIRST_FP_FAULT && number <= 100 + LAST_FP_FAULT)
        return Fault::floating_point(static_cast<FpFault>(number - 100));
    if (number >= 9000 + FIRST_REFUSAL && number <= 9000 + LAST_REFUSAL)
        return Fault::refusal(static_cast<magstation::Refusal>(number - 9000));
    // 3203 splits into function 2, rest 203 and status 3. Integer division truncates toward zero,
    // so numbers below 1000, negative ones included, give a negative function and fail the test
    // below; 8203 gives function 7 and fails at the upper end.
    const int function = number / 1000 - 1, rest = number % 1000, status = rest - 200;
    if (function >= 0 && function < FUNCTIONS && status >= FIRST_STATUS && status <= LAST_STATUS)
        return Fault::math_function(static_cast<Builtin>(function), static_cast<FunctionStatus>(status));
    return std::nullopt;
}

// The header's macros repeat values that the C++ enum defines. These assertions stop the build
// when the two drift apart, before a C caller can compare against the wrong number.
static_assert(MAGSTATION_FAULT_ALTITUDE == 9000 + static_cast<int>(magstation::Refusal::Altitude));
static_assert(MAGSTATION_FAULT_LATITUDE == 9000 + static_cast<int>(magstation::Refusal::Latitude));
static_assert(MAGSTATION_FAULT_LONGITUDE == 9000 + static_cast<int>(magstation::Refusal::Longitude));
static_assert(MAGSTATION_FAULT_DATE == 9000 + static_cast<int>(magstation::Refusal::Date));
static_assert(MAGSTATION_FAULT_POSITION == 9000 + static_cast<int>(magstation::Refusal::Position));
static_assert(LAST_REFUSAL == static_cast<int>(magstation::Refusal::Position));
static_assert(MAGSTATION_ALTITUDE_MIN_KM == magstation::ALTITUDE_MIN_KM.stored());
static_assert(MAGSTATION_ALTITUDE_MAX_KM == magstation::ALTITUDE_MAX_KM.stored());

// struct magstation_station is StationValues' layout in floats: the
// catalogue's quantities, in its order, each field where the quantity of its
// name is. (quantities.hpp checks StationValues against the catalogue.)
constexpr std::size_t c_offset(std::string_view name) { return magstation::quantity_index(name) * sizeof(float); }
// The equal size rules out padding and surplus fields. It would not notice two floats that changed
// places, which the offset checks below do.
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
// std::bit_cast accepts only trivially copyable types of equal size.
static_assert(std::is_trivially_copyable_v<magstation_station>);

// With the layouts the same, the copy is one of the bits.
magstation_station c_station(const magstation::StationValues& v) { return std::bit_cast<magstation_station>(v); }

// struct magstation_point is FieldValues' layout in floats, field by field.
using magstation::FieldValues;
// Eleven floats and eleven offset checks, one for each field. A field added to FieldValues breaks
// the count here, so the C struct and the list below have to follow it.
static_assert(sizeof(magstation_point) == sizeof(FieldValues) && sizeof(FieldValues) == 11 * sizeof(float));
static_assert(offsetof(magstation_point, x_north) == offsetof(FieldValues, x_north));
static_assert(offsetof(magstation_point, y_east) == offsetof(FieldValues, y_east));
static_assert(offsetof(magstation_point, z_down) == offsetof(FieldValues, z_down));
static_assert(offsetof(magstation_point, h) == offsetof(FieldValues, h));
static_assert(offsetof(magstation_point, f_total) == offsetof(FieldValues, f_total));
static_assert(offsetof(magstation_point, dec) == offsetof(FieldValues, dec));
static_assert(offsetof(magstation_point, dip) == offsetof(FieldValues, dip));
static_assert(offsetof(magstation_point, modip) == offsetof(FieldValues, modip));
static_assert(offsetof(magstation_point, fh) == offsetof(FieldValues, fh));
static_assert(offsetof(magstation_point, gm_lat) == offsetof(FieldValues, gm_lat));
static_assert(offsetof(magstation_point, gm_long) == offsetof(FieldValues, gm_long));
static_assert(std::is_trivially_copyable_v<magstation_point> && std::is_trivially_copyable_v<FieldValues>);
static_assert(MAGSTATION_MODEL_HEIGHT_MIN_KM == magstation::MODEL_HEIGHT_MIN_KM);
static_assert(MAGSTATION_MODEL_HEIGHT_MAX_KM == magstation::MODEL_HEIGHT_MAX_KM);

magstation_point c_point(const FieldValues& v) { return std::bit_cast<magstation_point>(v); }

// A batch of results for the model to fill in, each a fault until then.
template <std::size_t... I>
constexpr std::array<magstation::Result<FieldValues>, sizeof...(I)> unset_results(std::index_sequence<I...>) {
    return {{((void)I, magstation::Result<FieldValues>(magstation::Fault()))...}};
}

// A NULL model: an invalid operation.
constexpr int NO_MODEL = MAGSTATION_FAULT_INVALID;

// The reason an opening failed, or "", into the caller's buffer: cut to
// size - 1 bytes and ended with a NUL; nothing when size is 0.
void give_message(std::string_view text, char* message, std::size_t size) {
    // The test for size 0 has to come first: size - 1 would wrap to the largest size_t and the
    // copy would run past the buffer.
    if (size == 0 || message == nullptr) return;
    // With size 5, "no model name" becomes "no m" and the NUL. An empty text copies nothing and
    // leaves just the NUL.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

// Stations of the C array taken at a time.
constexpr std::size_t ARRAY_GRAIN = 256;
// Stations a thread computes at once (the batch computes them in lanes).
constexpr std::size_t ARRAY_BATCH = 64;
// The dated model's points: taken at a time, and computed at once.
constexpr std::size_t POINT_GRAIN = 64;
// Equal to POINT_GRAIN, so a range of one grain is one batch; the loop over batches also handles
// longer ranges.
constexpr std::size_t POINT_BATCH = 64;

// A fault's texts come from static tables and end in a NUL.
const char* c_text(std::string_view text) { return text.data(); }

}  // namespace

// An opened model: the C++ one, which is immutable and shares its data.
struct magstation_model {
    magstation::FieldModel model;
};

extern "C" {

// Returns 0 with *out filled in, or the fault's number with *out left as it was.
int magstation_compute(float latitude, float longitude, float altitude_km, struct magstation_station* out) {
    const magstation::StationResult r = magstation::compute_station(Real(latitude), Real(longitude), Real(altitude_km));
    if (!r) return number_of(r.fault);
    *out = c_station(r.values);
    return 0;
}

// Returns how many stations faulted. Each index gets an entry in faults, 0 for success, while out
// is written only where that entry is 0. One altitude serves the whole array.
size_t magstation_compute_array(size_t count, const float* latitude, const float* longitude, float altitude_km,
                                struct magstation_station* out, int* faults, unsigned threads) {
    if (count == 0) return 0;
    const Real altitude(altitude_km);
    // Shared by the threads. Relaxed order is enough because only the sum matters, and it is read
    // after parallel_for has returned.
    std::atomic<std::size_t> faulted{0};
    magstation::pool::parallel_for(count, ARRAY_GRAIN, threads, [&](std::size_t begin, std::size_t end) noexcept {
        // Faults are counted locally and added once per range, which spares the threads an atomic
        // operation for each station.
        std::size_t here = 0;
        Real lat[ARRAY_BATCH], lon[ARRAY_BATCH];
        magstation::StationResult results[ARRAY_BATCH];
        for (std::size_t first = begin; first < end; first += ARRAY_BATCH) {
            // The last batch may be short: a range of 100 stations is computed as 64 and then 36.
            const std::size_t n = std::min(ARRAY_BATCH, end - first);
            for (std::size_t i = 0; i < n; ++i) {
                lat[i] = Real(latitude[first + i]);
                lon[i] = Real(longitude[first + i]);
            }
            magstation::compute_stations(std::span<const Real>(lat, n), std::span<const Real>(lon, n), altitude,
                                         std::span<magstation::StationResult>(results, n), 1);
            // Only the first n results belong to this batch; after a short one, the rest still
            // hold values from the batch before.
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

// Both outputs are written only on success; a fault leaves them untouched.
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

// The handle returned belongs to the caller, who releases it with magstation_model_close. NULL
// means failure, with the reason in message.
magstation_model* magstation_model_open(const char* name_or_path, char* message, size_t message_size) {
    if (name_or_path == nullptr) {
        give_message("no model name", message, message_size);
        return nullptr;
    }
    magstation::OpenedModel opened = magstation::field_model(name_or_path);
    if (!opened) {
        give_message(opened.error, message, message_size);
        return nullptr;
    }
    // The nothrow form turns a failed allocation of the handle into NULL instead of an exception
    // thrown into C code. Success writes an empty message, so no earlier text stays in the buffer.
    auto* model = new (std::nothrow) magstation_model{std::move(*opened.model)};
    give_message(model != nullptr ? "" : "out of memory", message, message_size);
    return model;
}

// NULL is accepted, since delete does nothing with it, so the result of a failed open can be
// passed here.
void magstation_model_close(magstation_model* model) { delete model; }

int magstation_model_compute(const magstation_model* model, double latitude, double longitude, double height_km,
                             double year, struct magstation_point* out) {
    if (model == nullptr) return NO_MODEL;
    const magstation::Result<FieldValues> r = model->model.compute(latitude, longitude, height_km, year);
    if (!r) return number_of(r.fault());
    *out = c_point(*r);
    return 0;
}

// Follows the conventions of magstation_compute_array, but height and year are given per point. A
// count of 0 returns before the model or any array is looked at.
size_t magstation_model_compute_array(const magstation_model* model, size_t count, const double* latitude,
                                      const double* longitude, const double* height_km, const double* year,
                                      struct magstation_point* out, int* faults, unsigned threads) {
    if (count == 0) return 0;
    if (model == nullptr) {
        // Without a model every point counts as faulted, and out is not written.
        std::fill(faults, faults + count, NO_MODEL);
        return count;
    }
    const magstation::FieldModel& m = model->model;
    std::atomic<std::size_t> faulted{0};
    magstation::pool::parallel_for(count, POINT_GRAIN, threads, [&](std::size_t begin, std::size_t end) noexcept {
        std::size_t here = 0;
        // Built once per range and reused by its batches.
        auto results = unset_results(std::make_index_sequence<POINT_BATCH>());
        for (std::size_t first = begin; first < end; first += POINT_BATCH) {
            const std::size_t n = std::min(POINT_BATCH, end - first);
            // Cuts the same window from each input array, so results[i] answers for point first +
            // i: with first at 64, results[3] is point 67.
            const auto part = [&](const double* values) { return std::span<const double>(values + first, n); };
            m.compute(part(latitude), part(longitude), part(height_km), part(year),
                      std::span<magstation::Result<FieldValues>>(results.data(), n), 1);
            for (std::size_t i = 0; i < n; ++i) {
                const magstation::Result<FieldValues>& r = results[i];
                faults[first + i] = r ? 0 : number_of(r.fault());
                if (r) {
                    out[first + i] = c_point(*r);
                } else {
                    ++here;
                }
            }
        }
        if (here != 0) faulted.fetch_add(here, std::memory_order_relaxed);
    });
    return faulted.load(std::memory_order_relaxed);
}

double magstation_decimal_year(int year, int month, int day, double seconds_of_day) {
    return magstation::decimal_year(year, month, day, seconds_of_day);
}

// Success gives an empty string and an unknown number "?". The caller must not free the text.
const char* magstation_fault_code(int fault) {
    if (fault == 0) return "";
    const std::optional<Fault> f = fault_of(fault);
    // The pointer outlives the local f because it leads into the static tables, not into the
    // Fault.
    return f ? c_text(f->code()) : "?";
}

const char* magstation_fault_text(int fault) {
    if (fault == 0) return "";
    const std::optional<Fault> f = fault_of(fault);
    return f ? c_text(f->text()) : "not a fault number";
}

const char* magstation_version(void) { return MAGSTATION_VERSION_STRING; }

}  // extern "C"
