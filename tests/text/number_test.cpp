// The conversion of free-form value texts to Reals: the accepted form and its
// errors, the 18-digit mantissa, the double rounding, the single-precision
// limit, and the trapping floating-point environment.
#include "numeric/arithmetic.hpp"
#if defined(__x86_64__)
#include "numeric/x87.hpp"
#endif
#include "support/child.hpp"
#include "text/decimal.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace magstation {
namespace {

// The reader's result as the dialogue's error number, 0 when it read.
int convert_value_text(std::string_view text, Real& result) { return static_cast<int>(read_real(text, result)); }

std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

std::uint64_t double_bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The reference: the C library's correctly rounded double, then the one
// rounding to a Real.
Real via_strtod(const std::string& text) { return to_real(static_cast<Work>(std::strtod(text.c_str(), nullptr))); }

constexpr std::uint32_t LARGEST_REAL = 0x7F7F'FFFF;
constexpr std::uint32_t NEGATIVE_ZERO = 0x8000'0000;
const double SINGLE_LIMIT = std::bit_cast<double>(std::uint64_t{0x47EF'FFFF'E000'0001});

struct Converted {
    int error;
    std::uint32_t bits;
};

// The result of a conversion into a variable that held a marker before.
Converted convert(const std::string& text) {
    Real result(-123.25f);
    const int error = convert_value_text(text, result);
    return {error, bits(result)};
}

TEST(ValueText, AcceptedFormsAndTheirValues) {
    struct Case {
        std::string text;
        float value;
    };
    // clang-format off
    const Case cases[] = {
        {"1.5E2", 150.0f},  {"1.5e2", 150.0f},   {"1.5D2", 150.0f},   {"1.5d2", 150.0f},    {"1.5+2", 150.0f},
        {"1.5E+2", 150.0f}, {"1.5+3", 1500.0f},  {"1.5-3", 0.0015f},  {"1.5-2", 0.015f},    {".5", 0.5f},
        {"5.", 5.0f},       {"45", 45.0f},       {"-45", -45.0f},     {"+45", 45.0f},       {"-.5E+1", -5.0f},
        {"0045.500", 45.5f}, {"1E-45", 1.4e-45f}, {"-1E-45", -1.4e-45f}, {"7.1E-46", 1.4e-45f},
        {"3.40282346E38", 3.40282346e38f},
        {"-3.40282346E38", -3.40282346e38f},
        // the exact largest single-precision value, 39 digits
        {"340282346638528859811704183484516925440", 3.40282346e38f},
        // the 18-digit decimal just below the halfway point above the limit
        {"3.40282346638528916E38", 3.40282346e38f},
        {"1.17549435E-38", 1.17549435e-38f},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Converted r = convert(c.text);
        EXPECT_EQ(r.error, 0) << c.text;
        EXPECT_EQ(r.bits, bits(Real(c.value))) << c.text;
    }
    EXPECT_EQ(convert("3.40282346E38").bits, LARGEST_REAL);
}

TEST(ValueText, WithoutANonzeroDigitIsPositiveZero) {
    for (const char* text : {"+", "-", ".", "E5", "-0", "-0.0", "+-5", "++1", "-E-5", "-.E5", "000", "", "-0E99999"}) {
        const Converted r = convert(text);
        EXPECT_EQ(r.error, 0) << text;
        EXPECT_EQ(r.bits, 0u) << text;
    }
}

TEST(ValueText, TooSmallKeepsItsSign) {
    EXPECT_EQ(convert("1E-50").bits, 0u);
    EXPECT_EQ(convert("-1E-50").bits, NEGATIVE_ZERO);
    EXPECT_EQ(convert("7E-46").bits, 0u);  // below half the smallest denormal
    EXPECT_EQ(convert("-1E-400").bits, NEGATIVE_ZERO);
    EXPECT_EQ(convert("-1E-99999999999999999999").bits, NEGATIVE_ZERO);
    EXPECT_EQ(convert("1E-99999999999999999999").error, 0);
}

TEST(ValueText, RejectedForms) {
    struct Case {
        std::string text;
        int error;
    };
    // clang-format off
    const Case cases[] = {
        {"..", 6102},     {"-..", 6102},   {"..5", 6102},   {"1.2.3", 6103}, {"1..", 6103},  {".5.", 6103},
        {"12abc", 6103},  {"1.5E", 6103},  {"1.5E+", 6103}, {"1.5E+-3", 6103}, {"5-", 6103},  {"E", 6103},
        {"1e5.5", 6103},  {"1+", 6103},    {"1)", 6103},    {"+1-", 6103},   {"1.5F2", 6103}, {"1E5E5", 6103},
        {"1E39", 6104},   {"-1E39", 6104}, {"3.4028235E38", 6104},            {"-3.4028235E38", 6104},
        {"3.40282346638528917E38", 6104},  // the 18-digit decimal just above the halfway point
        {"1E99999999999999999999", 6104},  {"1E400", 6104},
        {std::string(100, '.'), 6102},      // the length is fine, the form is not
        {std::string(101, '.'), 6103},      // too long, whatever the form
    };
    // clang-format on
    for (const Case& c : cases) {
        const Converted r = convert(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.bits, bits(Real(-123.25f))) << c.text << ": the variable must stay as it was";
    }
}

// A scaled reading is the reading of the same digits with the point moved:
// the Real of the text the unit stands for, in every written form, with the
// errors of the moved value.
TEST(ValueText, ScaledIsTheReadingOfTheMovedPoint) {
    struct Case {
        const char* text;
        int power;
        const char* same_as;  // nullptr: refused as out of range
    };
    const Case cases[] = {
        {"300000", -3, "300"},
        {"1682", -3, "1.682"},
        {"-7000000", -3, "-7000"},
        {"1.5E2", -3, ".15"},
        {"1.5+2", -3, ".15"},
        {"1.5d-2", -3, "1.5e-5"},
        {".0000001", -3, "1E-10"},
        {"123456789012345678901", -3, "123456789012345678.901"},
        {"0.1", 3, "100"},
        {"3.40282346E41", -3, "3.40282346E38"},
        {"3.4028235E41", -3, nullptr},
        {"1", 30, "1E30"},
        {"1", 40, "1E30"},  // a power beyond 30 is taken as 30
        {"1E-50", 3, "1E-47"},
        {"0", -3, "0"},
        {"-0", -3, "0"},
    };
    for (const Case& c : cases) {
        Real scaled(7.0f), plain(7.0f);
        const ReadError error = read_real_scaled(c.text, c.power, scaled);
        if (c.same_as == nullptr) {
            EXPECT_EQ(error, ReadError::OutOfRange) << c.text;
            EXPECT_EQ(bits(scaled), bits(Real(7.0f))) << c.text;
            continue;
        }
        ASSERT_EQ(error, ReadError::None) << c.text;
        ASSERT_EQ(read_real(c.same_as, plain), ReadError::None) << c.same_as;
        EXPECT_EQ(bits(scaled), bits(plain)) << c.text << " " << c.power;
    }
    Real r;
    EXPECT_EQ(read_real_scaled("12m", -3, r), ReadError::NotANumber);
    EXPECT_EQ(read_real_scaled("..5", -3, r), ReadError::SecondPoint);
}

TEST(ValueText, HundredCharactersAtMost) {
    EXPECT_EQ(convert(std::string(98, '0') + "45").bits, bits(Real(45.0f)));
    EXPECT_EQ(convert(std::string(99, '0') + "45").error, 6103);
    EXPECT_EQ(convert("-" + std::string(97, '0') + "45").bits, bits(Real(-45.0f)));
    EXPECT_EQ(convert("." + std::string(97, '0') + "45").bits, 0u);  // 45E-99
}

TEST(ValueText, OnlyEighteenSignificantDigitsCount) {
    // Digits after the 18th are ignored, but before the point they still
    // count for its position.
    EXPECT_EQ(convert("1234567890123456789012345").bits, bits(via_strtod("123456789012345678E7")));
    EXPECT_EQ(convert("0.000123456789012345678999999").bits, bits(via_strtod("123456789012345678E-21")));
    // Just above the double halfway point 1 + 2^-24 + 2^-53: the first 18
    // digits lie below it and give the double 1 + 2^-24, itself halfway
    // between two Reals, which rounds to even: 1.0. The whole text would give
    // the next double and the next Real.
    const std::string text = "1.000000059604644886413";
    EXPECT_EQ(convert(text).bits, bits(Real(1.0f)));
    EXPECT_EQ(bits(via_strtod(text)), bits(Real(1.00000012f)));
}

// ---- the double rounding against the C library ----

std::uint64_t strtod_bits(std::uint64_t mantissa, int power, bool negative) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%" PRIu64 "E%d", negative ? "-" : "", mantissa, power);
    return double_bits(std::strtod(text, nullptr));
}

TEST(DoubleRounding, HalfwayAndNearlyHalfwayCases) {
    struct Case {
        std::uint64_t mantissa;
        int power;
    };
    const Case cases[] = {
        {9007199254740993, 0},  // 2^53 + 1: halfway, to even (down)
        {9007199254740995, 0},  // halfway, to even (up)
        {1, 23},                // 10^23 = 5^23 x 2^23: halfway
        {2, 23},
        {4, 23},
        {8, 23},
        {59604644775390625, -1},  // 5^24 / 10 = 5^23 / 2: halfway
        {576460752303423552, 0},  // 2^59 + 64: halfway
        {576460752303423551, 0},  // one below and above it: decided exactly
        {576460752303423553, 0},
        {999999999999999936, 0},
        {999999999999999999, 0},
        {1, 0},
        // around half the smallest denormal, the smallest denormal and the
        // smallest normal value
        {247032822920623272, -341},
        {247032822920623273, -341},
        {494065645841246544, -341},
        {222507385850720138, -325},
        {222507385850720139, -325},
        {222507385850720141, -325},
        // around the largest double and the halfway point above it
        {179769313486231570, 291},
        {179769313486231580, 291},
        {179769313486231581, 291},
        // the bounds of the power
        {999999999999999999, 314},
        {1, 314},
        {999999999999999999, -346},
        {1, -346},
        {1, -343},
    };
    for (const Case& c : cases) {
        for (bool negative : {false, true}) {
            EXPECT_EQ(text_detail::decimal_to_double_bits(c.mantissa, c.power, negative),
                      strtod_bits(c.mantissa, c.power, negative))
                << (negative ? "-" : "") << c.mantissa << "E" << c.power;
        }
    }
}

TEST(DoubleRounding, AgreesWithTheCLibraryOnRandomDecimals) {
    std::mt19937_64 random(20240611);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        std::uint64_t limit = 1;
        for (int d = 0; d < digits; ++d) limit *= 10;
        const std::uint64_t mantissa = 1 + random() % (limit - 1);
        const int power = -346 + static_cast<int>(random() % (314 + 346 + 1));
        const std::uint64_t got = text_detail::decimal_to_double_bits(mantissa, power, false);
        const std::uint64_t want = strtod_bits(mantissa, power, false);
        if (got != want) {
            ++failures;
            ADD_FAILURE() << mantissa << "E" << power << ": got " << std::hex << got << ", want " << want;
        }
    }
}

TEST(DoubleRounding, AgreesNearTheHalfwayPointsOfDoubles) {
    // 18-digit decimals just around the halfway point above a random double,
    // where the working-format estimate cannot decide alone.
    std::mt19937_64 random(77);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        const double d = std::bit_cast<double>(random() % 0x7FEF'FFFF'FFFF'FFFFu);
        const double next = std::bit_cast<double>(double_bits(d) + 1);
        // The halfway point, printed to 17 digits after the first, truncated
        // and rounded up: the two 18-digit neighbours of the exact value.
        const long double half = (static_cast<long double>(d) + static_cast<long double>(next)) / 2;
        char text[64];
        std::snprintf(text, sizeof text, "%.17Le", half);
        char* exponent_mark = std::strchr(text, 'e');
        if (exponent_mark == nullptr) continue;
        const int exponent = std::atoi(exponent_mark + 1) - 17;
        std::string digits(text, exponent_mark);
        digits.erase(1, 1);  // the decimal point
        const std::uint64_t m = std::strtoull(digits.c_str(), nullptr, 10);
        for (std::uint64_t candidate : {m - 1, m, m + 1}) {
            if (candidate == 0 || exponent < -346 || exponent > 314) continue;
            const std::uint64_t got = text_detail::decimal_to_double_bits(candidate, exponent, false);
            const std::uint64_t want = strtod_bits(candidate, exponent, false);
            if (got != want) {
                ++failures;
                ADD_FAILURE() << candidate << "E" << exponent << ": got " << std::hex << got << ", want " << want;
            }
        }
    }
}

TEST(ValueText, AgreesWithTheCLibraryInEveryWrittenForm) {
    // Random decimals written with the point anywhere, leading zeros and every
    // kind of exponent; the expected Real is the C library's double rounded
    // once more, or F6104 beyond the limit.
    std::mt19937_64 random(4711);
    struct ExponentForm {
        const char* mark;  // written before the exponent's digits
        int sign;          // of the exponent
    };
    const ExponentForm forms[] = {{"E", 1},   {"e", 1},   {"D", 1}, {"d", 1}, {"E+", 1},
                                  {"E-", -1}, {"d-", -1}, {"+", 1}, {"-", -1}};
    int failures = 0;
    for (int i = 0; i < 100000 && failures < 10; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        std::string mantissa;
        for (int d = 0; d < digits; ++d) mantissa += static_cast<char>('0' + random() % 10);
        const std::size_t point = random() % (mantissa.size() + 1);
        std::string text = std::string(random() % 3, '0') + mantissa;
        text.insert(text.size() - mantissa.size() + point, ".");
        std::string reference = text;
        if (random() % 8 != 0) {
            const ExponentForm& form = forms[random() % (sizeof forms / sizeof forms[0])];
            const int magnitude = static_cast<int>(random() % 64);
            text += form.mark + std::to_string(magnitude);
            reference += "e" + std::to_string(form.sign * magnitude);
        }
        if (random() % 2 == 0) {
            text = "-" + text;
            reference = "-" + reference;
        }
        const Converted got = convert(text);
        const bool zero_mantissa = mantissa.find_first_not_of('0') == std::string::npos;
        const double d = std::strtod(reference.c_str(), nullptr);
        const int want_error = std::abs(d) > SINGLE_LIMIT ? 6104 : 0;
        const std::uint32_t want = want_error != 0 ? bits(Real(-123.25f))
                                   : zero_mantissa ? 0u
                                                   : bits(via_strtod(reference));
        if (got.error != want_error || got.bits != want) {
            ++failures;
            ADD_FAILURE() << text << ": got " << got.error << " " << std::hex << got.bits << ", want " << std::dec
                          << want_error << " " << std::hex << want;
        }
    }
}

TEST(ValueText, RoundsTheDoubleToTheNearestReal) {
    // Texts of the doubles at and next to the midpoints between Reals (17
    // digits name a double exactly): a midpoint goes to the even Real, its
    // neighbours to the nearer one, in the denormals, across the boundary to
    // the normal values and at the top of each binade, as the x87 store does.
    std::mt19937 random(8);
    std::vector<std::uint32_t> reals = {0x0000'0000u, 0x0000'0001u, 0x0000'0002u, 0x007F'FFFEu, 0x007F'FFFFu,
                                        0x0080'0000u, 0x00FF'FFFFu, 0x3F7F'FFFFu, 0x3F80'0000u, 0x7F7F'FFFEu};
    for (int i = 0; i < 20000; ++i) reals.push_back(static_cast<std::uint32_t>(random()) % 0x7F7F'FFFFu);
    for (int i = 0; i < 5000; ++i) reals.push_back(static_cast<std::uint32_t>(random()) % 0x0100'0000u);
    for (const std::uint32_t low : reals) {
        const double midpoint =
            (static_cast<double>(std::bit_cast<float>(low)) + static_cast<double>(std::bit_cast<float>(low + 1))) / 2;
        const double above = std::nextafter(midpoint, HUGE_VAL);
        for (const double d : {midpoint, std::nextafter(midpoint, 0.0), above}) {
            for (const double signed_d : {d, -d}) {
                char text[64];
                std::snprintf(text, sizeof text, "%.17e", signed_d);
                ASSERT_EQ(convert(text).bits, bits(via_strtod(text))) << text;
            }
        }
    }
}

#if defined(__x86_64__)
// ---- the trapping environment ----

TEST(ValueText, HugeAndTinyValuesDoNotFaultUnderTheProgramsTraps) {
    // In a child with invalid operation, division by zero and overflow
    // trapped, as the program runs: a fault would end it with status 128 + k.
    const auto result = testing::run_in_child([] {
        x87::clear_exceptions();  // flags other tests left would trap at once
        x87::load_control_word(x87::TRAPPING_CONTROL_WORD);
        struct Case {
            const char* text;
            int error;
        };
        const Case cases[] = {
            {"1E99999999", 6104},
            {"-1E400", 6104},
            {"9.99999999999999999E314", 6104},
            {"1E-99999999", 0},
            {"-1E-400", 0},
            {"1E-330", 0},
            {"1E-45", 0},
            {"3.40282346E38", 0},
            {"1E308", 6104},
            {"2.4703282292062328E-324", 0},
        };
        std::uint16_t control_before = 0;
        __asm__ volatile("fnstcw %0" : "=m"(control_before));
        int status = 0;
        for (const Case& c : cases) {
            Real r;
            if (convert_value_text(c.text, r) != c.error) status = 2;
        }
        // The arithmetic after the conversions still traps: nothing was left
        // pending or unmasked.
        std::uint16_t control = 0;
        __asm__ volatile("fnstcw %0" : "=m"(control));
        if (control != control_before || (control & 0x3F) != (x87::TRAPPING_CONTROL_WORD & 0x3F)) status = 3;
        std::uint16_t flags = 0;
        __asm__ volatile("fnstsw %0" : "=m"(flags));
        if ((flags & 0x0D) != 0) status = 4;  // invalid, divide by zero or overflow pending
        std::_Exit(status);
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;
}

#endif  // __x86_64__

}  // namespace
}  // namespace magstation
