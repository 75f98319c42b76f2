// The command line of the station tool: see options.hpp.
#include "tools/table/options.hpp"

#include "tools/common/command_line.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace magstation::table {

namespace {

using tools::quoted;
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

// The usage error of an altitude that the station computation refuses.
std::string altitude_refusal(std::string_view text) {
    return "--altitude " + quoted(text) + " is outside " + std::string(ALTITUDE_RANGE_TEXT);
}

Arguments usage_error(std::string message) { return tools::refused<Arguments>(std::move(message)); }

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) {
    Arguments result;
    Options& options = result.options;
    bool altitude_given = false;
    const auto option = [&](tools::Words& words) -> std::string {
        if (words.is("--all")) {
            options.all = true;
        } else if (words.is("--csv")) {
            options.csv = true;
        } else if (words.is("--inverse")) {
            options.inverse = true;
        } else if (words.is("--screen")) {
            options.screen = true;
        } else if (const char* file = words.value("--input-file")) {
            result.input_file = std::string_view(file) == "-" ? "" : file;
        } else if (const char* jobs = words.value("--jobs")) {
            return tools::read_jobs(jobs, options.jobs);
        } else if (const char* fields = words.value("--fields")) {
            if (!read_fields(fields, options.latitude_field, options.longitude_field))
                return "--fields needs two different column numbers N,M from 1 to " + std::to_string(MAX_FIELD_NUMBER) +
                       ", not " + quoted(fields);
            options.keep_fields = true;
        } else if (const char* altitude = words.value("--altitude")) {
            Real km;
            if (*altitude == '\0' || read_real(altitude, km) != ReadError::None)
                return "--altitude needs a number of km, not " + quoted(altitude);
            if (!altitude_in_range(km)) return altitude_refusal(altitude);
            options.altitude_km = km;
            altitude_given = true;
        } else {
            return words.unknown();
        }
        return {};
    };
    if (!tools::read_words(argc, argv, result, option)) return result;
    if (options.inverse && options.all) return usage_error("--all has no columns to add with --inverse");
    if (options.inverse && options.screen) return usage_error("--screen has no columns to show with --inverse");
    if (options.inverse && altitude_given) return usage_error("--altitude does not enter --inverse");
    return result;
}

}  // namespace magstation::table
