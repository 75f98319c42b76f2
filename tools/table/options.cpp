// The command line of the station tool: see options.hpp.
#include "tools/table/options.hpp"

#include "tools/common/command_line.hpp"

#include "magstation/text.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace magstation::table {

namespace {

using tools::option_value;
using tools::read_count;

// "N,M": two different column numbers.
bool read_fields(std::string_view text, int& latitude, int& longitude) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    int a = 0, b = 0;
    if (!read_count(text.substr(0, comma), 1, MAX_FIELD_NUMBER, a) ||
        !read_count(text.substr(comma + 1), 1, MAX_FIELD_NUMBER, b) || a == b)
        return false;
    latitude = a;
    longitude = b;
    return true;
}

Arguments usage_error(std::string message) {
    Arguments a;
    a.command = Command::UsageError;
    a.error = std::move(message);
    return a;
}

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) {
    Arguments result;
    Options& options = result.options;
    bool altitude_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool missing = false;
        if (arg == "--help" || arg == "-h") {
            result.command = Command::Help;
            return result;
        }
        if (arg == "--version") {
            result.command = Command::Version;
            return result;
        }
        if (arg == "--all") {
            options.all = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--inverse") {
            options.inverse = true;
        } else if (arg == "--screen") {
            options.screen = true;
        } else if (const char* file = option_value("--input-file", argc, argv, i, missing)) {
            result.input_file = std::string_view(file) == "-" ? "" : file;
        } else if (const char* jobs = option_value("--jobs", argc, argv, i, missing)) {
            if (!read_count(jobs, 1, 64, options.jobs))
                return usage_error("--jobs needs a number from 1 to 64, not '" + std::string(jobs) + "'");
        } else if (const char* fields = option_value("--fields", argc, argv, i, missing)) {
            if (!read_fields(fields, options.latitude_field, options.longitude_field))
                return usage_error("--fields needs two different column numbers N,M from 1 to " +
                                   std::to_string(MAX_FIELD_NUMBER) + ", not '" + std::string(fields) + "'");
            options.keep_fields = true;
        } else if (const char* altitude = option_value("--altitude", argc, argv, i, missing)) {
            Real km;
            if (*altitude == '\0' || read_real(altitude, km) != ReadError::None)
                return usage_error("--altitude needs a number of km, not '" + std::string(altitude) + "'");
            options.altitude_km = km;
            altitude_given = true;
        } else if (missing) {
            return usage_error("option '" + std::string(arg) + "' needs a value");
        } else {
            return usage_error("unknown argument '" + std::string(arg) + "'");
        }
    }
    if (options.inverse && options.all) return usage_error("--all has no columns to add with --inverse");
    if (options.inverse && options.screen) return usage_error("--screen has no columns to show with --inverse");
    if (options.inverse && altitude_given) return usage_error("--altitude does not enter --inverse");
    return result;
}

}  // namespace magstation::table
