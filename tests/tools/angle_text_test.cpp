// The coordinate fields of the station tool as people write them: plain
// numbers exactly as the dialogue reads them, hemisphere letters, degrees,
// minutes and seconds rounded once from their exact value, and the problems
// of each form with their messages.
#include "tools/table/angle_text.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace magstation::table {
namespace {

// Plain __int128 is not ISO C++, and __extension__ keeps a pedantic build from complaining about
// it. The random test needs the width to compare exact fractions by shifting and multiplying
// instead of dividing.
__extension__ typedef unsigned __int128 u128;

// Results are compared as bit patterns, not with ==, because == takes -0 and 0 as equal and the
// tests must tell them apart: 0S has to give 0x00000000 and not 0x80000000.
std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

// What one call of read_angle returned together with what it left in its two output arguments.
// After a failure, bits and message show whether the arguments were changed.
struct Read {
    AngleProblem problem;
    std::uint32_t bits;
    Axis axis;
    std::string message;
};

// read_angle into an Angle and a message that held markers before.
Read read(std::string_view text, bool decimal_comma = false) {
    // -123.25 has an exact binary form, so a failure check can build the same Real again and
    // compare bits. A read that stores a partial result before it fails shows up as a different
    // pattern.
    Angle angle{Real(-123.25f), Axis::Unsaid};
    // The expected messages are compared whole, so an error text that is appended to the old
    // contents instead of replacing them does not match.
    std::string message = "marker";
    const AngleProblem problem = read_angle(text, decimal_comma, angle, message);
    return {problem, bits(angle.degrees), angle.axis, message};
}

// What the dialogue's reader gives for the text: its bits, or its message.
struct Dialogue {
    // Tells which of the other two fields counts: the bits when true, the message when false. The
    // unused one is left at 0 or empty.
    bool read;
    std::uint32_t bits;
    std::string message;
};
// The message is put together as code, blank, text, as in "F6103 invalid number", which is the
// form read_angle must give for a plain number that fails. Asking read_real directly keeps the
// expectation tied to the real reader instead of a copied list.
Dialogue dialogue(std::string_view text) {
    Real value;
    const ReadError error = read_real(text, value);
    if (error == ReadError::None) return {true, bits(value), {}};
    return {false, 0, std::string(read_error_code(error)) + " " + std::string(read_error_text(error))};
}

// The text reads as the dialogue reads it, and with no axis.
void expect_as_dialogue(std::string_view text, std::string_view as_text, bool decimal_comma) {
    // text goes to read_angle and as_text to read_real. The two differ where a decimal comma has
    // to be taken as a point; elsewhere the callers pass the same text twice.
    const Read r = read(text, decimal_comma);
    const Dialogue d = dialogue(as_text);
    // read_real alone decides which branch applies, so the callers can mix good and bad texts
    // without marking them.
    if (d.read) {
        EXPECT_EQ(r.problem, AngleProblem::None) << text << ": " << r.message;
        EXPECT_EQ(r.bits, d.bits) << text;
        EXPECT_EQ(r.axis, Axis::Unsaid) << text;
    } else {
        // A failure has to match in three ways: the kind of problem, the exact message, and an
        // angle that still holds the value set in read().
        EXPECT_EQ(r.problem, AngleProblem::NotANumber) << text;
        EXPECT_EQ(r.message, d.message) << text;
        EXPECT_EQ(r.bits, bits(Real(-123.25f))) << text << ": the angle changed on a failure";
    }
}

// A field that reads: its bits and its axis.
struct Accepted {
    const char* text;
    bool decimal_comma;
    // The single-precision pattern expected. For example 0x42220000 has the exponent field 132, so
    // a factor of 2^5, and the significand 1.265625, which gives 40.5; with the sign bit set,
    // 0xC2220000 is -40.5.
    std::uint32_t bits;
    Axis axis;
};
constexpr auto NONE = Axis::Unsaid;
constexpr auto LAT = Axis::Latitude;
constexpr auto LON = Axis::Longitude;

// N is deduced from the array, so a table can grow without a count to keep in step. All rows are
// checked even after one fails, and each failure prints its text.
template <std::size_t N>
void expect_accepted(const Accepted (&cases)[N]) {
    for (const Accepted& c : cases) {
        const Read r = read(c.text, c.decimal_comma);
        EXPECT_EQ(r.problem, AngleProblem::None) << c.text << ": " << r.message;
        EXPECT_EQ(r.bits, c.bits) << c.text;
        EXPECT_EQ(r.axis, c.axis) << c.text;
    }
}

// No results are listed, as expect_as_dialogue takes them from read_real. A d is an exponent
// letter here: 40d30 is 40E30, and it becomes degrees and minutes only with a minute mark. The
// long text beginning 1.0000000596 lies just above the midpoint between 1 and the next Real, so a
// detour through double precision would drop its last digits and land on the tie.
TEST(AngleText, PlainNumbersReadAsTheDialogueReadsThem) {
    // clang-format off
    const char* const texts[] = {
        "40.5", "-40.5", "+40.5", "105", "-0", "0", "+0.0", ".5", "5.", "-.5E-1",
        "1.5D2", "1.5d2", "1.5E2", "1.5e+2", "1.5+2", "15-1", "1d5", "2D-3", "40d30",
        "0.1", "3.40282346E38", "3.4028235E38", "1e39", "1e-45", "1e-50",
        "1.00000005960464477539062500000000001", "0.000000000000000000000000000000000000011754943",
        "123456789012345678901234567890", "", "+", "-", ".", "..", "1..5", "1.5.", "--1", "1e+",
        "1.5E2.5", "40 5", " 40", "40 ", "40,5", "0x10", "inf", "nan", "1#INF",
    };
    // clang-format on
    for (const char* text : texts) expect_as_dialogue(text, text, false);
    // Longer than the dialogue reads, in any form.
    expect_as_dialogue(std::string(101, '1'), std::string(101, '1'), false);
    // The limit is 100 characters and the hemisphere letter counts: 99 zeros and N still read, one
    // more zero does not. Zeros keep the value at 0, so the range cannot be what makes the longer
    // text fail.
    EXPECT_EQ(read(std::string(99, '0') + "N").problem, AngleProblem::None);
    EXPECT_EQ(read(std::string(100, '0') + "N").problem, AngleProblem::NotANumber);
}

// The option adds the comma without taking away the point, so 40.5 still reads. Digit grouping is
// not understood: 1.000,5 is held to read_real's answer for 1.000.5, with its second point, and is
// not taken as 1000.5.
TEST(AngleText, DecimalCommaStandsForThePoint) {
    struct Case {
        const char* text;
        // For 1,000,5 the commas stay as they are, because the message must be the one read_real
        // gives for the text with its commas.
        const char* as_text;  // what read_real reads instead
    };
    // clang-format off
    const Case cases[] = {
        {"40,5",      "40.5"},
        {"-40,5E1",   "-40.5E1"},
        {",5",        ".5"},
        {"5,",        "5."},
        {"40.5",      "40.5"},
        {"1,000,5",   "1,000,5"},  // two commas: no number
        {"1.000,5",   "1.000.5"},
        {",",         "."},
    };
    // clang-format on
    for (const Case& c : cases) expect_as_dialogue(c.text, c.as_text, true);
}

// S and W only set the sign bit, as 0x42220000 for 40.5N becomes 0xC2220000 for 40.5S. E is the
// difficult letter, since it also starts an exponent: 105e has no digits after it and is east,
// while in 1.5E2E the first E is the exponent and the second the hemisphere, giving 150 east.
TEST(AngleText, HemisphereLetters) {
    // clang-format off
    const Accepted cases[] = {
        {"40.5N",     false, 0x42220000u, LAT},
        {"N40.5",     false, 0x42220000u, LAT},
        {"n40.5",     false, 0x42220000u, LAT},
        {"40.5n",     false, 0x42220000u, LAT},
        {"40.5 N",    false, 0x42220000u, LAT},
        {"40.5 \t N", false, 0x42220000u, LAT},
        {"N 40.5",    false, 0x42220000u, LAT},
        {"40.5S",     false, 0xC2220000u, LAT},
        {"s40.5",     false, 0xC2220000u, LAT},
        {"105W",      false, 0xC2D20000u, LON},
        {"w105",      false, 0xC2D20000u, LON},
        {"105E",      false, 0x42D20000u, LON},
        {"105e",      false, 0x42D20000u, LON},
        {"E105",      false, 0x42D20000u, LON},   // not read_real's exponent without a mantissa
        {"e5",        false, 0x40A00000u, LON},
        {"1e",        false, 0x3F800000u, LON},
        {"1.5E2E",    false, 0x43160000u, LON},
        {"1.5d1N",    false, 0x41700000u, LAT},
        {".5N",       false, 0x3F000000u, LAT},
        {"90N",       false, 0x42B40000u, LAT},
        {"90S",       false, 0xC2B40000u, LAT},
        {"90.00000001N", false, 0x42B40000u, LAT},  // the Real read is 90
        {"180E",      false, 0x43340000u, LON},
        {"180W",      false, 0xC3340000u, LON},
        {"0S",        false, 0x00000000u, LAT},   // no text reads as -0
        {"0W",        false, 0x00000000u, LON},
        {"0.1S",      false, 0xBDCCCCCDu, LAT},
        {"40,5N",     true,  0x42220000u, LAT},
        {"W 40,5",    true,  0xC2220000u, LON},
    };
    // clang-format on
    expect_accepted(cases);
}

// Expected values: the exact rational value rounded once to single
// precision, ties to even, computed apart with Python's fractions.
TEST(AngleText, DegreesMinutesSecondsRoundOnceFromTheExactValue) {
    // clang-format off
    const Accepted cases[] = {
        // The forms of the marks.
        {"40d30'15\"",               false, 0x42220444u, NONE},  // 40.504166...
        {"40D30'15\"",               false, 0x42220444u, NONE},
        {"40d30'15''",               false, 0x42220444u, NONE},
        {"40\u00B030'15\"",          false, 0x42220444u, NONE},
        {"40\u00B030\u203215\u2033", false, 0x42220444u, NONE},
        {"40\u00B0 30\u2032 15\u2033", false, 0x42220444u, NONE},
        {"40d 30' 15\" ",            false, 0x42220444u, NONE},
        {"40:30:15",                 false, 0x42220444u, NONE},
        {"40d30'",                   false, 0x42220000u, NONE},  // exactly 40.5
        {"40\u00B030\u2032",         false, 0x42220000u, NONE},
        {"40:30",                    false, 0x42220000u, NONE},
        {"40d",                      false, 0x42200000u, NONE},
        {"40\u00B0",                 false, 0x42200000u, NONE},
        {"0040d",                    false, 0x42200000u, NONE},
        // Signs and letters.
        {"-40d30'",                  false, 0xC2220000u, NONE},
        {"+40:30",                   false, 0x42220000u, NONE},
        {"40d30'N",                  false, 0x42220000u, LAT},
        {"40\u00B030'S",             false, 0xC2220000u, LAT},
        {"N40:30",                   false, 0x42220000u, LAT},
        {"40:30:15 s",               false, 0xC2220444u, LAT},
        {"105d14'W",                 false, 0xC2D27777u, LON},   // -105.2333...
        {"W 105\u00B014\u2032",      false, 0xC2D27777u, LON},
        {"89d59'59.99\"S",           false, 0xC2B40000u, LAT},
        {"90d0'0\"N",                false, 0x42B40000u, LAT},
        {"-33:52:4.2",               false, 0xC20778A9u, NONE},
        {"-0:00",                    false, 0x00000000u, NONE},  // no text reads as -0
        {"0d0'W",                    false, 0x00000000u, LON},
        // A fraction in the last part.
        {"40d30'15.25\"",            false, 0x42220456u, NONE},
        {"40d30.5'",                 false, 0x42220889u, NONE},
        {"40.25d",                   false, 0x42210000u, NONE},
        {"0.1d",                     false, 0x3DCCCCCDu, NONE},
        {"12:34:56.789",             false, 0x414951AEu, NONE},
        {"12:34:56,789",             true,  0x414951AEu, NONE},
        {"40d30,5'",                 true,  0x42220889u, NONE},
        {"1:0:0.000001",             false, 0x3F800000u, NONE},
        {"0:0:0.000000000000000001", false, 0x1BA7E807u, NONE},
        {"0.123456789012345678d",    false, 0x3DFCD6EAu, NONE},
        {"0.1234567890123456780000d", false, 0x3DFCD6EAu, NONE},  // trailing zeros are not counted
        {"999999999.999999999999999999d", false, 0x4E6E6B28u, NONE},
        // Halfway between two Reals: to the even one.
        {"8388608d30'",              false, 0x4B000000u, NONE},  // 8388608.5: down to 8388608
        {"8388609d30'",              false, 0x4B000002u, NONE},  // 8388609.5: up to 8388610
        {"4194304d45'",              false, 0x4A800002u, NONE},  // 4194304.75: up to 4194305
        {"16777217d",                false, 0x4B800000u, NONE},  // down to 2^24
        // Just off halfway: one rounding, where two through double
        // precision would fall on the tie.
        {"8388608d30'0.000001\"",    false, 0x4B000001u, NONE},
        {"8388608d29'59.999999\"",   false, 0x4B000000u, NONE},
    };
    // clang-format on
    expect_accepted(cases);
}

// The rows also fix which problem wins when a text has more than one. 1e39N is out of range for a
// Real before it is beyond 90 degrees, and 40d30'' has a second mark, so it lacks minutes rather
// than having a wrong minute mark. With the degree sign, 40 and 30 can no longer be an exponent
// form, so the missing minute mark is reported.
TEST(AngleText, ProblemsAndTheirMessages) {
    struct Case {
        const char* text;
        bool decimal_comma;
        AngleProblem problem;
        const char* message;
    };
    // The trailing underscore keeps the name apart from NAN, which is a macro of the C math
    // header.
    constexpr auto NAN_ = AngleProblem::NotANumber;
    constexpr auto PART = AngleProblem::BadPart;
    constexpr auto HEMI = AngleProblem::BadHemisphere;
    constexpr auto BEYOND = AngleProblem::BeyondHemisphere;
    // clang-format off
    const Case cases[] = {
        {"abc",            false, NAN_,   "F6103 invalid number"},
        {"..",             false, NAN_,   "F6102 second decimal point before any digit"},
        {"1e39",           false, NAN_,   "F6104 value out of single-precision range"},
        {"1e39N",          false, NAN_,   "F6104 value out of single-precision range"},
        {"40d40",          false, NAN_,   "F6104 value out of single-precision range"},  // 40E40
        {"N",              false, NAN_,   "F6103 invalid number"},
        {"E",              false, NAN_,   "F6103 invalid number"},
        {"West",           false, NAN_,   "F6103 invalid number"},
        {"lat",            false, NAN_,   "F6103 invalid number"},
        {"N..",            false, NAN_,   "F6103 invalid number"},
        {"N1..5",          false, NAN_,   "F6103 invalid number"},
        {"40,5",           false, NAN_,   "F6103 invalid number"},
        {"40,5d",          false, NAN_,   "F6103 invalid number"},
        {"40\u00B030",     false, PART,   "minutes without a minute mark"},
        {"40 .5N",         false, NAN_,   "F6103 invalid number"},
        {"40-30-15",       false, NAN_,   "F6103 invalid number"},
        {"40E30'",         false, NAN_,   "F6103 invalid number"},
        {"\xC2\xB0",       false, NAN_,   "F6103 invalid number"},
        {"40\xC2",         false, NAN_,   "F6103 invalid number"},
        // Letters.
        {"-40N",           false, HEMI,   "a sign and a hemisphere letter"},
        {"N-40",           false, HEMI,   "a sign and a hemisphere letter"},
        {"+40d30'S",       false, HEMI,   "a sign and a hemisphere letter"},
        {"N40N",           false, HEMI,   "two hemisphere letters"},
        {"N40S",           false, HEMI,   "two hemisphere letters"},
        {"NE40",           false, HEMI,   "two hemisphere letters"},
        {"N E40",          false, HEMI,   "two hemisphere letters"},
        {"40EN",           false, HEMI,   "two hemisphere letters"},
        {"40N30",          false, HEMI,   "a hemisphere letter inside the number"},
        {"40\u00B0N30'",   false, HEMI,   "a hemisphere letter inside the number"},
        {"40.5N ",         false, HEMI,   "a hemisphere letter inside the number"},
        {"95N",            false, BEYOND, "beyond 90 degrees north"},
        {"90.00001S",      false, BEYOND, "beyond 90 degrees south"},
        {"90d0'1\"N",      false, BEYOND, "beyond 90 degrees north"},
        {"181E",           false, BEYOND, "beyond 180 degrees east"},
        {"W180.0001",      false, BEYOND, "beyond 180 degrees west"},
        {"1e5N",           false, BEYOND, "beyond 90 degrees north"},
        // Parts.
        {"40d70'",         false, PART,   "minutes of 60 or more"},
        {"40d60'",         false, PART,   "minutes of 60 or more"},
        {"40:60",          false, PART,   "minutes of 60 or more"},
        {"40:60.0",        false, PART,   "minutes of 60 or more"},
        {"40d30'60\"",     false, PART,   "seconds of 60 or more"},
        {"40:30:75.5",     false, PART,   "seconds of 60 or more"},
        {"40.5d30'",       false, PART,   "degrees with a fraction before the minutes"},
        {"40.5:30",        false, PART,   "degrees with a fraction before the minutes"},
        {"40:30.5:10",     false, PART,   "minutes with a fraction before the seconds"},
        {"40d30.5'10\"",   false, PART,   "minutes with a fraction before the seconds"},
        {"40d30'15",       false, PART,   "seconds without a second mark"},
        {"40d15\"",        false, PART,   "seconds without minutes"},
        {"40d30''",        false, PART,   "seconds without minutes"},
        {"40dx",           false, PART,   "something after the degrees that is not minutes"},
        {"40d'",           false, PART,   "something after the degrees that is not minutes"},
        {"40d30'x",        false, PART,   "something after the minutes that is not seconds"},
        {"40d30'15\"x",    false, PART,   "something after the seconds"},
        {"40d30'15\"16\"", false, PART,   "something after the seconds"},
        {"40:",            false, PART,   "no minutes after the colon"},
        {"40:30:",         false, PART,   "no seconds after the colon"},
        {"40::30",         false, PART,   "no minutes after the colon"},
        {"40:30:15:1",     false, PART,   "something after the seconds"},
        {"40:30x",         false, PART,   "something after the minutes"},
        {"40:30 N",        false, AngleProblem::None, ""},
        {"1234567890d",    false, PART,   "more digits than are read exactly (9 before the point and 18 after)"},
        {"0.1234567890123456789d", false, PART, "more digits than are read exactly (9 before the point and 18 after)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The result is checked in full for each row, and the loop goes on after a mismatch so
        // that one run shows all the rows that differ.
        const Read r = read(c.text, c.decimal_comma);
        EXPECT_EQ(r.problem, c.problem) << c.text;
        // The row 40:30 N reads, and stands beside 40:30x to show that a blank and a letter may
        // follow the minutes. Its angle has been written and it has no error text, so the two
        // checks below do not apply.
        if (c.problem == AngleProblem::None) continue;
        EXPECT_EQ(r.message, c.message) << c.text;
        // This matters most for the hemisphere limits: they are judged on the finished value,
        // which must still not reach the caller's angle.
        EXPECT_EQ(r.bits, bits(Real(-123.25f))) << c.text << ": the angle changed on a failure";
    }
}

// Random number texts of the dialogue's form, and random texts of its
// characters that mostly are not numbers: read_angle gives read_real's
// value or read_real's error.
TEST(AngleText, RandomPlainTextsAgreeWithTheDialogue) {
    // A fixed seed gives the same texts on each run. The draws use the generator with % and not a
    // standard distribution, whose results may differ between libraries, so a failing text can be
    // found again anywhere.
    std::mt19937_64 random(20261226);
    // from must not be empty, or the remainder would divide by zero.
    const auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    // Appends from none up to most digits. A run may be empty, so a caller that needs a digit has
    // to add one itself.
    const auto digits = [&](std::string& text, int most) {
        const int n = static_cast<int>(random() % static_cast<unsigned>(most + 1));
        for (int i = 0; i < n; ++i) text += pick("0123456789");
    };
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        // Half the texts are built to the form of a number, and the other half are loose
        // characters that reach the error paths.
        if (random() % 2 == 0) {
            if (random() % 3 == 0) text += pick("+-");
            digits(text, 12);
            if (random() % 2 == 0) {
                text += '.';
                digits(text, 12);
            }
            // Both digit runs may have come out empty, leaving a text such as "-." with no
            // mantissa. One digit is added then, so "-." becomes for example "-.5" and this branch
            // keeps to the number form.
            if (text.find_first_of("0123456789") == std::string::npos) text += pick("0123456789");
            // The exponent: a letter with an optional sign, or a sign alone.
            const auto exponent = random() % 3;
            if (exponent != 0) {
                // 0 means no exponent, 1 a letter with the sign left to chance, and 2 a sign alone
                // as in 1.5+2, where the sign cannot be left out.
                if (exponent == 1) text += pick("EeDd");
                if (exponent == 2 || random() % 2 == 0) text += pick("+-");
                // One to four digits in all, as the line after the next statement always adds one.
                // Exponents up to 9999 take many texts far past the range of a Real, so the range
                // error is compared too.
                digits(text, 3);
                text += pick("0123456789");
            }
        } else {
            // Zero to eight characters, so the empty text occurs as well. The set has no letters
            // or marks, which keeps each text out of the hemisphere and degree forms.
            const int n = static_cast<int>(random() % 9);
            for (int k = 0; k < n; ++k) text += pick("0123456789.+-");
        }
        expect_as_dialogue(text, text, false);
        // Stops at the first text that differs instead of printing up to 200000 failures.
        if (HasFailure()) break;
    }
}

// The reference: the Real whose halfway points to its neighbours enclose
// numerator / denominator, with an equality only toward an even
// significand. Everything here stays below 2^128 for the values drawn.
bool nearest(std::uint32_t real_bits, u128 numerator, u128 denominator) {
    // Zero has no leading bit and would not fit the formula below. It is accepted only as +0.
    if (numerator == 0) return real_bits == 0;
    const std::uint32_t exponent_field = (real_bits >> 23) & 0xFF;
    // The caller passes a magnitude, so a sign bit is wrong here. Subnormals, infinities and NaN
    // are refused because the implicit leading bit added next holds for normal numbers alone; the
    // smallest nonzero value drawn, 1 / (3600 x 10^6), is far above the subnormals.
    if ((real_bits & 0x8000'0000u) != 0 || exponent_field == 0 || exponent_field == 0xFF) return false;
    // The significand as a whole number from 2^23 to 2^24 - 1. For 40.5 it is 10616832 and e is
    // -18, and 10616832 / 2^18 is 40.5 again.
    const u128 m = (real_bits & 0x7F'FFFFu) | 0x80'0000u;
    const int e = static_cast<int>(exponent_field) - 127 - 23;  // the value is m x 2^e
    // Compares numerator / denominator with a x 2^t: -1, 0 or 1.
    const auto compare = [&](u128 a, int t) {
        // Both sides are multiplied out, with the power of two on whichever side makes the shift
        // positive. Nothing is divided, so the comparison is exact and can see a true tie.
        const u128 left = t < 0 ? numerator << -t : numerator;
        const u128 right = t < 0 ? a * denominator : (a * denominator) << t;
        return left < right ? -1 : left > right ? 1 : 0;
    };
    // A tie belongs to the even significand. For 8388608.5 the halfway point above 8388608 is met
    // exactly and m is even, so that Real is accepted; for 8388609 the same point lies below, m is
    // odd, and it is refused.
    const bool even = (m & 1) == 0;
    // The halfway point below: toward the next smaller significand, or at a
    // power of two toward the top of the binade below.
    const int below = m == 0x80'0000u ? compare(4 * m - 1, e - 2) : compare(2 * m - 1, e - 1);
    // The midpoint to the next Real is (2m + 1) x 2^(e-1). It needs no special case at the top of
    // a binade, because the next Real is still one step of 2^e away.
    const int above = compare(2 * m + 1, e - 1);
    return (below > 0 || (below == 0 && even)) && (above < 0 || (above == 0 && even));
}

// Each round draws an angle as whole numbers, keeps its exact value as a fraction, writes it in a
// random form and checks what read_angle makes of it. Nothing on the expected side is computed in
// floating point.
TEST(AngleText, RandomDegreesMinutesSecondsAreTheNearestReal) {
    std::mt19937_64 random(61222026);
    for (int i = 0; i < 200000; ++i) {
        // Minutes and seconds stay below 60 and the forms below are well made, so being beyond the
        // hemisphere is the one problem that may come up.
        const std::uint64_t degrees = random() % 1000;
        const std::uint64_t minutes = random() % 60;
        const std::uint64_t seconds = random() % 60;
        const int parts = 1 + static_cast<int>(random() % 3);
        const int decimals = static_cast<int>(random() % 7);
        std::uint64_t fraction = 0;
        u128 scale = 1;
        for (int k = 0; k < decimals; ++k) {
            // fraction stays below scale, so with leading zeros restored it has exactly the drawn
            // number of decimals.
            fraction = fraction * 10 + random() % 10;
            scale *= 10;
        }
        const std::uint64_t whole[3] = {degrees, minutes, seconds};
        // The exact value over 3600 x 10^decimals.
        u128 numerator = 0;
        const std::uint64_t units[3] = {3600, 60, 1};
        // Counts in units of a second divided by scale. For 40d30'15.25" scale is 100, the whole
        // parts give 145815 x 100 and the fraction adds 25: 14581525 over 360000, or about
        // 40.504236.
        for (int k = 0; k < parts; ++k) numerator += u128{whole[k]} * units[k] * scale;
        // The fraction belongs to the last part written, so it is weighed with that part's unit:
        // the 5 of 40.5d counts 3600, not 1.
        numerator += u128{fraction} * units[parts - 1];

        // A single part has no place for a colon, so it gets the degree mark instead.
        const bool colons = parts > 1 && random() % 2 == 0;
        // The leading NUL is the ninth choice and means no letter. The sign below uses the same
        // device.
        const char letter = "\0NSEWnsew"[random() % 9];
        const bool latitude = letter == 'N' || letter == 'S' || letter == 'n' || letter == 's';
        // A sign is drawn only without a letter, because the two together are a problem of their
        // own.
        const char sign = letter == 0 ? "\0+-"[random() % 3] : 0;
        const bool negative = sign == '-' || letter == 'S' || letter == 'W' || letter == 's' || letter == 'w';
        const bool letter_first = letter != 0 && random() % 2 == 0;
        const std::string blanks(random() % 4 == 0 ? 1 : 0, ' ');
        std::string text;
        if (sign != 0) text += sign;
        if (letter_first) text += letter + blanks;
        for (int k = 0; k < parts; ++k) {
            text += std::to_string(whole[k]);
            if (k + 1 == parts && decimals > 0) {
                // to_string drops leading zeros, which would change the value: with three decimals
                // a fraction of 7 has to be written as 007.
                const std::string f = std::to_string(fraction);
                text += '.';
                text += std::string(static_cast<std::size_t>(decimals) - f.size(), '0') + f;
            }
            if (colons) {
                if (k + 1 < parts) text += ':';
            } else {
                // One row for each part, with the plain and the Unicode mark. The last part gets
                // its mark too, so a text such as 40d30, which would read as an exponent, does not
                // arise.
                const char* const marks[3][2] = {{"d", "\u00B0"}, {"'", "\u2032"}, {"\"", "\u2033"}};
                text += marks[k][random() % 2];
            }
        }
        if (letter != 0 && !letter_first) text += blanks + letter;

        const Read r = read(text);
        // Beyond the limit once rounded: above 90 + 2^-18 (half the spacing
        // of Reals at 90) or 180 + 2^-17.
        const int half_spacing = latitude ? 18 : 17;
        const u128 limit = latitude ? 90 : 180;
        // The limit plus half a spacing, multiplied by 3600 x scale to stay in whole numbers. The
        // comparison is strict because a tie rounds back to the limit, which is even. For example
        // 90d0'0.01"N is about 0.0000028 too far, less than 2^-18, and reads as 90; with 0.02" it
        // is beyond.
        const bool beyond = letter != 0 && (numerator << half_spacing) > ((limit << half_spacing) + 1) * 3600 * scale;
        if (beyond) {
            EXPECT_EQ(r.problem, AngleProblem::BeyondHemisphere) << text;
            continue;
        }
        // A text that did not read leaves the starting angle behind, so the checks that follow
        // would only add misleading failures. ASSERT ends the test here.
        ASSERT_EQ(r.problem, AngleProblem::None) << text << ": " << r.message;
        // A minus sign, S or W on a zero angle must still give +0, so the sign bit is expected
        // only for a nonzero value.
        const bool minus = negative && numerator != 0;
        EXPECT_EQ((r.bits & 0x8000'0000u) != 0, minus) << text;
        // nearest works on magnitudes. The sign has been checked just above and is masked off, as
        // rounding to even is the same on both sides of zero.
        EXPECT_TRUE(nearest(r.bits & 0x7FFF'FFFFu, numerator, u128{3600} * scale)) << text;
        const Axis axis = letter == 0 ? Axis::Unsaid : latitude ? Axis::Latitude : Axis::Longitude;
        EXPECT_EQ(r.axis, axis) << text;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace magstation::table
