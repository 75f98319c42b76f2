// Dates: see date_text.hpp.
#include "tools/table/date_text.hpp"

#include "tools/table/double_text.hpp"

#include "magstation/models.hpp"

#include <cmath>
#include <cstdint>

namespace magstation::table {

namespace {

// Turns a date text into a decimal year. read_date looks at the first five characters: four digits
// and a hyphen commit the text to the calendar form, and anything else goes to read_decimal_year.
// The calendar path checks the shape from left to right, then the ranges from year to second, so
// the first fault found decides the message. The caller's year is written only on success.
constexpr int FRACTION_DIGITS = 9;
// The longest decimal year read: read_real's limit.
constexpr std::size_t LONGEST_NUMBER = 100;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `count` digits at `at` as a number; false if they are not all digits.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // The length is checked here, so callers may ask beyond the end of the text. On failure value
    // may hold the digits read so far: "12x4" leaves 12.
    if (text.size() < at + count) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Pads to two places for messages: 7 gives "07".
std::string two_digits(int v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

DateProblem not_a_date(std::string& message) {
    message = "not a date (";
    message += DATE_FORMS;
    message += ")";
    return DateProblem::NotADate;
}

DateProblem bad_part(std::string text, std::string& message) {
    message = std::move(text);
    return DateProblem::BadPart;
}

// The days of a month of a year: the last day that decimal_year takes.
int days_in(int year, int month) {
    // Asks decimal_year about day 29, 30 and 31 in turn and stops at the first NaN: for April, 31
    // is refused and 30 returned. Year and month must already be in range, since a bad one would
    // also give NaN and pass for 28 days.
    int days = 28;
    while (days < 31 && !std::isnan(decimal_year(year, month, days + 1))) ++days;
    return days;
}

DateProblem read_decimal_year(std::string_view text, bool decimal_comma, double& year, std::string& message) {
    // This must come before the copy below, which has room for just this many bytes.
    if (text.size() > LONGEST_NUMBER) return not_a_date(message);
    char copy[LONGEST_NUMBER];
    // Equal first and last positions mean exactly one comma. With two or more the text goes to
    // read_double unchanged.
    if (decimal_comma && text.find(',') != std::string_view::npos && text.find(',') == text.rfind(',')) {
        for (std::size_t i = 0; i < text.size(); ++i) copy[i] = text[i] == ',' ? '.' : text[i];
        text = std::string_view(copy, text.size());
    }
    double value = 0.0;
    if (read_double(text, 0, value) != ReadError::None) return not_a_date(message);
    year = value;
    return DateProblem::None;
}

}  // namespace

DateProblem read_date(std::string_view text, bool decimal_comma, double& year, std::string& message) {
    if (text.empty()) {
        message = "empty date";
        return DateProblem::NotADate;
    }
    int y = 0, month = 0, day = 0;
    // A calendar date begins with four digits and a hyphen; anything else
    // is a decimal year or nothing.
    if (!(digits(text, 0, 4, y) && text.size() > 4 && text[4] == '-'))
        return read_decimal_year(text, decimal_comma, year, message);
    // Month and day need both digits, so "2026-1-05" is not a date, while "2026-13-05" has the
    // right shape and fails later as a bad part.
    if (!(text.size() >= 10 && digits(text, 5, 2, month) && text[7] == '-' && digits(text, 8, 2, day)))
        return not_a_date(message);
    std::string_view rest = text.substr(10);
    int hour = 0, minute = 0, second = 0;
    std::uint64_t fraction = 0;
    int fraction_digits = 0;
    if (!rest.empty()) {
        if (rest[0] != 'T' && rest[0] != 't') return bad_part("something after the date", message);
        if (!(rest.size() >= 6 && digits(rest, 1, 2, hour) && rest[3] == ':' && digits(rest, 4, 2, minute)))
            return bad_part("a time is hh:mm or hh:mm:ss, and Z", message);
        // Drops "Thh:mm", leaving the optional seconds and the Z.
        rest.remove_prefix(6);
        if (!rest.empty() && rest[0] == ':') {
            if (!digits(rest, 1, 2, second)) return bad_part("a time is hh:mm or hh:mm:ss, and Z", message);
            rest.remove_prefix(3);
            if (!rest.empty() && rest[0] == '.') {
                rest.remove_prefix(1);
                while (!rest.empty() && is_digit(rest[0])) {
                    // Counting before multiplying keeps fraction below 10^9. Trailing zeros count
                    // as digits too.
                    if (++fraction_digits > FRACTION_DIGITS) return bad_part("more than 9 digits of a second", message);
                    fraction = fraction * 10 + static_cast<std::uint64_t>(rest[0] - '0');
                    rest.remove_prefix(1);
                }
                if (fraction_digits == 0) return bad_part("no digits after the seconds' point", message);
            }
        }
        // Must precede the look at rest[0], which needs a character to be there.
        if (rest.empty()) return bad_part("a time without Z: times are UTC, hh:mmZ", message);
        if (rest[0] != 'Z' && rest[0] != 'z')
            return bad_part(rest[0] == '+' || rest[0] == '-' ? "a time zone other than Z: times are UTC"
                                                             : "something after the time",
                            message);
        if (rest.size() > 1) return bad_part("something after the Z", message);
    }
    // Year and month are settled before days_in, which relies on both.
    if (y < 1) return bad_part("year 0000 is outside 0001 ... 9999", message);
    if (month < 1 || month > 12) return bad_part("month " + two_digits(month) + " is outside 01 ... 12", message);
    const int days = days_in(y, month);
    if (day < 1 || day > days)
        return bad_part("day " + two_digits(day) + " is outside 01 ... " + std::to_string(days) + " of " +
                            std::string(text.substr(0, 7)),
                        message);
    if (hour > 23) return bad_part("hour " + two_digits(hour) + " is outside 00 ... 23", message);
    if (minute > 59) return bad_part("minute " + two_digits(minute) + " is outside 00 ... 59", message);
    if (second > 59) return bad_part("second " + two_digits(second) + " is outside 00 ... 59", message);
    // The seconds of the day as the double nearest their decimal value.
    std::uint64_t scaled = static_cast<std::uint64_t>(hour * 3600 + minute * 60 + second);
    // Whole seconds and fraction become one integer, so the conversion to double rounds once
    // rather than at each step. 12:30:15.25 gives 45015, then 4501525, read with exponent -2 as
    // 45015.25. The largest value, just under 86400 x 10^9, fits easily in 64 bits.
    for (int i = 0; i < fraction_digits; ++i) scaled *= 10;
    scaled += fraction;
    double seconds = 0.0;
    read_double(std::to_string(scaled), -fraction_digits, seconds);
    year = decimal_year(y, month, day, seconds);
    return DateProblem::None;
}

}  // namespace magstation::table
