// Calendar dates as decimal years: see decimal_year in models.hpp.
//
// The value is defined by double arithmetic in round to nearest, so the
// call sets that mode for its few operations and gives the caller's state
// back afterwards, flags included: the same bits whatever the caller's
// rounding, flush modes or unmasked exceptions, and no trap on a NaN. The
// checks of the inputs are made in the same state, so that a signalling NaN
// raises nothing either.
#include "magstation/models.hpp"

#include "dated/double_modes.hpp"

#include <cstdint>
#include <limits>

namespace magstation {

namespace {

constexpr int FIRST_YEAR = 1, LAST_YEAR = 9999;
constexpr double SECONDS_PER_DAY = 86400.0;

constexpr bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The days before the first of each month in a common year.
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr int days_in_month(int year, int month) {
    constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

static_assert(is_leap_year(2000) && is_leap_year(2024) && !is_leap_year(1900) && !is_leap_year(2025));
static_assert(DAYS_BEFORE_MONTH[11] + 31 == 365);

}  // namespace

double decimal_year(int year, int month, int day, double seconds_of_day) noexcept {
    constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
    if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return NAN_VALUE;
    const int day_of_year = DAYS_BEFORE_MONTH[month - 1] + (month > 2 && is_leap_year(year) ? 1 : 0) + day;
    const int days = is_leap_year(year) ? 366 : 365;
    double seconds = seconds_of_day, result = NAN_VALUE;
    {
        const dated::DefaultDoubleModes modes;
        dated::fence(seconds);
        // Written so that a NaN fails the test.
        if (seconds >= 0.0 && seconds <= SECONDS_PER_DAY) {
            const double before = static_cast<double>(day_of_year - 1) * SECONDS_PER_DAY;
            const double length = static_cast<double>(days) * SECONDS_PER_DAY;
            result = static_cast<double>(year) + (before + seconds) / length;
        }
        dated::fence(result);
    }
    return result;
}

}  // namespace magstation
