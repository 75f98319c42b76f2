// The command line of the station tool: see options.hpp.
#include "tools/table/options.hpp"

#include "tools/common/altitude.hpp"
#include "tools/common/command_line.hpp"
#include "tools/table/date_text.hpp"
#include "tools/table/double_text.hpp"
#include "tools/table/line_split.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace magstation::table {

namespace {

using tools::quoted;
using tools::read_count;

// Signs and blanks are not digits, so read_fields takes "-1" for a column name, not a number.
bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How a --fields text reads.
enum class FieldsText { Read, Refused, RefusedFour };

// "A,B", "A,B,C" or "A,B,C,D" (or "A,B,,D"): the latitude's, the
// longitude's, the altitude's and the date's field, each a column number or
// a name of the CSV header; all different. Only a third of four may be
// empty: a date field without a height field. A text of four items that
// does not read is RefusedFour, for its own message.
FieldsText read_fields(std::string_view text, Options& options) {
    // A 0 here means "no number": the item is then a name or empty. Column numbers start at 1, so
    // the two cannot be confused.
    int numbers[STATION_FIELDS] = {0, 0, 0, 0};
    std::string_view names[STATION_FIELDS];
    bool empty[STATION_FIELDS] = {false, false, false, false};
    int count = 0;
    bool refused = false;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // Reached with a full count only when a comma followed the fourth item. It also keeps the
        // writes below inside the arrays.
        if (count == STATION_FIELDS) return FieldsText::Refused;
        if (item.empty()) {
            empty[count] = true;
        } else if (is_digits(item)) {
            // A bad number is noted rather than returned at once, because the message depends on
            // how many items there are: "0,2,3,4" must end as RefusedFour, "0,2" as Refused.
            if (!read_count(item, 1, MAX_FIELD_NUMBER, numbers[count])) refused = true;
        } else {
            names[count] = item;
        }
        ++count;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    const FieldsText bad = count == STATION_FIELDS ? FieldsText::RefusedFour : FieldsText::Refused;
    if (count < 2 || refused) return bad;
    // "1,2,,4" passes, while "1,2," and "1,,3,4" are refused.
    for (int i = 0; i < count; ++i)
        if (empty[i] && !(i == ALTITUDE && count == STATION_FIELDS)) return bad;
    // Numbers are compared with numbers and names with names, ignoring case, so "Lat,lat" is
    // refused. A number and a name cannot be compared before the header is read, so "1,Lat" passes
    // here.
    for (int i = 0; i < count; ++i) {
        if (empty[i]) continue;
        for (int j = i + 1; j < count; ++j)
            if (!empty[j] && ((numbers[i] != 0 && numbers[i] == numbers[j]) ||
                              (numbers[i] == 0 && numbers[j] == 0 && equal_ignoring_case(names[i], names[j]))))
                return bad;
    }
    // Options are written only once the whole text has passed. All four places are set, the ones
    // not given to 0 and an empty name, so a later --fields replaces an earlier one completely.
    options.latitude_field = numbers[0];
    options.longitude_field = numbers[1];
    options.altitude_field = numbers[2];
    options.date_field = numbers[3];
    for (int i = 0; i < STATION_FIELDS; ++i) options.field_names[i] = std::string(names[i]);
    return FieldsText::Read;
}

// The height of --altitude for a dated model: its number and unit as
// read_altitude_option reads them (which has checked them), as a double.
double height_option(std::string_view text) {
    std::string_view number = text;
    int power = 0;
    const auto drop = [&](std::string_view unit) {
        // At least one character must remain for the number, so a bare "km" is not stripped.
        if (number.size() <= unit.size()) return false;
        for (std::size_t i = 0; i < unit.size(); ++i) {
            const char c = number[number.size() - unit.size() + i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != unit[i]) return false;
        }
        number.remove_suffix(unit.size());
        while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) number.remove_suffix(1);
        return true;
    };
    // "km" must be tried first, since it ends in "m" too: "5 km" would otherwise lose only its m.
    // "2500 m" fails the first test, passes the second and is read as 2500 with power -3, that is
    // 2.5 km.
    if (!drop("km") && drop("m")) power = -3;
    // Should no number be stored, the NaN stays, and height_in_model_range turns it down.
    double km = std::numeric_limits<double>::quiet_NaN();
    read_double(number, power, km);
    return km;
}

// ",", ";", a tab, "\t" or "tab".
bool read_delimiter(std::string_view text, char& delimiter) {
    if (text == "," || text == ";") {
        // The delimiter is written only for an accepted text; on false the caller's value stays as
        // it was.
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

// Works in two passes: the words are first read one by one into the options, then the combinations
// are checked. Rules between options belong in the second pass, where the order in which the user
// gave them no longer matters.
Arguments parse_arguments(int argc, const char* const* argv) {
    Arguments result;
    Options& options = result.options;
    // A flag is needed because altitude_km has a default: its value alone does not show whether
    // --altitude was given.
    bool altitude_given = false;
    std::string altitude_text, date_text;
    // Handles one option and returns an empty string when it is accepted, else the message for the
    // user.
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
            // Repeating the same mark is accepted; only the opposite one is refused.
            if (options.decimal_mark != Options::DecimalMark::Decide && options.decimal_mark != mark)
                return "--decimal-comma and --decimal-point exclude each other";
            options.decimal_mark = mark;
        } else if (const char* file = words.value("--input-file")) {
            // "-" becomes the empty name, which stands for standard input.
            result.input_file = std::string_view(file) == "-" ? "" : file;
        } else if (const char* jobs = words.value("--jobs")) {
            return tools::read_jobs(jobs, options.jobs);
        } else if (const char* fields = words.value("--fields")) {
            const FieldsText read = read_fields(fields, options);
            if (read == FieldsText::Refused)
                return "--fields needs two or three different columns LAT,LON[,ALT], each a number from 1 to " +
                       std::to_string(MAX_FIELD_NUMBER) + " or a name of the CSV header, not " + quoted(fields);
            if (read == FieldsText::RefusedFour)
                return "--fields with a date needs four different columns LAT,LON,HEIGHT,DATE (HEIGHT may be "
                       "left empty: LAT,LON,,DATE), each a number from 1 to " +
                       std::to_string(MAX_FIELD_NUMBER) + " or a name of the CSV header, not " + quoted(fields);
            // Set only after the text was read, so a refused --fields does not turn it on.
            options.keep_fields = true;
        } else if (const char* model = words.value("--model")) {
            OpenedModel opened = field_model(model);
            if (!opened) return "--model: " + opened.error;
            options.model = std::move(opened.model);
        } else if (const char* date = words.value("--date")) {
            std::string message;
            const DateProblem problem = read_date(date, false, options.year, message);
            if (problem == DateProblem::NotADate)
                return "--date needs " + std::string(DATE_FORMS) + ", not " + quoted(date);
            if (problem != DateProblem::None) return "--date " + quoted(date) + ": " + message;
            // The text is kept for the range check after the loop: --model may come later than
            // --date, so the year cannot be held against the model yet.
            date_text = date;
        } else if (const char* delimiter = words.value("--delimiter")) {
            if (!read_delimiter(delimiter, options.delimiter))
                return "--delimiter needs ',', ';' or a tab ('\\t' or 'tab'), not " + quoted(delimiter);
        } else if (const char* altitude = words.value("--altitude")) {
            if (std::string error = tools::read_altitude_option("--altitude", altitude, options.altitude_km);
                !error.empty())
                return error;
            altitude_given = true;
            altitude_text = altitude;
        } else {
            return words.unknown();
        }
        return {};
    };
    if (!tools::read_words(argc, argv, result, option)) return result;
    if (options.inverse && options.all) return usage_error("--all has no columns to add with --inverse");
    if (options.inverse && options.screen) return usage_error("--screen has no columns to show with --inverse");
    if (options.inverse && altitude_given) return usage_error("--altitude does not enter --inverse");
    // A column given by name has the number 0 until the header is read, so both places must be
    // looked at. "LAT,LON,,DATE" leaves both unset and may therefore be combined with --altitude.
    const bool altitude_field = options.altitude_field != 0 || !options.field_names[ALTITUDE].empty();
    if (options.inverse && altitude_field) return usage_error("an altitude field does not enter --inverse");
    if (altitude_given && altitude_field)
        return usage_error("--altitude and an altitude field in --fields exclude each other");
    if (options.delimiter != 0 && !options.csv) return usage_error("--delimiter needs --csv");
    // The dated models.
    const bool date_given = !date_text.empty();
    const bool date_field = options.date_field != 0 || !options.field_names[DATE].empty();
    // Without a model, the date options are refused and reading ends here; everything below may
    // rely on options.model holding a value.
    if (!options.model) {
        if (date_given) return usage_error("--date needs --model");
        if (date_field) return usage_error("a date field in --fields needs --model");
        return result;
    }
    if (options.inverse) return usage_error("--model does not enter --inverse");
    if (options.all) return usage_error("--all has no columns to add with --model: its columns are all shown");
    if (options.screen) return usage_error("--screen has no columns to show with --model");
    if (date_given && date_field) return usage_error("--date and a date field in --fields exclude each other");
    // Together with the check before it, this leaves exactly one source for the date: the option
    // or a field.
    if (!date_given && !date_field) return usage_error("--model needs --date, or a date field in --fields");
    const FieldModel& model = *options.model;
    if (altitude_given) {
        // The height is read again from the text to get a double, since altitude_km is a Real.
        // Without --altitude, height_km keeps its default.
        options.height_km = height_option(altitude_text);
        if (!height_in_model_range(options.height_km))
            return usage_error("--altitude " + quoted(altitude_text) + " is outside " +
                               std::string(MODEL_HEIGHT_RANGE_TEXT));
    }
    // Written as a negated range so that a NaN year is refused as well; both end years are
    // allowed. With a date field, options.year is not checked here, as each row brings its own
    // date.
    if (date_given && !(options.year >= model.first_year() && options.year <= model.last_year()))
        return usage_error("--date " + quoted(date_text) + " is outside the dates of " + std::string(model.name()) +
                           ", " + year_text(model.first_year()) + " ... " + year_text(model.last_year()));
    return result;
}

// Both limits are included, and NaN fails both comparisons, so it counts as out of range.
bool height_in_model_range(double km) { return km >= MODEL_HEIGHT_MIN_KM && km <= MODEL_HEIGHT_MAX_KM; }

std::string year_text(double year) {
    char text[DOUBLE_TEXT_MAX];
    // The text's length comes from the formatter's return value, so no terminating zero is needed.
    return std::string(text, format_shortest_double(year, text));
}

// The tests run from the most specific to the default, and the first match decides. Lower-casing a
// copy and dropping blanks at its end lets "Alt (M) " match "(m)".
tools::HeightUnit altitude_unit_of(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!lower.empty() && (lower.back() == ' ' || lower.back() == '\t')) lower.pop_back();
    const auto ends_with = [&](std::string_view end) {
        // The size test must come first: for a name shorter than the ending the subtraction would
        // wrap around and compare() would throw.
        return lower.size() >= end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    // Has to precede the search for "metres", which "kilometres" contains as well.
    if (lower.find("kilomet") != std::string::npos) return tools::HeightUnit::Kilometres;
    // Each ending includes a separator or bracket before the m, so "alt_m" means metres while
    // "alt_km" and "datum" do not match.
    for (const std::string_view end : {"_m", "-m", " m", "(m)", "[m]"})
        if (ends_with(end)) return tools::HeightUnit::Metres;
    if (lower.find("metres") != std::string::npos || lower.find("meters") != std::string::npos)
        return tools::HeightUnit::Metres;
    return tools::HeightUnit::Kilometres;
}

}  // namespace magstation::table
