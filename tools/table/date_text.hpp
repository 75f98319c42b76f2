// Dates as the station tool takes them for the dated models, in --date and
// in a date field of each row.
#pragma once

#include <string>
#include <string_view>

namespace magstation::table {

// What is wrong with a date text.
enum class DateProblem : unsigned char {
    None,
    NotADate,  // none of the forms
    BadPart,   // of a form, but a month, day, hour, minute or second that is none
};

// The forms, as messages name them.
inline constexpr std::string_view DATE_FORMS = "YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year";

// Reads a date:
//   - YYYY-MM-DD, a day of the Gregorian calendar (years 0001 ... 9999):
//     its start, 00:00 UTC;
//   - YYYY-MM-DDThh:mmZ, YYYY-MM-DDThh:mm:ssZ, and with a fraction of the
//     seconds YYYY-MM-DDThh:mm:ss.fffZ (up to 9 digits): a time of the day
//     in UTC, hours 00 ... 23, minutes and seconds 00 ... 59 (T and Z in
//     either case; a time without its Z, another time zone or 24:00 are
//     refused);
//   - a decimal year, a plain number of read_double's forms ("2026.5"),
//     with decimal_comma a single ',' standing for its point.
// A calendar date becomes a decimal year through magstation::decimal_year,
// its seconds of the day the double nearest their decimal value. On success
// returns None and sets `year`; otherwise the problem, with `message` a
// short text for the tool's messages ("month 13 is outside 01 ... 12").
DateProblem read_date(std::string_view text, bool decimal_comma, double& year, std::string& message);

}  // namespace magstation::table
