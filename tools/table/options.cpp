// The command line of the station tool: see options.hpp.
#include "tools/table/options.hpp"

#include "tools/common/altitude.hpp"
#include "tools/common/command_line.hpp"
#include "tools/table/line_split.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace magstation::table {

namespace {

using tools::quoted;
using tools::read_count;

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "A,B" or "A,B,C": the latitude's, the longitude's and the altitude's
// field, each a column number or a name of the CSV header; all different.
bool read_fields(std::string_view text, Options& options) {
    int numbers[STATION_FIELDS] = {0, 0, 0};
    std::string_view names[STATION_FIELDS];
    int count = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (count == STATION_FIELDS || item.empty()) return false;
        if (is_digits(item)) {
            if (!read_count(item, 1, MAX_FIELD_NUMBER, numbers[count])) return false;
        } else {
            names[count] = item;
        }
        ++count;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (count < 2) return false;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if ((numbers[i] != 0 && numbers[i] == numbers[j]) ||
                (numbers[i] == 0 && numbers[j] == 0 && equal_ignoring_case(names[i], names[j])))
                return false;
    options.latitude_field = numbers[0];
    options.longitude_field = numbers[1];
    options.altitude_field = numbers[2];
    for (int i = 0; i < STATION_FIELDS; ++i) options.field_names[i] = std::string(names[i]);
    return true;
}

// ",", ";", a tab, "\t" or "tab".
bool read_delimiter(std::string_view text, char& delimiter) {
    if (text == "," || text == ";") {
        delimiter = text[0];
    } else if (text == "\t" || text == "\\t" || equal_ignoring_case(text, "tab")) {
        delimiter = '\t';
    } else {
        return false;
    }
    return true;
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
        } else if (words.is("--decimal-comma") || words.is("--decimal-point")) {
            const auto mark = words.is("--decimal-comma") ? Options::DecimalMark::Comma : Options::DecimalMark::Point;
            if (options.decimal_mark != Options::DecimalMark::Decide && options.decimal_mark != mark)
                return "--decimal-comma and --decimal-point exclude each other";
            options.decimal_mark = mark;
        } else if (const char* file = words.value("--input-file")) {
            result.input_file = std::string_view(file) == "-" ? "" : file;
        } else if (const char* jobs = words.value("--jobs")) {
            return tools::read_jobs(jobs, options.jobs);
        } else if (const char* fields = words.value("--fields")) {
            if (!read_fields(fields, options))
                return "--fields needs two or three different columns LAT,LON[,ALT], each a number from 1 to " +
                       std::to_string(MAX_FIELD_NUMBER) + " or a name of the CSV header, not " + quoted(fields);
            options.keep_fields = true;
        } else if (const char* delimiter = words.value("--delimiter")) {
            if (!read_delimiter(delimiter, options.delimiter))
                return "--delimiter needs ',', ';' or a tab ('\\t' or 'tab'), not " + quoted(delimiter);
        } else if (const char* altitude = words.value("--altitude")) {
            if (std::string error = tools::read_altitude_option("--altitude", altitude, options.altitude_km);
                !error.empty())
                return error;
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
    const bool altitude_field = options.altitude_field != 0 || !options.field_names[ALTITUDE].empty();
    if (options.inverse && altitude_field) return usage_error("an altitude field does not enter --inverse");
    if (altitude_given && altitude_field)
        return usage_error("--altitude and an altitude field in --fields exclude each other");
    if (options.delimiter != 0 && !options.csv) return usage_error("--delimiter needs --csv");
    return result;
}

tools::HeightUnit altitude_unit_of(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!lower.empty() && (lower.back() == ' ' || lower.back() == '\t')) lower.pop_back();
    const auto ends_with = [&](std::string_view end) {
        return lower.size() >= end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    if (lower.find("kilomet") != std::string::npos) return tools::HeightUnit::Kilometres;
    for (const std::string_view end : {"_m", "-m", " m", "(m)", "[m]"})
        if (ends_with(end)) return tools::HeightUnit::Metres;
    if (lower.find("metres") != std::string::npos || lower.find("meters") != std::string::npos)
        return tools::HeightUnit::Metres;
    return tools::HeightUnit::Kilometres;
}

}  // namespace magstation::table
