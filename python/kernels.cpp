// The loops behind the Python module: see kernels.hpp.
#include "python/kernels.hpp"

#include "magstation/station.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace magstation::python {
namespace {

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// Below this many elements a thread costs more than it gives.
constexpr std::size_t PER_THREAD_AT_LEAST = 2048;

// The elements a thread takes at a time: a few milliseconds of work, so
// that an interruption is seen that soon, and a claim costs nothing beside
// it.
constexpr std::size_t CHUNK = 2048;

// One element; returns the fault's code, empty when there is none.
std::string_view element(Kind kind, const float* in, float* out) {
    const Real latitude(in[0]), longitude(in[1]);
    switch (kind) {
        case Kind::Station: {
            const StationResult r = compute_station(latitude, longitude, Real(in[2]));
            if (!r) return r.fault.code();
            const StationValues& v = r.values;
            const Real all[] = {v.gm_lat, v.gm_long, v.modip,      v.fh,          v.dip,       v.x_north,  v.y_east,
                                v.z_down, v.f_total, v.dec,        v.gm_lat_raw, v.gm_long_raw, v.modip_raw, v.dip_raw};
            for (std::size_t f = 0; f < std::size(all); ++f) out[f] = all[f].bits_value();
            return {};
        }
        case Kind::Geomagnetic: {
            const Result<GeomagneticPosition> r = to_geomagnetic(latitude, longitude);
            if (!r) return r.fault().code();
            out[0] = r->gm_lat.bits_value();
            out[1] = r->gm_long.bits_value();
            return {};
        }
        case Kind::Geographic: {
            const Result<GeographicPosition> r = to_geographic(latitude, longitude);
            if (!r) return r.fault().code();
            out[0] = r->latitude.bits_value();
            out[1] = r->longitude.bits_value();
            return {};
        }
    }
    return {};
}

void compute_range(Kind kind, const float* const* in, std::size_t begin, std::size_t end, float* const* out,
                   char32_t* codes) {
    const std::size_t inputs = input_count(kind), fields = field_count(kind);
    float values[14];
    float args[3];
    for (std::size_t i = begin; i < end; ++i) {
        for (std::size_t k = 0; k < inputs; ++k) args[k] = in[k][i];
        const std::string_view code = element(kind, args, values);
        char32_t* c = codes + 5 * i;
        for (std::size_t k = 0; k < 5; ++k) c[k] = k < code.size() ? static_cast<char32_t>(code[k]) : 0;
        for (std::size_t f = 0; f < fields; ++f) out[f][i] = code.empty() ? values[f] : NOT_A_NUMBER;
    }
}

}  // namespace

int default_threads() {
    // Asked once: the count reads files of the system, which costs more
    // than a station.
    static const int count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    return count;
}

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
                  int threads, const std::function<bool()>& interrupted) {
    const std::size_t most = std::max<std::size_t>(1, n / PER_THREAD_AT_LEAST);
    const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), most);
    // Chunks are claimed in turn from `next` until it passes n or `stop` is
    // set; which thread computes an element changes none of its bits.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto take = [&]() -> bool {
        if (stop.load(std::memory_order_relaxed)) return false;
        const std::size_t begin = next.fetch_add(CHUNK, std::memory_order_relaxed);
        if (begin >= n) return false;
        compute_range(kind, in, begin, std::min(n, begin + CHUNK), out, codes);
        return true;
    };
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            workers.emplace_back([&take] {
                while (take()) {
                }
            });
        } catch (const std::exception&) {
            break;  // those started, and this thread, take its chunks
        }
    }
    bool stopped = false;
    while (true) {
        if (interrupted && interrupted()) {
            stop.store(true, std::memory_order_relaxed);
            stopped = true;
            break;
        }
        if (!take()) break;
    }
    for (std::thread& w : workers) w.join();
    return !stopped;
}

}  // namespace magstation::python
