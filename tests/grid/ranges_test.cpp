// The exact decimal ranges and the axes made from them: counts and ends,
// coordinates that are the typed decimals (where repeated floating-point
// addition drifts), and the ranges refused.
#include "tools/grid/axis.hpp"
#include "tools/grid/decimal_range.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace magstation::grid {
namespace {

// Compares Reals by their stored single-precision pattern, so even a zero of the wrong sign counts
// as a difference.
std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

// A text that does not read is reported with EXPECT, since ASSERT cannot be used in a function
// that returns a value; the caller still gets a Real and the test goes on.
Real typed(const std::string& text) {
    Real r;
    EXPECT_EQ(read_real(text, r), ReadError::None) << text;
    return r;
}

TEST(GridRanges, CountsAndEnds) {
    struct Case {
        const char* text;
        std::uint64_t count;
        const char* first;
        const char* last;
    };
    // A count is the number of whole steps from START to STOP, plus one: -30:30:0.5 has 60 / 0.5 =
    // 120 steps and so 121 values. The ends are compared as plain text, so exponent forms and a
    // negative zero must come out normalised.
    const Case cases[] = {
        {"-90:90:1", 181, "-90", "90"},
        {"0:359:1", 360, "0", "359"},
        {"-30:30:0.5", 121, "-30", "30"},
        {"0:1:0.3", 4, "0", "0.9"},  // the step does not divide the range: STOP is not reached
        {"0.1:0.3:0.1", 3, "0.1", "0.3"},
        {"5:5:1", 1, "5", "5"},
        {"-1.5e1:1.5E+1:.5", 61, "-15", "15"},
        {"+1e-3:2e-3:1e-4", 11, "0.001", "0.002"},
        {"-0:0.75:0.25", 4, "0", "0.75"},
        {"100:1000:100", 10, "100", "1000"},
        {"1:1e9:1", 1000000000, "1", "1000000000"},  // the most values a range may have
    };
    for (const Case& c : cases) {
        DecimalRange range;
        std::string part;
        // ASSERT rather than EXPECT: count() - 1 below needs a range that was parsed and holds at
        // least one value.
        ASSERT_EQ(DecimalRange::parse(c.text, range, part), RangeError::None) << c.text;
        EXPECT_EQ(range.count(), c.count) << c.text;
        EXPECT_EQ(plain_text(range.at(0)), c.first) << c.text;
        EXPECT_EQ(plain_text(range.at(range.count() - 1)), c.last) << c.text;
    }
}

// Every longitude of a 0.1 degree row is the Real read from its decimal
// text, as a user types it; summing the step in single or double precision
// gives other Reals at many of them.
TEST(GridRanges, CoordinatesAreTheTypedDecimals) {
    DecimalRange range;
    std::string part;
    ASSERT_EQ(DecimalRange::parse("0:359.9:0.1", range, part), RangeError::None);
    ASSERT_EQ(range.count(), 3600u);
    const Axis axis(range);
    int float_sum_differs = 0;
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < range.count(); ++k) {
        // The expected text is built from integers alone, so no rounding enters it: k = 1234 gives
        // "123.4", and k = 10 gives "1.0".
        char text[32];
        std::snprintf(text, sizeof text, "%llu.%llu", static_cast<unsigned long long>(k / 10),
                      static_cast<unsigned long long>(k % 10));
        ASSERT_EQ(bits(axis.at(k)), bits(typed(text))) << text;
        // Compared before the step is added, so at k the sum holds exactly k additions of 0.1f.
        if (std::bit_cast<std::uint32_t>(sum) != bits(typed(text))) ++float_sum_differs;
        sum += 0.1f;
    }
    // Shows that the check above has teeth: if summing gave nearly the same Reals, an axis that
    // accumulated its step could pass too.
    EXPECT_GT(float_sum_differs, 1000);

    // Negative starts and exponents: -30 + k*0.5, and 1e-3 steps.
    ASSERT_EQ(DecimalRange::parse("-30:30:0.5", range, part), RangeError::None);
    EXPECT_EQ(bits(Axis(range).at(1)), bits(typed("-29.5")));
    EXPECT_EQ(bits(Axis(range).at(60)), bits(typed("0")));
    ASSERT_EQ(DecimalRange::parse("45.1e0:46:1E-3", range, part), RangeError::None);
    // START and STEP have different exponents and must be brought to one scale: 45.1 + 123 * 0.001
    // = 45.223.
    EXPECT_EQ(bits(Axis(range).at(123)), bits(typed("45.223")));
}

TEST(GridRanges, DecimalTexts) {
    struct Case {
        Decimal value;
        const char* scientific;
        const char* plain;
    };
    // A Decimal is an integer and a power of ten: {-2975, -2} is -29.75. The scientific text keeps
    // the integer as it stands, zero drops its exponent, and the plain text keeps the exponent
    // form when it is as large as 50 or -80.
    const Case cases[] = {
        {{-2975, -2}, "-2975e-2", "-29.75"},
        {{5, -3}, "5e-3", "0.005"},
        {{12, 2}, "12e2", "1200"},
        {{0, 7}, "0", "0"},
        {{7, 0}, "7", "7"},
        {{1, 50}, "1e50", "1e50"},
        {{-1, -80}, "-1e-80", "-1e-80"},
        {{450000001, -7}, "450000001e-7", "45.0000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimal_text(c.value), c.scientific);
        EXPECT_EQ(plain_text(c.value), c.plain);
    }
    // The order is by value, whatever the exponents: -9000e-2 equals -90, and 9e1 is above
    // 89.9999.
    EXPECT_EQ(compare({-90, 0}, {-9000, -2}), 0);
    EXPECT_LT(compare({-901, -1}, {-90, 0}), 0);
    EXPECT_GT(compare({9, 1}, {899999, -4}), 0);
    EXPECT_LT(compare({0, 0}, {1, -40}), 0);
}

TEST(GridRanges, RefusedRanges) {
    struct Case {
        const char* text;
        RangeError error;
        const char* part;
    };
    // The part is the piece at fault: one field for a bad number, the whole text when the fields
    // fail only together. In 0:1:1e-40 each number is short, but 1 counted in units of 1e-40 is
    // 10^40.
    const Case cases[] = {
        {"0:1", RangeError::Syntax, "0:1"},
        {"0:1:2:3", RangeError::Syntax, "0:1:2:3"},
        {"", RangeError::Syntax, ""},
        {"a:1:1", RangeError::NotANumber, "a"},
        {"0::1", RangeError::NotANumber, ""},
        {"0:1:.", RangeError::NotANumber, "."},
        {"0:1e:1", RangeError::NotANumber, "1e"},
        {"0:1:1.5+2", RangeError::NotANumber, "1.5+2"},
        {"0:1:1d0", RangeError::NotANumber, "1d0"},
        {"0: 1:1", RangeError::NotANumber, " 1"},
        {"0:1:0", RangeError::StepNotPositive, "0"},
        {"0:1:-0.5", RangeError::StepNotPositive, "-0.5"},
        {"0:1:0e5", RangeError::StepNotPositive, "0e5"},
        {"10:-10:1", RangeError::StartAfterStop, "10"},
        {"0.30001:0.3:1", RangeError::StartAfterStop, "0.30001"},
        {"0:1:1e-40", RangeError::TooManyDigits, "0:1:1e-40"},
        {"1234567890123456789012345678901234567:2e36:1", RangeError::TooManyDigits,
         "1234567890123456789012345678901234567"},
        {"0:1e9:1", RangeError::TooManyPoints, "0:1e9:1"},  // one value too many
    };
    for (const Case& c : cases) {
        DecimalRange range;
        std::string part;
        EXPECT_EQ(DecimalRange::parse(c.text, range, part), c.error) << c.text;
        EXPECT_EQ(part, c.part) << c.text;
    }
}

TEST(GridRanges, AxesThatSinglePrecisionCannotHold) {
    struct Case {
        const char* text;
        AxisError error;
        std::string where;
    };
    // Singles near 45 lie about 0.0000038 apart and near 1e8 they lie 8 apart, so a smaller step
    // gives two neighbours the same Real; the place reported is the second of them. 4e38 is above
    // the largest single, about 3.4e38.
    const Case cases[] = {
        {"-90:90:0.001", AxisError::None, ""},
        {"45:45.0001:0.0000001", AxisError::Collapsed, "45.0000001"},
        {"1e8:100000010:1", AxisError::Collapsed, "100000001"},
        {"3e38:4e38:1e38", AxisError::OutOfRange, "4" + std::string(38, '0')},
    };
    for (const Case& c : cases) {
        DecimalRange range;
        std::string part;
        // Each range is valid as exact decimals; only the conversion to Real in the axis can fail.
        ASSERT_EQ(DecimalRange::parse(c.text, range, part), RangeError::None) << c.text;
        std::string where;
        EXPECT_EQ(Axis(range).check(where), c.error) << c.text;
        EXPECT_EQ(where, c.where) << c.text;
    }
}

}  // namespace
}  // namespace magstation::grid
