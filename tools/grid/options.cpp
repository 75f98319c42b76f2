// The command line of the grid tool: see options.hpp.
#include "tools/grid/options.hpp"

#include "tools/common/altitude.hpp"
#include "tools/common/command_line.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace magstation::grid {

namespace {

using tools::quoted;
using tools::read_count;

// Reads an axis option's range; an empty result when it is good, else the message.
std::string read_range(std::string_view option, std::string_view text, bool latitude, DecimalRange& range) {
    // Filled by parse() with the piece at fault, so that a message can quote just that piece
    // beside the whole text.
    std::string part;
    const std::string name(option);
    switch (DecimalRange::parse(text, range, part)) {
        case RangeError::None: break;
        case RangeError::Syntax: return name + " needs START:STOP:STEP, not " + quoted(text);
        case RangeError::NotANumber: return name + ": " + quoted(part) + " is not a number";
        case RangeError::TooManyDigits:
            return name + ": " + quoted(part) + " needs more than 36 digits to be computed exactly";
        case RangeError::StepNotPositive: return name + ": the step must be positive, not " + quoted(part);
        case RangeError::StartAfterStop:
            return name + ": the start " + quoted(part) + " is after the stop in " + quoted(text);
        case RangeError::TooManyPoints:
            return name + ": " + quoted(text) + " has more than " + std::to_string(MAX_POINTS) + " values";
    }
    // Checking the two ends is enough, because the values run from start to stop. The comparison
    // is made on decimals, before any rounding to single precision, so 90 passes and 90.00000001
    // does not. Longitudes have no such bound here.
    if (latitude) {
        const Decimal low{-90, 0}, high{90, 0};
        for (const Decimal& end : {range.start(), range.stop()}) {
            if (compare(end, low) < 0 || compare(end, high) > 0)
                return name + ": latitudes lie within -90 ... 90, and " + quoted(text) + " goes beyond";
        }
    }
    return {};
}

// Checks an axis' coordinates; an empty result when they are good, else the message.
std::string check_axis(std::string_view option, std::string_view text, const Axis& axis) {
    // A range that is sound in decimals can still fail once its values become single-precision
    // numbers. Near 100 these lie about 0.0000076 apart, so in 100:101:0.000001 the second value
    // reads as 100 again and the axis is refused as Collapsed.
    const std::string name(option);
    std::string where;
    switch (axis.check(where)) {
        case AxisError::None: break;
        case AxisError::OutOfRange:
            return name + ": the value " + where + " of " + quoted(text) + " is beyond the single-precision range";
        case AxisError::Collapsed:
            return name + ": the step of " + quoted(text) + " is finer than single precision holds: the value " +
                   where + " reads as the same number as the one before it";
    }
    return {};
}

Arguments usage_error(std::string message) { return tools::refused<Arguments>(std::move(message)); }

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) {
    Arguments result;
    Options& options = result.options;
    // The ranges and variables are only noted while the words are read, and parsed after the last
    // one, so the order of the options does not matter. The views point into argv or at the
    // defaults and copy nothing.
    std::string_view latitudes = DEFAULT_LATITUDES, longitudes = DEFAULT_LONGITUDES;
    std::string_view quantities = DEFAULT_QUANTITIES;
    bool quantities_given = false, deflate_given = false;
    // Handles one option: an empty result accepts it, and any other text is the message of a usage
    // error.
    const auto option = [&](tools::Words& words) -> std::string {
        if (const char* lat = words.value("--lat")) {
            latitudes = lat;
        } else if (const char* lon = words.value("--lon")) {
            longitudes = lon;
        } else if (const char* vars = words.value("--vars")) {
            quantities = vars;
            quantities_given = true;
        } else if (const char* output = words.value("--output")) {
            if (*output == '\0') return "--output needs a file name";
            // An empty name stands for standard output from here on, which is why an empty
            // argument is refused just above. With netCDF, "-" therefore ends in the same error as
            // no --output at all.
            options.output = std::string_view(output) == "-" ? "" : output;
        } else if (const char* format = words.value("--format")) {
            const std::string_view f = format;
            if (f == "netcdf") {
                options.format = Format::NetCdf;
            } else if (f == "xyz") {
                options.format = Format::Xyz;
            } else {
                return "--format needs netcdf or xyz, not " + quoted(f);
            }
        } else if (const char* altitude = words.value("--altitude")) {
            if (std::string error = tools::read_altitude_option("--altitude", altitude, options.altitude_km);
                !error.empty())
                return error;
        } else if (const char* level = words.value("--deflate")) {
            if (!read_count(level, 0, 9, options.deflate))
                return "--deflate needs a level from 0 to 9, not " + quoted(level);
            deflate_given = true;
        } else if (const char* jobs = words.value("--jobs")) {
            return tools::read_jobs(jobs, options.jobs);
        } else {
            return words.unknown();
        }
        return {};
    };
    // When this is false, result already holds the answer and goes back as it is, with the grid
    // unchecked.
    if (!tools::read_words(argc, argv, result, option)) return result;
    std::string error;
    if (!parse_quantities(quantities, options.quantities, error)) return usage_error(error);
    if (options.format == Format::Xyz) {
        // The default list has several variables, so xyz without --vars ends here too;
        // quantities_given picks the message that fits.
        if (options.quantities.size() != 1)
            return usage_error(quantities_given ? "--format xyz writes one variable, and --vars names " +
                                                      std::to_string(options.quantities.size())
                                                : "--format xyz writes one variable: name it with --vars");
        // Tests whether the option was given, not its level: --deflate 0 is refused with xyz as
        // well.
        if (deflate_given) return usage_error("--deflate applies to netCDF output only");
    } else if (options.output.empty()) {
        return usage_error("netCDF output needs --output FILE");
    }
    DecimalRange latitude_range, longitude_range;
    error = read_range("--lat", latitudes, true, latitude_range);
    if (error.empty()) error = read_range("--lon", longitudes, false, longitude_range);
    if (!error.empty()) return usage_error(error);
    // read_range has already held each count to MAX_POINTS, so the product is at most 10^18 and
    // fits in 64 bits. The default grid gives 181 * 360 = 65160 points.
    const std::uint64_t points = latitude_range.count() * longitude_range.count();
    if (points > MAX_POINTS)
        return usage_error("the grid has " + std::to_string(points) + " points (" +
                           std::to_string(latitude_range.count()) + " latitudes by " +
                           std::to_string(longitude_range.count()) + " longitudes), more than " +
                           std::to_string(MAX_POINTS));
    options.latitudes = Axis(latitude_range);
    options.longitudes = Axis(longitude_range);
    // Needs the axes built just above, and runs last because it looks at the coordinates
    // themselves, not at the text of the range.
    error = check_axis("--lat", latitudes, options.latitudes);
    if (error.empty()) error = check_axis("--lon", longitudes, options.longitudes);
    if (!error.empty()) return usage_error(error);
    // Copies the words, program name included, so the history does not depend on argv later.
    options.command_line.assign(argv, argv + argc);
    return result;
}

}  // namespace magstation::grid
