// Fuzz target: the fast path against the exact path. Each 12 bytes of the
// input are the bit patterns of a latitude, a longitude and an altitude
// (any floats: NaNs, infinities and denormals included). The first station
// is computed alone, and up to eight together in the batch's lanes, so that
// hostile stations share a group with others. Every station the bounded
// format decides must be the exact path's, bit for bit and fault for fault,
// and so must both conversions where it decides them. Through the public
// calls, a station is refused exactly when its altitude is out of range,
// and the batch refuses that station alone. A difference aborts.
#include "model/formats.hpp"

#include "magstation/station.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <cstdlib>
#include <cstring>

namespace {

using namespace magstation;

bool same(const StationResult& a, const StationResult& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.fault == b.fault && a.faulted_forming_fh == b.faulted_forming_fh;
    return std::memcmp(&a.values, &b.values, sizeof a.values) == 0;
}

template <class T>
bool same(const Result<T>& a, const Result<T>& b) {
    if (static_cast<bool>(a) != static_cast<bool>(b)) return false;
    if (!a) return a.fault() == b.fault();
    return std::memcmp(&*a, &*b, sizeof(T)) == 0;
}

// The exact path's answer: the first exact format that decides.
template <class Compute>
auto exact(Compute compute) {
    return formats::decided_from(formats::EXACT_PATH, compute);
}

Real real_at(const std::uint8_t* data) {
    float f;
    std::memcpy(&f, data, sizeof f);
    return Real(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    const Real a = real_at(data), b = real_at(data + 4), c = real_at(data + 8);

    const auto station = [&](const formats::Computations& f) { return f.station(a, b, c); };
    const auto fast = station(formats::bounded);
    if (fast.decided && !same(fast.value, exact(station))) std::abort();

    const auto forward = [&](const formats::Computations& f) { return f.to_geomagnetic(a, b); };
    const auto fast_forward = forward(formats::bounded);
    if (fast_forward.decided && !same(fast_forward.value, exact(forward))) std::abort();

    const auto back = [&](const formats::Computations& f) { return f.to_geographic(a, b); };
    const auto fast_back = back(formats::bounded);
    if (fast_back.decided && !same(fast_back.value, exact(back))) std::abort();

    constexpr std::size_t MOST = 8;
    const std::size_t n = std::min(MOST, size / 12);
    Real lat[MOST], lon[MOST], alt[MOST];
    for (std::size_t i = 0; i < n; ++i) {
        lat[i] = real_at(data + 12 * i);
        lon[i] = real_at(data + 12 * i + 4);
        alt[i] = real_at(data + 12 * i + 8);
    }
    StationResult results[MOST];
    bool decided[MOST];
    formats::bounded.stations(lat, lon, alt, n, results, decided);
    for (std::size_t i = 0; i < n; ++i) {
        const auto one = [&](const formats::Computations& f) { return f.station(lat[i], lon[i], alt[i]); };
        if (decided[i] && !same(results[i], exact(one))) std::abort();
    }

    const Fault refusal = Fault::refusal(Refusal::Altitude);
    const StationResult alone = compute_station(a, b, c);
    if ((!alone.ok && alone.fault == refusal) == altitude_in_range(c)) std::abort();
    StationResult batch[MOST];
    compute_stations(std::span<const Real>(lat, n), std::span<const Real>(lon, n), std::span<const Real>(alt, n),
                     std::span<StationResult>(batch, n), 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (!same(batch[i], compute_station(lat[i], lon[i], alt[i]))) std::abort();
    }
    return 0;
}
