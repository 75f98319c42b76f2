// The station tool with a dated model: the texts of dates and of numbers
// read as doubles, the options and their refusals, the model's values in
// its rows (those of FieldModel::compute, in nine digits or in the shortest
// text that reads back), each row's height and date, failed rows, decimal
// commas and threads.
#include "table_runs.hpp"
#include "tools/table/angle_text.hpp"
#include "tools/table/date_text.hpp"
#include "tools/table/double_text.hpp"
#include "tools/table/table.hpp"

#include "magstation/models.hpp"
#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace magstation {
namespace {

using table::DateProblem;
using testing::lines_of;
using testing::table_tool;

// Comparing bit patterns tells 0.0 from -0.0, which operator== calls equal, and allows no
// difference in the last place. The tests use it where a reader has to return one exact double.
// Two NaNs would match only with equal payloads, so NaN is handled apart by std::isnan.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The reason a model did not open is recorded by EXPECT_TRUE, since the ASSERT_ macros contain a
// bare return and do not compile in a function that returns a value.
FieldModel model_named(const char* name) {
    OpenedModel opened = field_model(name);
    EXPECT_TRUE(opened) << opened.error;
    return *opened.model;
}

// Empty fields are kept, so positions stay aligned with the columns: "a,,b" gives three fields, a
// trailing separator adds an empty last one and an empty line gives one empty field.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = line.find(separator, at);
        // For the last field end is npos, and end - at is then a huge count, which substr cuts
        // down to the rest of the line.
        fields.push_back(line.substr(at, end - at));
        if (end == std::string::npos) return fields;
        at = end + 1;
    }
}

// The model's values of a point, each as the plain layout writes it (nine
// significant digits) or as --csv does (the shortest text).
std::vector<std::string> value_texts(const FieldValues& v, bool csv) {
    std::vector<std::string> texts;
    // The order has to be that of MODEL_COLUMNS, because the tests compare these texts with a
    // row's fields by position. A value added or moved here must be added or moved there, and the
    // counts of 11, 13, 14 and 22 fields in the tests change with it.
    for (const Real r :
         {v.x_north, v.y_east, v.z_down, v.h, v.f_total, v.dec, v.dip, v.modip, v.fh, v.gm_lat, v.gm_long}) {
        char text[NUMBER_TEXT_MAX];
        // The formatters return a length, and the string is built from pointer and length, so
        // nothing here relies on a terminating zero in the buffer.
        texts.emplace_back(text, csv ? format_shortest(r, text) : format_nine_digits(r, text));
    }
    return texts;
}

// One name for each value of value_texts, in the same order. The blanks serve as the plain
// layout's separators; the test of the CSV rows replaces them with commas.
constexpr std::string_view MODEL_COLUMNS = "x_north y_east z_down h f_total dec dip modip fh gm_lat gm_long";

// Each text is read with the decimal point in force. Accepted texts are held to an exact double,
// refused ones to their exact message and to leaving the output alone.
TEST(TableModel, DateTexts) {
    struct Case {
        const char* text;
        double year;          // NaN for a refused text
        const char* message;  // of a refused one
    };
    const double no = std::numeric_limits<double>::quiet_NaN();
    // The halves can be checked by hand. In 2024, a leap year, 183 days precede 2 July, and
    // 183/366 is 0.5. In 2025 182 days precede it, so noon is needed: 182.5/365 is 0.5. The
    // seconds given to decimal_year are those since midnight, as 05:06:07 is 5*3600 + 6*60 + 7 =
    // 18367.
    const Case cases[] = {
        {"2026-01-01", 2026.0, ""},
        {"2024-07-02", 2024.5, ""},
        {"2025-07-02T12:00Z", 2025.5, ""},
        {"2025-07-02t12:00z", 2025.5, ""},
        {"2025-07-02T12:00:00Z", 2025.5, ""},
        {"2025-07-02T11:59:60Z", no, "second 60 is outside 00 ... 59"},
        {"2024-12-31T23:59:59.5Z", decimal_year(2024, 12, 31, 86399.5), ""},
        {"2023-03-04T05:06:07.123456789Z", decimal_year(2023, 3, 4, 18367.123456789), ""},
        {"2000-02-29", decimal_year(2000, 2, 29), ""},
        {"2026.5", 2026.5, ""},
        {"2026", 2026.0, ""},
        {"2.0265D3", 2026.5, ""},
        {"-5", -5.0, ""},
        {"", no, "empty date"},
        {"2025-13-01", no, "month 13 is outside 01 ... 12"},
        {"2025-00-10", no, "month 00 is outside 01 ... 12"},
        {"2025-02-29", no, "day 29 is outside 01 ... 28 of 2025-02"},
        {"1900-02-29", no, "day 29 is outside 01 ... 28 of 1900-02"},
        {"2024-02-30", no, "day 30 is outside 01 ... 29 of 2024-02"},
        {"2025-04-31", no, "day 31 is outside 01 ... 30 of 2025-04"},
        {"2025-01-00", no, "day 00 is outside 01 ... 31 of 2025-01"},
        {"0000-01-01", no, "year 0000 is outside 0001 ... 9999"},
        {"2025-01-01T24:00Z", no, "hour 24 is outside 00 ... 23"},
        {"2025-01-01T12:60Z", no, "minute 60 is outside 00 ... 59"},
        {"2025-01-01T12:00", no, "a time without Z: times are UTC, hh:mmZ"},
        {"2025-01-01T12:00:00", no, "a time without Z: times are UTC, hh:mmZ"},
        {"2025-01-01T12:00+01:00", no, "a time zone other than Z: times are UTC"},
        {"2025-01-01T12:00Zx", no, "something after the Z"},
        {"2025-01-01T12Z", no, "a time is hh:mm or hh:mm:ss, and Z"},
        {"2025-01-01T1:00Z", no, "a time is hh:mm or hh:mm:ss, and Z"},
        {"2025-01-01T12:00:5Z", no, "a time is hh:mm or hh:mm:ss, and Z"},
        {"2025-01-01T12:00:00.Z", no, "no digits after the seconds' point"},
        {"2025-01-01T12:00:00.1234567890Z", no, "more than 9 digits of a second"},
        {"2025-01-01Z", no, "something after the date"},
        {"2025-01-01 12:00Z", no, "something after the date"},
        {"2025-01-01x", no, "something after the date"},
        {"2025-1-01", no, "not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
        {"2025-01-1", no, "not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
        {"2025/01/01", no, "not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
        {"2026.5x", no, "not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
        {"today", no, "not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
        {"2026,5", no, "not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
    };
    for (const Case& c : cases) {
        // A value that no case expects. After a refusal it must still be there, which shows that
        // read_date writes the year only when it succeeds.
        double year = -1.0;
        std::string message;
        const DateProblem problem = table::read_date(c.text, false, year, message);
        if (!std::isnan(c.year)) {
            EXPECT_EQ(problem, DateProblem::None) << c.text << ": " << message;
            EXPECT_EQ(bits(year), bits(c.year)) << c.text << ": " << year;
        } else {
            // Which kind of problem is reported is left open here; the message is what tells the
            // refusals apart.
            EXPECT_NE(problem, DateProblem::None) << c.text;
            EXPECT_EQ(message, c.message) << c.text;
            EXPECT_EQ(year, -1.0) << c.text;
        }
    }
    // A decimal comma where the numbers have one.
    double year = 0.0;
    std::string message;
    // The third argument switches the decimal comma on. The same text is among the refused ones
    // above, where it is false.
    EXPECT_EQ(table::read_date("2026,5", true, year, message), DateProblem::None);
    EXPECT_EQ(year, 2026.5);
    // The comma setting concerns decimal years; a calendar date reads the same with it.
    EXPECT_EQ(table::read_date("2026-07-02", true, year, message), DateProblem::None);
    EXPECT_EQ(year, decimal_year(2026, 7, 2));
}

// Numbers for the model are the double nearest their decimal, in the
// dialogue's forms; degrees, minutes and seconds the double nearest their
// exact value, the hemisphere's limits applied to it.
TEST(TableModel, NumbersAreReadAsDoubles) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        // A power of ten applied to the number as it is read: "1682" with -3 has to give the very
        // double of the literal 1.682. The expected value is compared by its bits, so a scaling
        // that rounds a second time could show up here.
        int power;
        double value;
    };
    // The signs of zero differ on purpose: "-0" gives a positive zero, while "-1e-400", a number
    // too small for a double, keeps its minus. Overflow is no error either, as "1e400" reads as
    // infinity. An exponent may follow E, D or just its sign, so "1.5+2" is 150. In the 21-digit
    // integer the digits after the 18th count as zeros, hence the 678000 at its end.
    const Case cases[] = {
        {"40.1", 0, 40.1},
        {"-12.05", 0, -12.05},
        {".5", 0, 0.5},
        {"1.5E2", 0, 150.0},
        {"1.5D2", 0, 150.0},
        {"1.5d-2", 0, 0.015},
        {"1.5+2", 0, 150.0},
        {"1.5-2", 0, 0.015},
        {"+7", 0, 7.0},
        {"-0", 0, 0.0},
        {"0.000", 0, 0.0},
        {"1682", -3, 1.682},
        {"0.3", 0, 0.3},
        {"1e-400", 0, 0.0},
        {"-1e-400", 0, -0.0},
        {"1e400", 0, inf},
        {"-1E39", 0, -1e39},
        {"3.4028235E38", 0, 3.4028235e38},
        // The first 18 significant digits count.
        {"40.12345678901234567890", 0, 40.1234567890123456},
        {"123456789012345678901", 0, 123456789012345678000.0},
    };
    for (const Case& c : cases) {
        // Not the value of any case, so a reader that reports success without storing a result is
        // caught.
        double value = -99.0;
        EXPECT_EQ(table::read_double(c.text, c.power, value), ReadError::None) << c.text;
        EXPECT_EQ(bits(value), bits(c.value)) << c.text << ": " << value;
    }
    // The forms are read_real's: its errors, and its zeros ("." and "E5" are 0).
    for (const char* text : {"", "..", ".", "E5", "abc", "1e", "1.5+", "40N", "1,5", "4 0", "0x10"}) {
        double value = -99.0;
        Real single;
        // The expected error is not written down but taken from read_real for the same text, so
        // the two readers cannot drift apart in what they accept. On an error the -99 has to
        // survive; an accepted text of this list has to give a positive zero.
        const ReadError error = read_real(text, single);
        EXPECT_EQ(table::read_double(text, 0, value), error) << text;
        EXPECT_EQ(bits(value), bits(error == ReadError::None ? 0.0 : -99.0)) << text;
    }

    struct AngleCase {
        const char* text;
        double degrees;  // NaN for refused
        // Unsaid stands where the text has no hemisphere letter, so that the caller has to go by
        // the field's position. A letter fixes the axis, and S and W make the degrees negative.
        table::Axis axis;
    };
    const double no = std::numeric_limits<double>::quiet_NaN();
    // The references for degrees, minutes and seconds are long decimals read by strtod, because a
    // sum such as 40 + 30/60.0 + 15/3600.0 is rounded at several steps and may miss the nearest
    // double by a bit. "-0:00" and "0S" must give a positive zero, which the comparison of bits
    // checks.
    const AngleCase angles[] = {
        {"40.1", 40.1, table::Axis::Unsaid},
        {"40.1N", 40.1, table::Axis::Latitude},
        {"S 33.9", -33.9, table::Axis::Latitude},
        {"105.25W", -105.25, table::Axis::Longitude},
        // 40 + 30/60 + 15/3600 = 40.50416..., its nearest double.
        {"40d30'15\"N", std::strtod("40.50416666666666666666666666666666667", nullptr), table::Axis::Latitude},
        {"40:30:15", std::strtod("40.50416666666666666666666666666666667", nullptr), table::Axis::Unsaid},
        {"12°20'", std::strtod("12.33333333333333333333333333333333333", nullptr), table::Axis::Unsaid},
        {"-0:00", 0.0, table::Axis::Unsaid},
        {"0S", 0.0, table::Axis::Latitude},
        {"90N", 90.0, table::Axis::Latitude},
        {"180W", -180.0, table::Axis::Longitude},
        // Beyond 90 as a double, though its Real is 90.
        {"90.0000000001N", no, table::Axis::Unsaid},
        {"40d60'", no, table::Axis::Unsaid},
    };
    for (const AngleCase& c : angles) {
        table::DoubleAngle angle;
        std::string message;
        const table::AngleProblem problem = table::read_angle(c.text, false, angle, message);
        // For a refused angle neither the message nor the kind of problem is compared, and the
        // remaining checks do not apply.
        if (std::isnan(c.degrees)) {
            EXPECT_NE(problem, table::AngleProblem::None) << c.text;
            continue;
        }
        EXPECT_EQ(problem, table::AngleProblem::None) << c.text << ": " << message;
        EXPECT_EQ(bits(angle.degrees), bits(c.degrees)) << c.text << ": " << angle.degrees;
        EXPECT_EQ(angle.axis, c.axis) << c.text;
    }
    table::Angle single;
    std::string message;
    // The text refused above as a double is accepted by the overload for Angle: the excess of
    // 1e-10 is far below the spacing of floats near 90, about 7.6e-6, so the value rounds to 90
    // exactly and passes the limit.
    EXPECT_EQ(table::read_angle("90.0000000001N", false, single, message), table::AngleProblem::None);
    table::DoubleAngle comma;
    EXPECT_EQ(table::read_angle("40,5N", true, comma, message), table::AngleProblem::None);
    EXPECT_EQ(comma.degrees, 40.5);

    char text[table::DOUBLE_TEXT_MAX];
    // The list mixes short decimals, a value without a finite decimal (1/3), one that is shortest
    // with an exponent (1e21) and an infinity.
    for (const double v : {40.1, -105.25, 0.0, 1e21, 1.0 / 3.0, -inf}) {
        const std::string shown(text, table::format_shortest_double(v, text));
        char expected[64];
        EXPECT_EQ(shown, std::string(expected, std::to_chars(expected, expected + sizeof expected, v).ptr));
    }
    // The sign of a NaN is dropped, so that its text does not depend on how the NaN came about.
    EXPECT_EQ(std::string(text, table::format_shortest_double(-no, text)), "nan");
}

// The shortest text of a double, found with printf where std::to_chars
// has no doubles, is std::to_chars' text: the same bytes in every build.
TEST(TableModel, ShortestDoubleTextsAreTheSameWithoutToChars) {
    // Picked for the choices a shortest text has to make. std::to_chars takes the shorter of the
    // fixed and the exponent form, and the fixed one on a tie: 1e-4 is "1e-04" (five characters
    // against six), 1.2e-4 is "0.00012" (seven each), 100 stays "100". 9007199254740993 is 2^53 +
    // 1, which no double holds; the literal is already 9007199254740992. The smallest subnormal
    // and the largest finite double mark the ends of the range.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  0.3,
                                  40.1,
                                  -105.25,
                                  100.0,
                                  250.0,
                                  360.0,
                                  1e-4,
                                  1.2e-4,
                                  1e-5,
                                  1e16,
                                  1.2345e16,
                                  1e17,
                                  1.5e17,
                                  1e21,
                                  1e22,
                                  1e23,
                                  5e-324,
                                  2.5e-7,
                                  123456.0,
                                  9007199254740993.0,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  123456789012345680000.0,
                                  std::ldexp(1.0, 60),
                                  1e-300,
                                  2026.4945205479452};
    // A fixed seed, so that a failure comes back on the next run of the same build.
    std::mt19937_64 random(1682);
    std::uniform_real_distribution<double> coordinate(-180.0, 360.0);
    for (int i = 0; i < 20000; ++i) {
        // Three kinds of value in each round: raw bit patterns, which spread over the exponents
        // and include subnormals and NaNs; coordinates with as many digits as a double needs; and
        // coordinates rounded to four decimals, whose shortest texts are short.
        values.push_back(std::bit_cast<double>(random()));
        values.push_back(coordinate(random));
        values.push_back(std::round(coordinate(random) * 1e4) / 1e4);
    }
    long wrong = 0;
    for (const double v : values) {
        // Random patterns can be NaN, whose text may carry a sign in std::to_chars but not here.
        // NaN has its own checks after the loop.
        if (std::isnan(v)) continue;
        char ours[table::DOUBLE_TEXT_MAX], theirs[64];
        const std::string a(ours, table::shortest_double_by_printf(v, ours));
        const std::string b(theirs, std::to_chars(theirs, theirs + sizeof theirs, v).ptr);
        // The count rises only on a mismatch, because && stops before it otherwise. The first ten
        // are shown, the rest are merely counted, and the total is checked after the loop, so a
        // broken formatter does not flood the log with thousands of lines.
        if (a != b && ++wrong <= 10) ADD_FAILURE() << a << " is not " << b;
        // The public function is held to the same text, whichever way it was built. The buffer can
        // be used again because the first text has been copied into a string.
        const std::string c(ours, table::format_shortest_double(v, ours));
        EXPECT_EQ(c, b);
    }
    EXPECT_EQ(wrong, 0);
    char text[table::DOUBLE_TEXT_MAX];
    EXPECT_EQ(std::string(text, table::shortest_double_by_printf(std::nan(""), text)), "nan");
    EXPECT_EQ(std::string(text, table::format_shortest_double(-std::nan(""), text)), "nan");
}

TEST(TableModel, OptionsAndTheirRefusals) {
    // Builds an argv with the program's name in front, as main would get it. The pointers refer to
    // the strings in words, which live until parse_arguments has returned.
    const auto parse = [](const std::vector<std::string>& words) {
        std::vector<const char*> argv = {"magstation-table"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        return table::parse_arguments(static_cast<int>(argv.size()), argv.data());
    };
    struct Good {
        std::vector<std::string> words;
        const char* model;
        double year;  // NaN: a date field
        double height_km;
        // The columns of latitude, longitude, height and date, counted from 1; 0 means that the
        // input has no such column. Without --fields they are {1, 2, 0, 0}.
        int fields[4];
    };
    const double field = std::numeric_limits<double>::quiet_NaN();
    // Both ends of a model's dates belong to it, as 1900 and 2030 are accepted for igrf14. The
    // height is 300 km unless --altitude says otherwise, and a unit is converted: "1682 m" is
    // 1.682 km. An empty place in --fields leaves its column 0, so "1,2,,3" has the date in column
    // 3 and no height.
    const Good goods[] = {
        {{"--model", "igrf14", "--date", "2026-01-01"}, "igrf14", 2026.0, 300.0, {1, 2, 0, 0}},
        {{"--date", "2026.5", "--model=wmm2025"}, "wmm2025", 2026.5, 300.0, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "1900"}, "igrf14", 1900.0, 300.0, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "2030"}, "igrf14", 2030.0, 300.0, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "2026", "--altitude", "0"}, "igrf14", 2026.0, 0.0, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "2026", "--altitude", "0.3"}, "igrf14", 2026.0, 0.3, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "2026", "--altitude", "1682 m"}, "igrf14", 2026.0, 1.682, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "2026", "--altitude", "-1000"}, "igrf14", 2026.0, -1000.0, {1, 2, 0, 0}},
        {{"--model", "igrf14", "--date", "2026", "--fields", "3,2,1"}, "igrf14", 2026.0, 300.0, {3, 2, 1, 0}},
        {{"--model", "igrf14", "--fields", "1,2,3,4"}, "igrf14", field, 300.0, {1, 2, 3, 4}},
        {{"--model", "igrf14", "--fields", "4,1,,2"}, "igrf14", field, 300.0, {4, 1, 0, 2}},
        {{"--model", "igrf14", "--altitude", "10", "--fields", "1,2,,3"}, "igrf14", field, 10.0, {1, 2, 0, 3}},
    };
    for (const Good& g : goods) {
        const table::Arguments a = parse(g.words);
        // Fatal, as are the checks of the model below: its name is read through the optional,
        // which has to hold a value by then.
        ASSERT_EQ(a.command, table::Command::Run) << g.words[1] << " " << g.words[3] << ": " << a.error;
        ASSERT_TRUE(a.options.model.has_value());
        EXPECT_EQ(a.options.model->name(), g.model);
        // A date field leaves options.year NaN, which shows that no single date holds for the run.
        // NaN equals nothing, itself included, so it needs its own test.
        if (std::isnan(g.year))
            EXPECT_TRUE(std::isnan(a.options.year));
        else
            EXPECT_EQ(bits(a.options.year), bits(g.year)) << g.words[3];
        // Compared by bits, so that a height of 0.3 has to be the double 0.3 and not a float
        // widened to double, which differs from it.
        EXPECT_EQ(bits(a.options.height_km), bits(g.height_km)) << g.words[3];
        const int fields[] = {a.options.latitude_field, a.options.longitude_field, a.options.altitude_field,
                              a.options.date_field};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i], g.fields[i]) << g.words[3] << " field " << i;
    }
    // Names of the header.
    const table::Arguments named = parse({"--model", "igrf14", "--fields", "Lat,lon,,Date"});
    ASSERT_EQ(named.command, table::Command::Run) << named.error;
    EXPECT_EQ(named.options.field_names[0], "Lat");
    EXPECT_EQ(named.options.field_names[2], "");
    EXPECT_EQ(named.options.field_names[table::DATE], "Date");

    // The list of accepted forms as the refusals quote it. A text that has none of these forms
    // gets "--date needs ..."; one that has a form but a wrong part, such as month 13, gets
    // read_date's message after a colon instead.
    const std::string forms = "YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year";
    struct Refused {
        std::vector<std::string> words;
        std::string error;
    };
    // Where a model cannot be opened, the expected text is built from field_model's own error, so
    // its wording can change without touching this test. The dates outside a model are close to
    // its ends: 2030.001, the last day of 1899 for igrf14 and the last minute of 2024 for wmm2025.
    // Names that differ only in case, as in "lat,lon,,LAT", count as the same column.
    const Refused refused[] = {
        {{"--date", "2026"}, "--date needs --model"},
        {{"--fields", "1,2,3,4"}, "a date field in --fields needs --model"},
        {{"--fields", "1,2,,4"}, "a date field in --fields needs --model"},
        {{"--model", "igrf14"}, "--model needs --date, or a date field in --fields"},
        {{"--model", "igrf14", "--fields", "1,2,3"}, "--model needs --date, or a date field in --fields"},
        {{"--model", "no-such-model", "--date", "2026"}, "--model: " + field_model("no-such-model").error},
        {{"--model", "/nonexistent/model.shc", "--date", "2026"},
         "--model: " + field_model("/nonexistent/model.shc").error},
        {{"--model"}, "option '--model' needs a value"},
        {{"--model", "igrf14", "--date"}, "option '--date' needs a value"},
        {{"--model", "igrf14", "--date", "2030.001"},
         "--date '2030.001' is outside the dates of igrf14, 1900 ... 2030"},
        {{"--model", "igrf14", "--date", "1899-12-31"},
         "--date '1899-12-31' is outside the dates of igrf14, 1900 ... 2030"},
        {{"--model", "wmm2025", "--date", "2024-12-31T23:59Z"},
         "--date '2024-12-31T23:59Z' is outside the dates of wmm2025, 2025 ... 2030"},
        {{"--model", "igrf14", "--date", "2025-13-01"}, "--date '2025-13-01': month 13 is outside 01 ... 12"},
        {{"--model", "igrf14", "--date", "2025-02-29"}, "--date '2025-02-29': day 29 is outside 01 ... 28 of 2025-02"},
        {{"--model", "igrf14", "--date", "2025-01-01T24:00Z"},
         "--date '2025-01-01T24:00Z': hour 24 is outside 00 ... 23"},
        {{"--model", "igrf14", "--date", "2025-01-01T12:00"},
         "--date '2025-01-01T12:00': a time without Z: times are UTC, hh:mmZ"},
        {{"--model", "igrf14", "--date", "2025-01-01T12:00Z junk"},
         "--date '2025-01-01T12:00Z junk': something after the Z"},
        {{"--model", "igrf14", "--date", ""}, "--date needs " + forms + ", not ''"},
        {{"--model", "igrf14", "--date", "2026.5.1"}, "--date needs " + forms + ", not '2026.5.1'"},
        {{"--model", "igrf14", "--date", "2026", "--inverse"}, "--model does not enter --inverse"},
        {{"--model", "igrf14", "--date", "2026", "--all"},
         "--all has no columns to add with --model: its columns are all shown"},
        {{"--model", "igrf14", "--date", "2026", "--screen"}, "--screen has no columns to show with --model"},
        {{"--model", "igrf14", "--date", "2026", "--fields", "1,2,,3"},
         "--date and a date field in --fields exclude each other"},
        {{"--model", "igrf14", "--fields", "1,2,3,4", "--altitude", "5"},
         "--altitude and an altitude field in --fields exclude each other"},
        {{"--model", "igrf14", "--date", "2026", "--altitude", "1000001"},
         "--altitude '1000001' is outside -1000 ... 1000000 km"},
        // The Real of 1000000.01 is 1e6, its double is beyond.
        {{"--model", "igrf14", "--date", "2026", "--altitude", "1000000.01"},
         "--altitude '1000000.01' is outside -1000 ... 1000000 km"},
        {{"--model", "igrf14", "--date", "2026", "--altitude", "-1000.0001"},
         "--altitude '-1000.0001' is outside -1000 ... 1000000 km"},
        {{"--model", "igrf14", "--fields", "1,2,,2"},
         "--fields with a date needs four different columns LAT,LON,HEIGHT,DATE (HEIGHT may be left empty: "
         "LAT,LON,,DATE), each a number from 1 to 1000 or a name of the CSV header, not '1,2,,2'"},
        {{"--model", "igrf14", "--fields", "1,2,3,"},
         "--fields with a date needs four different columns LAT,LON,HEIGHT,DATE (HEIGHT may be left empty: "
         "LAT,LON,,DATE), each a number from 1 to 1000 or a name of the CSV header, not '1,2,3,'"},
        {{"--model", "igrf14", "--fields", ",2,3,4"},
         "--fields with a date needs four different columns LAT,LON,HEIGHT,DATE (HEIGHT may be left empty: "
         "LAT,LON,,DATE), each a number from 1 to 1000 or a name of the CSV header, not ',2,3,4'"},
        {{"--model", "igrf14", "--fields", "lat,lon,,LAT"},
         "--fields with a date needs four different columns LAT,LON,HEIGHT,DATE (HEIGHT may be left empty: "
         "LAT,LON,,DATE), each a number from 1 to 1000 or a name of the CSV header, not 'lat,lon,,LAT'"},
        // Two or three fields, or five, refused as ever.
        {{"--model", "igrf14", "--date", "2026", "--fields", "1,,3"},
         "--fields needs two or three different columns LAT,LON[,ALT], each a number from 1 to 1000 or a name of "
         "the CSV header, not '1,,3'"},
        {{"--model", "igrf14", "--fields", "1,2,3,4,5"},
         "--fields needs two or three different columns LAT,LON[,ALT], each a number from 1 to 1000 or a name of "
         "the CSV header, not '1,2,3,4,5'"},
    };
    for (const Refused& r : refused) {
        const table::Arguments a = parse(r.words);
        EXPECT_EQ(a.command, table::Command::UsageError) << r.error;
        // The whole text is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(a.error, r.error);
    }
}

// One run's rows are FieldModel::compute's values for the doubles of the
// coordinates as written, in nine digits without --csv and in the shortest
// text with it; lat and lon in the shortest text of their doubles.
TEST(TableModel, RowsHoldTheModelsValues) {
    const FieldModel igrf = model_named("igrf14");
    struct Station {
        const char* text;
        double lat, lon;
    };
    // The doubles beside each text are what compute is given, so reading is checked together with
    // the model. A blank or a comma may separate the fields, and hemisphere letters override their
    // order: "105.25W 40.5N" has the longitude first, yet its latitude is 40.5. The poles and the
    // longitudes -180 and 360 are limits that are still accepted.
    const Station stations[] = {
        {"40.1 250.3", 40.1, 250.3},
        {"-12.05,284.67", -12.05, 284.67},
        {"0 0", 0.0, 0.0},
        {"90 0", 90.0, 0.0},
        {"-90 17.5", -90.0, 17.5},
        {"105.25W 40.5N", 40.5, -105.25},
        {"40d30'15\"S 10:15E", -std::strtod("40.50416666666666666666666666666666667", nullptr), 10.25},
        {"67.84 -180", 67.84, -180.0},
        {"-33.3 360", -33.3, 360.0},
        {"1.5D1 3.3E2", 15.0, 330.0},
    };
    // The same instant and height as the options below, reached another way: decimal_year for the
    // date, and 0.25 km for "250m".
    const double year = decimal_year(2026, 7, 1), height = 0.25;
    std::string input;
    for (const Station& s : stations) input += std::string(s.text) + "\n";
    for (const bool csv : {false, true}) {
        std::vector<std::string> arguments = {"--model", "igrf14", "--date", "2026-07-01", "--altitude", "250m"};
        if (csv) arguments.push_back("--csv");
        const auto r = table_tool(arguments, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto rows = lines_of(r.out);
        // One row for each station and the header. The check is fatal because the loop indexes the
        // rows by station.
        ASSERT_EQ(rows.size(), std::size(stations) + 1) << r.out;
        const char separator = csv ? ',' : ' ';
        std::string header = "lat lon " + std::string(MODEL_COLUMNS);
        if (csv) std::replace(header.begin(), header.end(), ' ', ',');
        // The plain header is marked as a comment with "# "; the CSV header is not, and has commas
        // between its names.
        EXPECT_EQ(rows[0], (csv ? "" : "# ") + header);
        for (std::size_t i = 0; i < std::size(stations); ++i) {
            const Station& s = stations[i];
            // The expected values come from the library directly, without the tool's reading,
            // batching or printing.
            const Result<FieldValues> v = igrf.compute(s.lat, s.lon, height, year);
            ASSERT_TRUE(v) << s.text;
            char lat[64], lon[64];
            // Latitude and longitude are in their shortest text in both layouts and in the order
            // lat, lon, whatever the input's order and notation: "105.25W 40.5N" becomes "40.5
            // -105.25".
            std::vector<std::string> want = {std::string(lat, std::to_chars(lat, lat + sizeof lat, s.lat).ptr),
                                             std::string(lon, std::to_chars(lon, lon + sizeof lon, s.lon).ptr)};
            for (const std::string& t : value_texts(*v, csv)) want.push_back(t);
            EXPECT_EQ(split(rows[i + 1], separator), want) << s.text;
        }
    }
}

// WMM2025's published test values, read as a station list by their header's
// names, its decimal years and heights in each row: each row holds the
// values of FieldModel::compute for the doubles of the file's texts, and
// they come within the published values' precision (six decimals of nT, two
// of a degree) and half a float's ulp.
TEST(TableModel, TheWmmTestValuesAsAStationList) {
    const FieldModel wmm = model_named("wmm2025");
    const std::string path = MAGSTATION_DATA_DIR "/WMM2025-test-values.csv";
    // The names are given in the order latitude, longitude, height, date, while the file has the
    // date first and the height second. A mix-up of the two orders would give wrong values in the
    // rows.
    const auto r =
        table_tool({"--csv", "--model", "wmm2025", "--fields", "lat,lon,height_km,decimal_year", "--input-file", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = lines_of(r.out);
    // The header and 100 test points.
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0],
              "decimal_year,height_km,lat,lon,x_nT,y_nT,z_nT,h_nT,f_nT,incl_deg,decl_deg,x_north,y_east,z_down,h,"
              "f_total,dec,dip,modip,fh,gm_lat,gm_long");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = split(rows[i], ',');
        // Eleven columns of the file, kept in front, and the eleven of the model after them.
        ASSERT_EQ(f.size(), 22u) << rows[i];
        const auto number = [&](std::size_t k) { return std::strtod(f[k].c_str(), nullptr); };
        // The indices follow the file's columns: latitude 2, longitude 3, height 1, date 0, each
        // read again from the row as a double.
        const Result<FieldValues> v = wmm.compute(number(2), number(3), number(1), number(0));
        ASSERT_TRUE(v) << rows[i];
        const std::vector<std::string> texts = value_texts(*v, true);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 11, f.end()), texts) << rows[i];
        // x y z h f against the published nT, dip and dec against the degrees.
        const std::pair<std::size_t, std::size_t> pairs[] = {{4, 11}, {5, 12}, {6, 13}, {7, 14},
                                                             {8, 15}, {9, 17}, {10, 16}};
        for (const auto& [published, ours] : pairs) {
            const double value = number(ours);
            const float magnitude = static_cast<float>(std::fabs(value));
            // Half the distance to the next float above, which is the rounding error a float of
            // this size may carry. For 50000 nT the floats are 2^-8 = 0.0039 apart, so about 0.002
            // is added to the tolerance of 0.002. For small values the term all but vanishes.
            const double half_ulp = (static_cast<double>(std::nextafter(magnitude, INFINITY)) - magnitude) / 2;
            const double precision = published >= 9 ? 0.006 : 2e-3;
            EXPECT_NEAR(value, number(published), precision + half_ulp) << f[ours] << " in " << rows[i];
        }
    }
}

// With --csv every value is the shortest text that reads back as its
// float: std::to_chars' text, which strtof reads as the same bits.
TEST(TableModel, CsvValuesAreTheShortestTextsThatReadBack) {
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> lat(-90.0, 90.0), lon(-180.0, 360.0);
    std::string input = "lat,lon,height\n";
    for (int i = 0; i < 500; ++i) {
        char line[96];
        // Seventeen significant digits are enough to give back the same double. The heights run
        // from -500 to 1499 km, inside the limits of -1000 ... 1000000, so each of the 500 rows
        // should be computed.
        std::snprintf(line, sizeof line, "%.17g,%.17g,%d\n", lat(random), lon(random), i * 37 % 2000 - 500);
        input += line;
    }
    const auto r =
        table_tool({"--csv", "--model", "wmm2025", "--date", "2027-03-04T05:06Z", "--fields", "lat,lon,height"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 501u);
    EXPECT_EQ(rows[0], "lat,lon,height,x_north,y_east,z_down,h,f_total,dec,dip,modip,fh,gm_lat,gm_long");
    long wrong = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto fields = split(rows[i], ',');
        // Three input columns and eleven values; the loop below starts at 3 because the inputs are
        // copied as written and need not be shortest texts.
        ASSERT_EQ(fields.size(), 14u) << rows[i];
        for (std::size_t k = 3; k < fields.size(); ++k) {
            // A text is its own shortest form if reading it and writing the float again gives the
            // same characters: a digit too many, or another form of the exponent, would change it.
            // That the floats are the right ones is for RowsHoldTheModelsValues to check.
            const float value = std::strtof(fields[k].c_str(), nullptr);
            char shortest[64];
            const std::string text(shortest, std::to_chars(shortest, shortest + sizeof shortest, value).ptr);
            // Only the first five mismatches are shown; the total is checked at the end.
            if (text != fields[k] && ++wrong <= 5) ADD_FAILURE() << fields[k] << " is not " << text;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A height and a date field give each row its own, as --altitude and
// --date give every row theirs; a bad height or date, or one the model
// refuses, is a failed row of its own.
TEST(TableModel, HeightAndDateOfEachRow) {
    struct Case {
        const char* height;
        const char* date;
        std::vector<std::string> same_as;  // the options whose results it gives; empty for a failed row
        std::string message;               // after "magstation-table: line 2: "
    };
    // The good rows include both limits of the height and both ends of igrf14's dates. The bad
    // ones fail at different stages: in reading ("high", "nan", an empty field, 30 February), at
    // the tool's limit on the height, and in the model itself, whose E0004 names its range. The
    // rejected height is shown as a number, so 2000000 appears as 2e+06.
    const Case cases[] = {
        {"0", "2026-01-01", {"--altitude", "0", "--date", "2026-01-01"}, ""},
        {"450.5", "2026.25", {"--altitude", "450.5", "--date", "2026.25"}, ""},
        {"-1000", "1900", {"--altitude", "-1000", "--date", "1900"}, ""},
        {"1000000", "2030-01-01", {"--altitude", "1000000", "--date", "2030"}, ""},
        {"0", "2025-06-30T18:30:15Z", {"--altitude", "0", "--date", "2025-06-30T18:30:15Z"}, ""},
        {"2000000", "2026-01-01", {}, "\"B,40,250,2000000,2026-01-01\": height 2e+06 is outside -1000 ... 1000000 km"},
        {"1e7", "2026", {}, "\"B,40,250,1e7,2026\": height 1e+07 is outside -1000 ... 1000000 km"},
        {"high", "2026", {}, "\"B,40,250,high,2026\": height_km \"high\": F6103 invalid number"},
        {"nan", "2026", {}, "\"B,40,250,nan,2026\": height_km: nan input"},
        {"0", "2031-01-01", {}, "\"B,40,250,0,2031-01-01\": E0004 date outside the model (igrf14: 1900 ... 2030)"},
        {"0", "1899.5", {}, "\"B,40,250,0,1899.5\": E0004 date outside the model (igrf14: 1900 ... 2030)"},
        {"0",
         "2025-02-30",
         {},
         "\"B,40,250,0,2025-02-30\": date \"2025-02-30\": day 30 is outside 01 ... 28 of 2025-02"},
        {"0",
         "2025-06-30T12:00",
         {},
         "\"B,40,250,0,2025-06-30T12:00\": date \"2025-06-30T12:00\": a time without Z: times are UTC, hh:mmZ"},
        {"0",
         "soon",
         {},
         "\"B,40,250,0,soon\": date \"soon\": not a date (YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss]Z or a decimal year)"},
        {"0", "nan", {}, "\"B,40,250,0,nan\": date: nan input"},
        {"0", "", {}, "\"B,40,250,0,\": date: empty value"},
        {"", "2026", {}, "\"B,40,250,,2026\": height_km: empty value"},
    };
    for (const Case& c : cases) {
        const std::string input = std::string("code,lat,lon,alt,when\nB,40,250,") + c.height + "," + c.date + "\n";
        // The same columns by number and by name; "ALT" has to find the header's "alt".
        for (const char* fields : {"2,3,4,5", "lat,lon,ALT,when"}) {
            const auto r = table_tool({"--csv", "--model", "igrf14", "--fields", fields}, input);
            const auto rows = lines_of(r.out);
            ASSERT_EQ(rows.size(), 2u) << r.out << r.err;
            EXPECT_EQ(rows[0], "code,lat,lon,alt,when,x_north,y_east,z_down,h,f_total,dec,dip,modip,fh,gm_lat,gm_long");
            // The input's fields are copied as written, a bad height or date included, so a failed
            // row can still be recognised in the output.
            const std::string kept = "B,40,250," + std::string(c.height) + "," + c.date + ",";
            if (!c.same_as.empty()) {
                std::vector<std::string> arguments = {"--csv", "--model", "igrf14"};
                arguments.insert(arguments.end(), c.same_as.begin(), c.same_as.end());
                const auto fixed = table_tool(arguments, "40,250\n");
                ASSERT_EQ(fixed.status, 0) << fixed.err;
                EXPECT_EQ(r.status, 0) << c.date << r.err;
                // The reference run has the point as its sole input, and its row starts with
                // "40,250,", which is 7 characters. Without them it holds just the model's values.
                EXPECT_EQ(rows[1], kept + lines_of(fixed.out)[1].substr(7)) << c.height << " " << c.date;
            } else {
                EXPECT_EQ(r.status, 1) << c.height << " " << c.date;
                EXPECT_EQ(rows[1], kept + "nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan");
                EXPECT_EQ(r.err, "magstation-table: line 2: " + c.message + "\n");
            }
        }
    }
    // Dates without heights: LAT,LON,,DATE; the tool's header names the
    // fields, and rows of different dates in one batch each get their own.
    const auto dated = table_tool({"--model", "igrf14", "--altitude", "0", "--fields", "2,3,,1"},
                                  "2026-01-01 40 250\n1950.5 40 250\n2026-01-01T00:00Z 40 250\n");
    EXPECT_EQ(dated.status, 0) << dated.err;
    const auto rows = lines_of(dated.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "# date lat lon " + std::string(MODEL_COLUMNS));
    // Drops the first kept fields of a plain row by stepping past that many blanks: three for
    // date, lat and lon, two for the reference rows, which have no date.
    const auto values = [](const std::string& row, std::size_t kept) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < kept; ++i) at = row.find(' ', at) + 1;
        return row.substr(at);
    };
    // The third row's "2026-01-01T00:00Z" is compared with a run for the decimal year 2026, since
    // both are the double 2026.0.
    const char* dates[] = {"2026-01-01", "1950.5", "2026"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto fixed = table_tool({"--model", "igrf14", "--altitude", "0", "--date", dates[i]}, "40 250\n");
        EXPECT_EQ(values(rows[1 + i], 3), values(lines_of(fixed.out)[1], 2)) << dates[i];
    }
    // If dates were ignored in both kinds of run, the comparisons above would still pass; two
    // distant dates giving different values rule that out.
    EXPECT_NE(values(rows[1], 3), values(rows[2], 3));
    // With all four fields the tool's header names the height too, in its place between lon and
    // date.
    const auto heights = table_tool({"--model", "igrf14", "--fields", "1,2,3,4"}, "40 250 0 2026\n");
    EXPECT_EQ(lines_of(heights.out)[0], "# lat lon height_km date " + std::string(MODEL_COLUMNS));
}

// The stations the model refuses, and those of every failure of reading,
// are failed rows with the message that names them, beside computed ones.
TEST(TableModel, RefusedStationsAreFailedRows) {
    struct Case {
        const char* line;
        const char* row;      // the inputs' columns; "" for a computed row
        const char* message;  // after "magstation-table: line N: "
    };
    // What was read stays in the row: 95 is a good number that the model refuses, so it is shown,
    // and 1e400 is shown as inf. A field that cannot be read becomes nan, as "abc" does, and also
    // "91N", whose letter makes it a latitude beyond its limit. In "40N 50N" both fields are
    // readable and only their combination is wrong. Good stations stand first and last, so
    // failures between them must not disturb their rows.
    const Case cases[] = {
        {"40 250", "", ""},
        {"95 0", "95 0", "\"95 0\": E0005 position not finite or out of range"},
        {"-90.5 0", "-90.5 0", "\"-90.5 0\": E0005 position not finite or out of range"},
        {"10 -180.5", "10 -180.5", "\"10 -180.5\": E0005 position not finite or out of range"},
        {"10 400", "10 400", "\"10 400\": E0005 position not finite or out of range"},
        {"1e400 0", "inf 0", "\"1e400 0\": E0005 position not finite or out of range"},
        {"nan 0", "nan 0", "\"nan 0\": lat: nan input"},
        {"abc 0", "nan 0", "\"abc 0\": lat \"abc\": F6103 invalid number"},
        {"91N 0", "nan 0", "\"91N 0\": lat \"91N\": beyond 90 degrees north"},
        {"40N 50N", "40 50", "\"40N 50N\": both fields are latitudes"},
        {"40", "40 nan", "\"40\": expected two numbers, found one"},
        {"-12.5 300", "", ""},
    };
    std::string input;
    for (const Case& c : cases) input += std::string(c.line) + "\n";
    const auto r = table_tool({"--model", "wmm2025", "--date", "2026-01-01", "--altitude", "0"}, input);
    EXPECT_EQ(r.status, 1);
    const auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), std::size(cases) + 1) << r.out;
    std::string err;
    const std::string nans = " nan nan nan nan nan nan nan nan nan nan nan";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (*c.row == '\0') {
            // Two coordinates and eleven values, none of them nan.
            EXPECT_EQ(split(rows[i + 1], ' ').size(), 13u) << rows[i + 1];
            EXPECT_EQ(rows[i + 1].find("nan"), std::string::npos) << rows[i + 1];
        } else {
            EXPECT_EQ(rows[i + 1], c.row + nans) << c.line;
            // The input has no header, so case i is line i + 1; the output has one, so its row is
            // also at i + 1.
            err += "magstation-table: line " + std::to_string(i + 1) + ": " + c.message + "\n";
        }
    }
    // The whole error output is compared, which also shows that the messages come in the input's
    // order and that the computed rows cause none.
    EXPECT_EQ(r.err, err);
}

// A semicolon CSV reads decimal commas in its coordinates, heights and
// decimal years and writes its numbers with them.
TEST(TableModel, DecimalCommas) {
    // The run with decimal points is the reference: the comma run has to give the same row with
    // its separators exchanged.
    const auto points = table_tool({"--csv", "--model", "igrf14", "--fields", "lat,lon,alt,year"},
                                   "code,lat,lon,alt,year\nA,40.5,250.25,0.5,2026.5\n");
    ASSERT_EQ(points.status, 0) << points.err;
    const auto commas = table_tool({"--csv", "--model", "igrf14", "--fields", "lat,lon,alt,year"},
                                   "code;lat;lon;alt;year\nA;40,5;250,25;0,5;2026,5\n");
    ASSERT_EQ(commas.status, 0) << commas.err;
    std::string want = lines_of(points.out)[1];
    std::vector<std::string> fields = split(want, ',');
    std::string joined;
    // Builds the expected row from the reference by turning each field's point into a comma and
    // joining with semicolons. It has to be split first: once the points are commas, they could
    // not be told from the separators.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::replace(fields[i].begin(), fields[i].end(), '.', ',');
        joined += (i == 0 ? "" : ";") + fields[i];
    }
    EXPECT_EQ(lines_of(commas.out)[1], joined);
}

// A long input, shared among threads, gives the output of one thread.
TEST(TableModel, ThreadsGiveTheSameOutput) {
    std::string input;
    // Each row is valid by construction: latitudes from -89.0 to 89.6 at most, longitudes from
    // -180 to 360, years 1900 to 2029, months 01 to 09 and days 10 to 19. The first is
    // "-89.0,-180,1900-01-10". The remainders have different periods, so neighbouring rows differ
    // and a row out of order would show.
    for (int i = 0; i < 6000; ++i)
        input += std::to_string(i % 179 - 89) + "." + std::to_string(i % 7) + "," + std::to_string(i % 541 - 180) +
                 "," + std::to_string(1900 + i % 130) + "-0" + std::to_string(1 + i % 9) + "-1" +
                 std::to_string(i % 10) + "\n";
    // A refused station at the very end, so that its message also depends on the line number being
    // counted across the whole input.
    input += "95,0,2026-01-01\n";
    const std::vector<std::string> base = {"--csv", "--model", "igrf14", "--fields", "1,2,,3"};
    std::vector<std::string> one = base, four = base;
    one.insert(one.end(), {"--jobs", "1"});
    four.insert(four.end(), {"--jobs", "4"});
    const auto single = table_tool(one, input);
    const auto several = table_tool(four, input);
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(several.status, 1);
    // The 6000 good rows, the failed one and the header the tool adds. The size of the single run
    // is checked first, since two equally short outputs would pass the comparison that follows.
    EXPECT_EQ(lines_of(single.out).size(), 6002u);
    EXPECT_EQ(several.out, single.out);
    EXPECT_EQ(several.err, single.err);
    EXPECT_EQ(single.err,
              "magstation-table: line 6001: \"95,0,2026-01-01\": E0005 position not finite or out of range\n");
}

}  // namespace
}  // namespace magstation
