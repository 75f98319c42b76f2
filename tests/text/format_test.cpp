// The station tool's number forms against the C library's: thousandths as
// printf("%.3f"), nine digits as printf("%.9g"), and the shortest text as
// std::to_chars writes it, each reading back as the same Real.
#include "numeric/arithmetic.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace magstation {
namespace {

std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }
Real from_bits(std::uint32_t b) { return Real(std::bit_cast<float>(b)); }

std::string text_of(char* (*format)(Real, char*), Real value) {
    char buffer[NUMBER_TEXT_MAX];
    return std::string(buffer, format(value, buffer));
}

std::string printf_text(const char* format, Real value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value.stored()));
    return buffer;
}

// Finite values of every kind: random bit patterns, with extra weight on the
// magnitudes that results have.
std::vector<Real> sample_values() {
    std::vector<Real> values;
    std::mt19937 generator(12345);
    for (int i = 0; i < 400000; ++i) {
        const std::uint32_t b = static_cast<std::uint32_t>(generator());
        if (((b >> 23) & 0xff) != 0xff) values.push_back(from_bits(b));
    }
    for (int i = 0; i < 400000; ++i) {
        const Work v = (static_cast<Work>(generator()) / 4294967296.0L - 0.5L) * 1000.0L;
        values.push_back(to_real(v));
    }
    for (std::uint32_t b : {0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007fffffu, 0x00800000u, 0x7f7fffffu,
                            0xff7fffffu, 0x5a000000u, 0x5affffffu, 0x59ffffffu})
        values.push_back(from_bits(b));
    return values;
}

TEST(NumberTexts, ThousandthsAsPrintfShowsThem) {
    for (const Real v : sample_values()) ASSERT_EQ(text_of(format_thousandths, v), printf_text("%.3f", v)) << bits(v);
    // Every stored thousandth of the results' range, and exact ties, which
    // go to the even neighbour as in printf.
    for (long k = -400000; k <= 400000; ++k) {
        const Real v = to_real(static_cast<Work>(k) / 1000.0L);
        ASSERT_EQ(text_of(format_thousandths, v), printf_text("%.3f", v)) << k;
    }
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0625f, "0.062"},   {-0.0625f, "-0.062"}, {0.1875f, "0.188"},  {-0.0f, "-0.000"},
        {-0.0004f, "-0.000"}, {1.352f, "1.352"},    {66.446f, "66.446"}, {359.9996f, "360.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(format_thousandths, Real(c.value)), c.text);
    // The ends of the range and the values that are no finite numbers, as
    // glibc's printf writes them.
    const struct {
        std::uint32_t bits;
        const char* text;
    } ends[] = {
        {0x7F7F'FFFFu, "340282346638528859811704183484516925440.000"},
        {0xFF7F'FFFFu, "-340282346638528859811704183484516925440.000"},
        {0x5F80'0000u, "18446744073709551616.000"},  // 2^64
        {0x4B80'0000u, "16777216.000"},
        {0x4B7F'FFFFu, "16777215.000"},
        {0x0000'0001u, "0.000"},
        {0x8000'0001u, "-0.000"},
        {0x7F80'0000u, "inf"},
        {0xFF80'0000u, "-inf"},
        {0x7FC0'0000u, "nan"},
        {0xFFC0'0000u, "-nan"},
        {0x7F80'0001u, "nan"},  // a signalling NaN, written without a fault
    };
    for (const auto& c : ends) EXPECT_EQ(text_of(format_thousandths, from_bits(c.bits)), c.text) << std::hex << c.bits;
}

// The Real that read_real gives for a text, or nothing when it refuses it.
bool read_back(const std::string& text, Real& value) { return read_real(text, value) == ReadError::None; }

TEST(NumberTexts, NineDigitsAsPrintfShowsThemAndReadBack) {
    for (const Real v : sample_values()) {
        const std::string text = text_of(format_nine_digits, v);
        // printf's text of the largest Real, 3.40282347e+38, is beyond what
        // read_real accepts; the text is cut toward zero there.
        if ((bits(v) & 0x7FFF'FFFFu) == 0x7F7F'FFFFu) {
            ASSERT_EQ(text, (bits(v) >> 31 != 0 ? "-" : "") + std::string("3.40282346e+38"));
        } else {
            ASSERT_EQ(text, printf_text("%.9g", v)) << bits(v);
        }
        Real back;
        ASSERT_TRUE(read_back(text, back)) << text;
        if (bits(v) != 0x8000'0000u) {  // "-0" reads as +0
            ASSERT_EQ(bits(back), bits(v)) << text;
        }
        ASSERT_EQ(bits(Real(std::strtof(text.c_str(), nullptr))), bits(v)) << text;
    }
    struct Case {
        std::uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {0x0000'0000u, "0"},
        {0x8000'0000u, "-0"},
        {0x3F80'0000u, "1"},
        {std::bit_cast<std::uint32_t>(0.184411153f), "0.184411153"},
        {std::bit_cast<std::uint32_t>(1e-4f), "9.99999975e-05"},  // the exponent -5 is scientific
        {std::bit_cast<std::uint32_t>(1e-3f), "0.00100000005"},   // -3 is fixed
        {std::bit_cast<std::uint32_t>(1e8f), "100000000"},        // fixed, the zeros before the point kept
        {std::bit_cast<std::uint32_t>(1e9f), "1e+09"},
        {0x0000'0001u, "1.40129846e-45"},
        {0x7F7F'FFFFu, "3.40282346e+38"},
        {0xFF7F'FFFFu, "-3.40282346e+38"},
        {0x7F7F'FFFEu, "3.40282326e+38"},
        {0x7F80'0000u, "inf"},
        {0xFF80'0000u, "-inf"},
        {0x7FC0'0000u, "nan"},
        {0xFFC0'0000u, "-nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(format_nine_digits, from_bits(c.bits)), c.text) << std::hex << c.bits;
}

TEST(NumberTexts, ShortestReadsBackAsToCharsWritesIt) {
    for (const Real v : sample_values()) {
        const std::string text = text_of(format_shortest, v);
        ASSERT_EQ(bits(Real(std::strtof(text.c_str(), nullptr))), bits(v)) << text;
        Real back;
        ASSERT_TRUE(read_back(text, back)) << text;
        if (bits(v) != 0x8000'0000u) {  // "-0" reads as +0
            ASSERT_EQ(bits(back), bits(v)) << text;
        }
        char chars[64];
        const std::string expected(chars, std::to_chars(chars, chars + sizeof chars, v.stored()).ptr);
        Real expected_back;
        if (read_back(expected, expected_back) && bits(expected_back) == bits(v)) {
            ASSERT_EQ(text, expected);
        }
    }
    struct Case {
        std::uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {std::bit_cast<std::uint32_t>(45.1f), "45.1"},
        {std::bit_cast<std::uint32_t>(-30.0f), "-30"},
        {std::bit_cast<std::uint32_t>(1.3e11f), "1.3e+11"},
        {std::bit_cast<std::uint32_t>(1e10f), "1e+10"},
        {std::bit_cast<std::uint32_t>(1e-5f), "1e-05"},
        {std::bit_cast<std::uint32_t>(1e-4f), "1e-04"},   // shorter than 0.0001
        {std::bit_cast<std::uint32_t>(0.001f), "0.001"},  // as long as 1e-03: fixed
        {std::bit_cast<std::uint32_t>(1e5f), "1e+05"},
        {std::bit_cast<std::uint32_t>(12345.0f), "12345"},
        {0x5000'0000u, "8589934592"},     // 2^33: fixed, every exact digit
        {0x5380'0000u, "1099511627776"},  // 2^40: fixed on a tie with 1.0995116e+12
        {0x0000'0001u, "1e-45"},
        {0x0080'0000u, "1.1754944e-38"},
        {0x8000'0000u, "-0"},
        {0x0000'0000u, "0"},
        // std::to_chars writes 3.4028235e+38, which read_real refuses.
        {0x7F7F'FFFFu, "3.4028234e+38"},
        {0xFF7F'FFFFu, "-3.4028234e+38"},
        // std::to_chars writes 7.038531e-26, which read_real takes one unit
        // higher: its double lies within half a double's spacing of the
        // midpoint to the next Real, and rounds to that midpoint.
        {0x15AE'43FDu, "7.0385307e-26"},
        {0x7F80'0000u, "inf"},
        {0xFFC0'0000u, "-nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(format_shortest, from_bits(c.bits)), c.text) << std::hex << c.bits;
}

}  // namespace
}  // namespace magstation
