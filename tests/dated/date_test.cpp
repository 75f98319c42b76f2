// Calendar dates as decimal years: the Gregorian leap years, the first and
// last day of a year, the end of a day, the dates that are none, and the
// same bits in any floating-point state of the caller, left as it was.
#include "magstation/models.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace magstation {
namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// year + ((day_of_year - 1) * 86400 + seconds) / (days * 86400), with the day
// of the year and the days of the year as the cases give them.
double expected(int year, int day_of_year, int days, double seconds) {
    return static_cast<double>(year) +
           (static_cast<double>(day_of_year - 1) * 86400.0 + seconds) / (static_cast<double>(days) * 86400.0);
}

TEST(DecimalYear, DaysOfTheGregorianCalendar) {
    struct Case {
        int year, month, day;
        double seconds;
        int day_of_year, days;  // as a calendar shows them
    };
    const Case cases[] = {
        {2025, 1, 1, 0.0, 1, 365},
        {2025, 1, 31, 0.0, 31, 365},
        {2025, 2, 28, 0.0, 59, 365},
        {2025, 3, 1, 0.0, 60, 365},
        {2025, 12, 31, 0.0, 365, 365},
        {2025, 12, 31, 86399.5, 365, 365},
        // 2024 and 2000 are leap years, 1900 and 2100 are not.
        {2024, 2, 29, 0.0, 60, 366},
        {2024, 3, 1, 0.0, 61, 366},
        {2024, 12, 31, 0.0, 366, 366},
        {2000, 2, 29, 43200.0, 60, 366},
        {2000, 3, 1, 0.0, 61, 366},
        {2000, 12, 31, 0.0, 366, 366},
        {1900, 2, 28, 0.0, 59, 365},
        {1900, 3, 1, 0.0, 60, 365},
        {1900, 12, 31, 0.0, 365, 365},
        {2100, 3, 1, 0.0, 60, 365},
        {2023, 7, 15, 1.0, 196, 365},
        {2024, 10, 9, 3723.25, 283, 366},
        {1, 1, 1, 0.0, 1, 365},
        {9999, 12, 31, 86399.0, 365, 365},
    };
    for (const Case& c : cases) {
        const double got = decimal_year(c.year, c.month, c.day, c.seconds);
        EXPECT_EQ(bits(got), bits(expected(c.year, c.day_of_year, c.days, c.seconds)))
            << c.year << "-" << c.month << "-" << c.day << " " << c.seconds << ": " << got;
    }
    // Values whose decimal is exact.
    EXPECT_EQ(decimal_year(2025, 1, 1), 2025.0);
    EXPECT_EQ(decimal_year(2024, 7, 2), 2024.5);           // day 184 of 366
    EXPECT_EQ(decimal_year(2025, 7, 2, 43200.0), 2025.5);  // day 183 and a half of 365
    EXPECT_EQ(decimal_year(2000, 1, 1, 0.0), 2000.0);
    // The first day's start is +0 after the year.
    EXPECT_EQ(bits(decimal_year(2025, 1, 1, -0.0)), bits(2025.0));
}

// 86400 seconds is the end of the day: the next day's start, the next
// year's at the end of December 31.
TEST(DecimalYear, TheEndOfADayIsTheStartOfTheNext) {
    struct Case {
        int year, month, day, next_year, next_month, next_day;
    };
    const Case cases[] = {
        {2025, 1, 1, 2025, 1, 2},   {2025, 2, 28, 2025, 3, 1},  {2024, 2, 28, 2024, 2, 29},
        {2024, 2, 29, 2024, 3, 1},  {1900, 2, 28, 1900, 3, 1},  {2025, 6, 30, 2025, 7, 1},
        {2025, 12, 31, 2026, 1, 1}, {2024, 12, 31, 2025, 1, 1}, {9999, 12, 31, 10000, 1, 1},
    };
    for (const Case& c : cases) {
        const double end = decimal_year(c.year, c.month, c.day, 86400.0);
        const double next = c.next_year > 9999 ? 10000.0 : decimal_year(c.next_year, c.next_month, c.next_day);
        EXPECT_EQ(bits(end), bits(next)) << c.year << "-" << c.month << "-" << c.day;
    }
    EXPECT_EQ(decimal_year(2024, 12, 31, 86400.0), 2025.0);
}

TEST(DecimalYear, DatesThatAreNoneGiveNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        int year, month, day;
        double seconds;
    };
    const Case cases[] = {
        {2025, 0, 1, 0.0},
        {2025, 13, 1, 0.0},
        {2025, -1, 1, 0.0},
        {2025, 1, 0, 0.0},
        {2025, 1, 32, 0.0},
        {2025, 1, -5, 0.0},
        {2025, 2, 29, 0.0},  // not a leap year
        {1900, 2, 29, 0.0},  // nor is 1900
        {2024, 2, 30, 0.0},
        {2025, 4, 31, 0.0},
        {2025, 6, 31, 0.0},
        {2025, 9, 31, 0.0},
        {2025, 11, 31, 0.0},
        {0, 1, 1, 0.0},
        {-2025, 1, 1, 0.0},
        {10000, 1, 1, 0.0},
        {2025, 1, 1, -1.0},
        {2025, 1, 1, -5e-324},
        {2025, 1, 1, 86400.00000000001},
        {2025, 1, 1, 1e300},
        {2025, 1, 1, inf},
        {2025, 1, 1, -inf},
        {2025, 1, 1, nan},
        {2025, 1, 1, -nan},
        {2025, 1, 1, std::numeric_limits<double>::signaling_NaN()},
        {2025, 1, 1, std::bit_cast<double>(std::uint64_t{0xFFF0000000000001})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(std::isnan(decimal_year(c.year, c.month, c.day, c.seconds)))
            << c.year << "-" << c.month << "-" << c.day << " " << c.seconds;
}

// Upward rounding would change the last bit of 2023 + 1/365, flushing would
// change nothing here but must not be needed, and a signalling NaN with
// the invalid operation unmasked must not trap: the call gives the default
// bits and leaves the caller's modes and flags as they were.
TEST(DecimalYear, TheCallersFloatingPointStateGivesTheSameBitsAndComesBack) {
    const double nearest = decimal_year(2023, 1, 2, 0.0);
    const double fraction = decimal_year(2023, 5, 17, 12345.678);
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(std::fesetround(mode), 0);
        const double a = decimal_year(2023, 1, 2, 0.0);
        const double b = decimal_year(2023, 5, 17, 12345.678);
        const int round = std::fegetround();
        const int flags = std::fetestexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(bits(a), bits(nearest)) << mode;
        EXPECT_EQ(bits(b), bits(fraction)) << mode;
        EXPECT_EQ(round, mode);
        EXPECT_EQ(flags, 0) << "the inexact results raised flags";
    }
    // Flags the caller had stay set, and none is added or cleared.
    std::feclearexcept(FE_ALL_EXCEPT);
    // Raising overflow raises inexact beside it on some processors
    // (aarch64): the caller's flags are whatever this leaves.
    std::feraiseexcept(FE_OVERFLOW);
    const int caller = std::fetestexcept(FE_ALL_EXCEPT);
    (void)decimal_year(2023, 1, 2, std::numeric_limits<double>::signaling_NaN());
    (void)decimal_year(2023, 1, 2, 0.1);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), caller);
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
    // Unmasked, an invalid operation would end this process with SIGFPE.
    ASSERT_NE(feenableexcept(FE_INVALID | FE_INEXACT), -1);
    const double snan = decimal_year(2023, 1, 2, std::numeric_limits<double>::signaling_NaN());
    const double third = decimal_year(2023, 1, 2, 28800.0);
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(std::isnan(snan));
    EXPECT_EQ(bits(third), bits(expected(2023, 2, 365, 28800.0)));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
#endif
}

}  // namespace
}  // namespace magstation
