// The fixed-point text of a Real: exact decimal digits, half away from zero,
// the seven-digit limit, no "0" before the point, no sign on a shown zero, and
// the markers of values that are no finite numbers; and the field rule that
// lays such a text out in a field of a given width. How the console writes
// fields into records is in output_test.cpp.
#include "numeric/arithmetic.hpp"

#include "magstation/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace {

namespace ms = magstation;
using ms::Real;

std::string text_of(Real value, int decimals) {
    char out[ms::FIXED_TEXT_MAX];
    const std::size_t length = ms::fixed_point_text(value, decimals, out);
    return std::string(out, length);
}

Real from_bits(std::uint32_t bits) { return Real(std::bit_cast<float>(bits)); }

struct TextCase {
    Real value;
    int decimals;
    std::string expected;
};

std::string zeros(std::size_t count) { return std::string(count, '0'); }

TEST(FixedPointText, DigitsRoundingAndSign) {
    const std::string MAX_FLOAT_DIGITS = "3402823" + zeros(32);  // 3.4028234663852886e38, 39 digits
    const TextCase cases[] = {
        // no decimals: "0." only when nothing before the point
        {Real(0.0f), 0, "0."},
        {Real(-0.0f), 0, "0."},
        {Real(0.4f), 0, "0."},
        {Real(-0.4f), 0, "0."},
        {Real(0.5f), 0, "1."},
        {Real(-0.5f), 0, "-1."},
        {Real(2.5f), 0, "3."},
        {Real(123.0f), 0, "123."},
        // the first digit alone decides (no digit is kept)
        {Real(0.005f), 2, ".00"},  // 0.00499999988...
        {Real(0.006f), 2, ".01"},
        {Real(-0.006f), 2, "-.01"},
        {Real(-0.004f), 2, ".00"},
        {Real(-0.0f), 2, ".00"},
        {Real(-0.0001f), 3, ".000"},  // below the field's last place
        // a carry out of the first digit adds one, even behind leading zeros
        {Real(1e-5f), 5, ".00001"},  // 0.00000999999974...
        {Real(0.996f), 2, "1.00"},
        {Real(-0.9996f), 3, "-1.000"},
        {Real(0.99999994f), 6, "1.000000"},
        {Real(0.99999994f), 7, ".9999999"},  // 0.999999940395...: the eighth digit is 4
        // at most seven significant digits; the positions after them show 0
        {Real(12345.678f), 3, "12345.680"},  // 12345.677734375
        {Real(0.1f), 10, ".1000000000"},     // 0.100000001490116...
        {Real(0.33333334f), 10, ".3333333000"},
        {Real(16777216.0f), 0, "16777220."},
        {Real(-16777216.0f), 1, "-16777220.0"},
        {Real(1234567.5f), 0, "1234568."},
        {Real(1234567.5f), 1, "1234568.0"},
        // exact halves go away from zero, values just below a half do not
        {Real(0.125f), 2, ".13"},
        {Real(-0.375f), 2, "-.38"},
        {Real(2.675f), 2, "2.67"},    // 2.67499995...
        {Real(12.345f), 2, "12.35"},  // 12.34500027...
        // the ends of the range: exact digits far beyond those shown
        {Real(std::numeric_limits<float>::max()), 0, MAX_FLOAT_DIGITS + "."},
        {Real(-std::numeric_limits<float>::max()), 2, "-" + MAX_FLOAT_DIGITS + ".00"},
        {from_bits(0x0000'0001u), 43, "." + zeros(43)},  // 1.4012984643e-45
        {from_bits(0x0000'0001u), 44, "." + zeros(44)},  // first digit 1: not reached
        {from_bits(0x0000'0001u), 45, "." + zeros(44) + "1"},
        {from_bits(0x8000'0001u), 46, "-." + zeros(44) + "14"},
        {from_bits(0x0080'0000u), 45, "." + zeros(37) + "11754940"},  // 1.17549435082e-38
        {from_bits(0x007F'FFFFu), 44, "." + zeros(37) + "1175494"},   // 1.17549421069e-38
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(text_of(c.value, c.decimals), c.expected)
            << "value " << static_cast<double>(c.value.stored()) << " with " << c.decimals << " decimals";
    }
}

TEST(FixedPointText, MarkersForValuesThatAreNoNumbers) {
    const struct {
        std::uint32_t bits;
        const char* expected;
    } cases[] = {
        {0x7F80'0000u, "1#INF"}, {0xFF80'0000u, "1#INF"},  // no sign
        {0xFFC0'0000u, "1#IND"},                           // the indefinite value
        {0x7FC0'0000u, "1#NAN"}, {0xFFC0'0001u, "1#NAN"}, {0x7F80'0001u, "1#NAN"}, {0xFFFF'FFFFu, "1#NAN"},
    };
    for (const auto& c : cases) {
        for (int decimals : {0, 3}) EXPECT_EQ(text_of(from_bits(c.bits), decimals), c.expected) << std::hex << c.bits;
    }
}

TEST(FixedPointText, LongTextIsCutAtTheBufferSize) {
    char out[ms::FIXED_TEXT_MAX + 8];
    std::fill(std::begin(out), std::end(out), '#');
    const std::size_t length = ms::fixed_point_text(Real(-1.0f), 100, out);
    ASSERT_EQ(length, ms::FIXED_TEXT_MAX);
    EXPECT_EQ(std::string(out, length), "-1." + zeros(ms::FIXED_TEXT_MAX - 3));
    EXPECT_EQ(out[ms::FIXED_TEXT_MAX], '#');
}

// The field as its bytes: blanks, the shown part of the text, the fill.
std::string field_of(Real value, int decimals, int width) {
    const std::string text = text_of(value, decimals);
    const ms::FixedFieldLayout field = ms::fixed_field_layout(value, static_cast<std::int64_t>(text.size()), width);
    return std::string(field.blanks, ' ') + text.substr(0, field.shown) + std::string(field.filled, field.fill);
}

TEST(FixedFieldLayout, JustifiesFitsAndFillsOverflowsAndMarkers) {
    const struct {
        Real value;
        int decimals;
        int width;
        std::string expected;
    } cases[] = {
        // fits: right-justified with blanks
        {Real(12.345f), 2, 8, "   12.35"},
        {Real(-0.5f), 2, 8, "    -.50"},
        {Real(0.0f), 0, 8, "      0."},
        // exactly fills: no blank
        {Real(12345.67f), 2, 8, "12345.67"},
        {Real(-1234.5f), 3, 9, "-1234.500"},
        {Real(0.0f), 0, 2, "0."},
        // one byte too long, of either sign: asterisks over the whole width
        {Real(123456.7f), 2, 8, "********"},
        {Real(-12345.67f), 2, 8, "********"},
        {Real(-0.5f), 2, 3, "***"},
        {Real(1.0f), 2, 0, ""},
        {Real(1.0f), 2, -3, ""},  // a negative width is 0
        // markers: never asterisks nor blanks; cut, or filled with points
        {from_bits(0x7F80'0000u), 2, 8, "1#INF..."},
        {from_bits(0xFF80'0000u), 3, 8, "1#INF..."},
        {from_bits(0xFFC0'0000u), 3, 5, "1#IND"},
        {from_bits(0x7FC0'0000u), 2, 6, "1#NAN."},
        {from_bits(0x7FC0'0000u), 2, 3, "1#N"},
        {from_bits(0x7F80'0000u), 0, 0, ""},
        {from_bits(0xFFC0'0000u), 0, -1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field_of(c.value, c.decimals, c.width), c.expected)
            << "value " << static_cast<double>(c.value.stored()) << " with " << c.decimals << " decimals in "
            << c.width;
    }
}

TEST(FixedFieldLayout, IsAlwaysTheWidthAndTakesTheWholeLengthOfALongText) {
    // A text longer than the buffer: its whole length counts, so a wide
    // field still shows asterisks where only the cut text would fit.
    const std::int64_t whole = 3 + 100;  // "-1." and 100 zeros
    const ms::FixedFieldLayout wide = ms::fixed_field_layout(Real(-1.0f), whole, 90);
    EXPECT_EQ(wide.fill, '*');
    EXPECT_EQ(wide.shown, 0u);
    EXPECT_EQ(wide.filled, 90u);
    const ms::FixedFieldLayout wider = ms::fixed_field_layout(Real(-1.0f), whole, 200);
    EXPECT_EQ(wider.blanks, 97u);
    EXPECT_EQ(wider.shown, 103u);
    EXPECT_EQ(wider.filled, 0u);
    for (int width = 0; width <= 12; ++width) {
        for (const Real value : {Real(-1234.5f), Real(0.25f), from_bits(0x7F80'0000u), from_bits(0xFFC0'0000u)}) {
            EXPECT_EQ(field_of(value, 2, width).size(), static_cast<std::size_t>(width)) << width;
        }
    }
}

// Where no more than seven digits are shown, the text must be |v| x 10^d
// rounded half away from zero to an integer. For Reals from 2^-16 up and at
// most seven decimals that product and the added half are exact in the
// working format, which makes it an independent check of the decimal digits
// across many binades.
TEST(FixedPointText, AgreesWithExactScaledRounding) {
    const std::uint32_t first = std::bit_cast<std::uint32_t>(0x1p-16f);
    const std::uint32_t last = std::bit_cast<std::uint32_t>(1e7f);
    constexpr std::uint32_t STRIDE = 1543;
    const long double powers[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L};
    int checked = 0;
    for (std::uint32_t bits = first; bits < last; bits += STRIDE) {
        for (std::uint32_t sign : {0u, 0x8000'0000u}) {
            const Real value = from_bits(bits | sign);
            const long double magnitude = std::fabs(static_cast<long double>(value));
            for (int d = 0; d <= 7; ++d) {
                const long double scaled = magnitude * powers[d];
                if (scaled >= 1e7L) break;
                const auto rounded = static_cast<std::uint64_t>(std::floor(scaled + 0.5L));
                const auto unit = static_cast<std::uint64_t>(powers[d]);
                std::string expected = sign != 0 && rounded != 0 ? "-" : "";
                if (rounded >= unit) expected += std::to_string(rounded / unit);
                if (d == 0 && rounded == 0) expected += "0";
                expected += ".";
                if (d > 0) {
                    const std::string fraction = std::to_string(rounded % unit);
                    expected += zeros(static_cast<std::size_t>(d) - fraction.size()) + fraction;
                }
                ASSERT_EQ(text_of(value, d), expected) << std::hex << (bits | sign) << std::dec << " with " << d;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100000);
}

}  // namespace
