// The station tool and the dialogue, both run as processes on the same
// station texts, agree on every station: the dialogue's printed fields are
// the tool's stored values shown the dialogue's way.
#include "magstation/text.hpp"
#include "numeric/arithmetic.hpp"
#include "support/child.hpp"
#include "thousandths.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace magstation {
namespace {

// The directory macro must be a string literal, since it is joined to the path by standing next to
// it. Both programs have to be built before these tests run.
const std::string DIALOGUE = MAGSTATION_BINARY_DIR "/dialogue/magstation";
const std::string TOOL = MAGSTATION_BINARY_DIR "/tools/magstation-table";

// Stations over the whole globe in the forms that both read alike: the
// stations of the dialogue's own tests, then random ones with one to five
// decimals, exponents, signs, longitudes beyond 0 ... 360 and every separator.
std::vector<std::string> station_texts() {
    // 40,250 has to stay first: a test below compares the first station with fixed numbers.
    std::vector<std::string> texts = {
        "40,250",  "0,0",        "45,10",       "45,90",       "0,90",        "-30,300",  "0,180",  "90,0",
        "-90,123", "78.6,290.2", "-78.6,110.2", "1.5E1,1.2D2", "4.5+1 2.5-1", "+12.,-.5", "-0,360",
    };
    std::mt19937 generator(4242);
    const char* const separators[] = {",", " ", " , ", "\t", "  "};
    for (int i = 0; i < 3000; ++i) {
        const int decimals = 1 + static_cast<int>(generator() % 5);
        long scale = 1;
        for (int d = 0; d < decimals; ++d) scale *= 10;
        // Whole steps of 1 / scale, from -90 to 90 with both poles included, which is what the + 1
        // is for. With one decimal the draw is 0 to 1800, less 900.
        const long lat = static_cast<long>(generator() % static_cast<std::uint32_t>(180 * scale + 1)) - 90 * scale;
        // From 0 to just below 360. The two shifts that follow can both apply, as at i = 170, so
        // the longitudes run from -180 to just below 720.
        long lon = static_cast<long>(generator() % static_cast<std::uint32_t>(360 * scale));
        if (i % 10 == 0) lon -= 180 * scale;  // west longitudes as negatives
        if (i % 17 == 0) lon += 360 * scale;  // and beyond a full turn
        // Writes a count of steps as a decimal without floating point. The sign is set by hand
        // because the whole part may be 0 and would lose it: -5 steps of a tenth must become -0.5.
        auto decimal = [&](long v) {
            const long magnitude = v < 0 ? -v : v;
            std::string digits = std::to_string(magnitude % scale);
            // Restores the leading zeros of the fraction, so that 7 with three decimals is written
            // 007.
            digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
            std::string text = v < 0 ? "-" : "";
            text += std::to_string(magnitude / scale);
            text += '.';
            text += digits;
            return text;
        };
        std::string lat_text = decimal(lat);
        // E0 leaves the value alone and only brings the exponent form into the random stations.
        if (i % 13 == 0) lat_text = decimal(lat) + "E0";
        texts.push_back(lat_text + separators[generator() % 5] + decimal(lon));
    }
    return texts;
}

// Removes leading blanks only. Blanks after a number would stay and make the comparison fail.
std::string trimmed(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    return std::string(field);
}

// The dialogue's five fields of each station, from its redirected output.
std::vector<std::vector<std::string>> dialogue_fields(const std::string& out) {
    std::vector<std::vector<std::string>> stations;
    struct Field {
        std::string_view label;
        int count;
    };
    // The labels must stand in the order of the output, because each search goes on from the end
    // of the last field. The blank before "DIP=" and the one before the equals sign in "MODIFIED
    // DIP =" keep those two labels apart. The counts add up to the five values the tests index.
    const Field fields[] = {{"GMlat, GMlong = ", 2}, {"MODIFIED DIP =", 1}, {" fH=", 1}, {" DIP=", 1}};
    std::size_t at = 0;
    for (;;) {
        std::vector<std::string> values;
        for (const Field& f : fields) {
            const std::size_t found = out.find(f.label, at);
            // The end of the output, or a station that is cut short. Its partial values are
            // dropped, and the callers notice through the number of stations.
            if (found == std::string::npos) return stations;
            at = found + f.label.size();
            // Each number takes eight characters directly after its label or after the number
            // before it.
            for (int k = 0; k < f.count; ++k, at += 8) values.push_back(trimmed(std::string_view(out).substr(at, 8)));
        }
        stations.push_back(values);
    }
}

using testing::stored_thousandths;

TEST(DialogueAgreement, EveryStationGivesTheDialoguesFields) {
    const auto texts = station_texts();
    std::string dialogue_input, tool_input;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The dialogue reads an answer after each station: y goes on to the next and n ends the
        // run, so the last station must have n. The tool takes just one station per line.
        dialogue_input += texts[i] + (i + 1 < texts.size() ? "\ny\n" : "\nn\n");
        tool_input += texts[i] + "\n";
    }
    const auto dialogue = testing::run_program(DIALOGUE, {}, dialogue_input);
    ASSERT_EQ(dialogue.status, 0) << testing::visible(dialogue.err);
    const auto tool = testing::run_program(TOOL, {}, tool_input);
    ASSERT_EQ(tool.status, 0) << tool.err;

    const auto expected = dialogue_fields(dialogue.out);
    ASSERT_EQ(expected.size(), texts.size());
    // Fixed numbers for the first station. Without them, two programs wrong in the same way would
    // still agree.
    EXPECT_EQ(expected[0], (std::vector<std::string>{"48.22", "312.08", "52.96", "1.352", "66.446"}));
    std::istringstream rows(tool.out);
    std::string row;
    std::getline(rows, row);  // the header
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(std::getline(rows, row));
        std::istringstream in(row);
        std::vector<std::string> columns;
        for (std::string c; in >> c;) columns.push_back(c);
        // The five results are columns 2 to 6, so the count is checked before they are indexed.
        ASSERT_EQ(columns.size(), 7u) << row;
        for (std::size_t k = 0; k < 5; ++k) {
            char field[FIXED_TEXT_MAX];
            // The first three fields have two decimals and the last two have three, as in 48.22
            // and 1.352. The string is then built from the returned length.
            const std::size_t n = fixed_point_text(stored_thousandths(columns[2 + k]), k < 3 ? 2 : 3, field);
            EXPECT_EQ(std::string(field, n), expected[i][k]) << texts[i] << " -> " << row << ", field " << k;
        }
    }
}

// --screen prints the dialogue's own fields, without their blanks. They
// are the stored values rounded once to two or three decimals, so they do
// not follow from the three-decimal column by rounding it again.
TEST(DialogueAgreement, ScreenColumnsAreTheDialoguesFields) {
    const auto texts = station_texts();
    std::string dialogue_input, tool_input;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        dialogue_input += texts[i] + (i + 1 < texts.size() ? "\ny\n" : "\nn\n");
        tool_input += texts[i] + "\n";
    }
    const auto dialogue = testing::run_program(DIALOGUE, {}, dialogue_input);
    ASSERT_EQ(dialogue.status, 0) << testing::visible(dialogue.err);
    const auto screen = testing::run_program(TOOL, {"--screen"}, tool_input);
    ASSERT_EQ(screen.status, 0) << screen.err;
    // The same stations without --screen, to have the three-decimal columns for the second
    // rounding below.
    const auto stored = testing::run_program(TOOL, {}, tool_input);
    ASSERT_EQ(stored.status, 0) << stored.err;

    const auto expected = dialogue_fields(dialogue.out);
    ASSERT_EQ(expected.size(), texts.size());
    // Splits a table at its blanks and drops the header, so that rows and stations share an index.
    auto columns_of = [](const std::string& out) {
        std::vector<std::vector<std::string>> table;
        std::istringstream rows(out);
        std::string row;
        std::getline(rows, row);  // the header
        while (std::getline(rows, row)) {
            std::istringstream in(row);
            std::vector<std::string> columns;
            for (std::string c; in >> c;) columns.push_back(c);
            table.push_back(columns);
        }
        return table;
    };
    const auto screen_rows = columns_of(screen.out), stored_rows = columns_of(stored.out);
    ASSERT_EQ(screen_rows.size(), texts.size());
    ASSERT_EQ(stored_rows.size(), texts.size());
    int rounded_again_differs = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(screen_rows[i].size(), 7u);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(screen_rows[i][2 + k], expected[i][k]) << texts[i] << ", field " << k;
        // The three-decimal text rounded to two decimals, halves away from zero.
        for (std::size_t k = 0; k < 3; ++k) {
            // The digits are gathered without the point, which gives thousandths only because the
            // column has three decimals. 1.235 becomes 1235, and (1235 + 5) / 10 is 124, shown as
            // 1.24.
            const std::string& text = stored_rows[i][2 + k];
            const bool negative = text[0] == '-';
            long thousandths = 0;
            for (const char c : text)
                if (c >= '0' && c <= '9') thousandths = thousandths * 10 + (c - '0');
            const long hundredths = (thousandths + 5) / 10;
            char again[32];
            // The sign is left out when the rounded value is zero, so -0.004 does not turn into
            // -0.00.
            std::snprintf(again, sizeof again, "%s%ld.%02ld", negative && hundredths != 0 ? "-" : "", hundredths / 100,
                          hundredths % 100);
            std::string shown = again;
            // Drops the zero before the point, with or without a sign, so that a difference
            // counted below lies in the digits and not in the layout.
            if (shown.rfind("0.", 0) == 0) shown.erase(0, 1);
            if (shown.rfind("-0.", 0) == 0) shown.erase(1, 1);
            rounded_again_differs += shown != expected[i][k];
        }
    }
    // Proves that the stations include enough cases where rounding twice goes wrong. If the count
    // were near zero, the comparison above could not tell --screen from a second rounding of the
    // printed column.
    EXPECT_GT(rounded_again_differs, 100);
}

}  // namespace
}  // namespace magstation
