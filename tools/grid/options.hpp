// The grid tool's options, and the reading of its command line.
#pragma once

#include "tools/grid/axis.hpp"
#include "tools/grid/quantities.hpp"

#include "tools/common/command_line.hpp"

#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <string>
#include <vector>

namespace magstation::grid {

enum class Format { NetCdf, Xyz };

// The default grid: the whole globe at 1 degree.
inline constexpr std::string_view DEFAULT_LATITUDES = "-90:90:1";
inline constexpr std::string_view DEFAULT_LONGITUDES = "0:359:1";

struct Options {
    Axis latitudes;
    Axis longitudes;
    Real altitude_km = STATION_ALTITUDE_KM;
    std::vector<const Quantity*> quantities;
    Format format = Format::NetCdf;
    std::string output;                     // empty: standard output (xyz only)
    std::vector<std::string> command_line;  // for the file's history
    int deflate = 0;                        // netCDF compression level, 0 for none
    int jobs = 0;                           // computing threads; 0 chooses, 1 computes in the calling thread
};

// The threads that jobs = 0 stands for.
using tools::default_jobs;

using tools::Command;
using Arguments = tools::Arguments<Options>;

// Reads the command line (argv[0] is the program) and checks the grid it
// describes: ranges, their coordinates, the number of points, the variables.
Arguments parse_arguments(int argc, const char* const* argv);

}  // namespace magstation::grid
