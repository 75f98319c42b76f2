// Stations as the API tests pass them to a user's program: latitude,
// longitude and altitude as hex bit patterns, one station a line; and
// results written back the same way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace magstation::testing {

struct HexStation {
    float lat, lon, alt;
};

inline std::uint32_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The stations as the programs read them on standard input.
inline std::string hex_station_lines(const std::vector<HexStation>& stations) {
    std::string input;
    for (const HexStation& s : stations) {
        char line[64];
        std::snprintf(line, sizeof line, "%08x %08x %08x\n", float_bits(s.lat), float_bits(s.lon), float_bits(s.alt));
        input += line;
    }
    return input;
}

// Values as the programs print them: hex bit patterns separated by blanks;
// the one at `skip` left out.
inline std::string hex_values(const float* values, std::size_t count, std::size_t skip = SIZE_MAX) {
    std::string line;
    char text[16];
    for (std::size_t i = 0; i < count; ++i) {
        if (i == skip) continue;
        std::snprintf(text, sizeof text, "%s%08x", line.empty() ? "" : " ", float_bits(values[i]));
        line += text;
    }
    return line;
}

}  // namespace magstation::testing
