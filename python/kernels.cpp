// The loops behind the Python module: see kernels.hpp.
#include "python/kernels.hpp"

#include "magstation/station.hpp"

#include <algorithm>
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

void compute_many(Kind kind, const float* const* in, std::size_t n, float* const* out, char32_t* codes,
                  int threads) {
    const std::size_t most = std::max<std::size_t>(1, n / PER_THREAD_AT_LEAST);
    const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), most);
    if (parts <= 1) {
        compute_range(kind, in, 0, n, out, codes);
        return;
    }
    // Contiguous shares; the calling thread takes the first.
    std::vector<std::thread> workers;
    std::vector<std::size_t> unstarted;
    for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t begin = n * p / parts, end = n * (p + 1) / parts;
        try {
            workers.emplace_back(compute_range, kind, in, begin, end, out, codes);
        } catch (const std::exception&) {
            unstarted.push_back(p);
        }
    }
    compute_range(kind, in, 0, n / parts, out, codes);
    for (const std::size_t p : unstarted) compute_range(kind, in, n * p / parts, n * (p + 1) / parts, out, codes);
    for (std::thread& w : workers) w.join();
}

}  // namespace magstation::python
