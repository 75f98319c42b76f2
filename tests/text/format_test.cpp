// The station tool's number forms against the C library's: thousandths as
// printf("%.3f"), nine digits as printf("%.9g"), and the shortest text,
// each reading back as the same Real.
#include "numeric/arithmetic.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace magstation {
namespace {

std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.bits_value()); }
Real from_bits(std::uint32_t b) { return Real(std::bit_cast<float>(b)); }

std::string text_of(char* (*format)(Real, char*), Real value) {
    char buffer[NUMBER_TEXT_MAX];
    return std::string(buffer, format(value, buffer));
}

std::string printf_text(const char* format, Real value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value.bits_value()));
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
    for (std::uint32_t b : {0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007fffffu, 0x00800000u,
                            0x7f7fffffu, 0xff7fffffu, 0x5a000000u, 0x5affffffu, 0x59ffffffu})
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
        {0.0625f, "0.062"}, {-0.0625f, "-0.062"}, {0.1875f, "0.188"}, {-0.0f, "-0.000"},
        {-0.0004f, "-0.000"}, {1.352f, "1.352"}, {66.446f, "66.446"}, {359.9996f, "360.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(format_thousandths, Real(c.value)), c.text);
    EXPECT_EQ(text_of(format_thousandths, Real(std::numeric_limits<float>::infinity())), "inf");
}

TEST(NumberTexts, NineDigitsAsPrintfShowsThemAndReadBack) {
    for (const Real v : sample_values()) {
        const std::string text = text_of(format_nine_digits, v);
        ASSERT_EQ(text, printf_text("%.9g", v)) << bits(v);
        ASSERT_EQ(bits(Real(std::strtof(text.c_str(), nullptr))), bits(v)) << text;
    }
}

TEST(NumberTexts, ShortestReadsBack) {
    for (const Real v : sample_values()) {
        const std::string text = text_of(format_shortest, v);
        ASSERT_EQ(bits(Real(std::strtof(text.c_str(), nullptr))), bits(v)) << text;
    }
    EXPECT_EQ(text_of(format_shortest, Real(45.1f)), "45.1");
    EXPECT_EQ(text_of(format_shortest, Real(-30.0f)), "-30");
    EXPECT_EQ(text_of(format_shortest, Real(1.3e11f)), "1.3e+11");
    EXPECT_EQ(text_of(format_shortest, Real(-0.0f)), "-0");
}

}  // namespace
}  // namespace magstation
