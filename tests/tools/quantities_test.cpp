// The station tool's result columns are the library's quantities catalogue:
// their names in its order in every header line, and under each name the
// value of the catalogue's member for it.
#include "magstation/quantities.hpp"
#include "tools/table/table.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace magstation::table {
namespace {

// Splits on one separator character and drops empty pieces, so a run of blanks counts as one
// separator. An empty CSV field would vanish too, which the header lines compared here do not
// contain.
std::vector<std::string> words(std::string_view line, char separator) {
    std::vector<std::string> list;
    std::string word;
    std::istringstream in{std::string(line)};
    while (std::getline(in, word, separator))
        if (!word.empty()) list.push_back(word);
    return list;
}

// The catalogue's names: the stored values, and with all the others after them.
std::vector<std::string> catalogue_columns(bool all) {
    // Two passes keep the catalogue's order within each group. A single pass would mix the two
    // groups wherever the catalogue itself does.
    std::vector<std::string> names;
    for (const Quantity& q : QUANTITIES)
        if (q.thousandths) names.emplace_back(q.name);
    for (const Quantity& q : QUANTITIES)
        if (all && !q.thousandths) names.emplace_back(q.name);
    return names;
}

// Each case expects the input columns first and then the catalogue's names. The header comes from
// header() directly, or, when the input's own fields are kept, from processing a header line that
// the results' names extend.
TEST(Quantities, HeaderLinesNameTheCatalogueInItsOrder) {
    struct Case {
        bool csv, all, keep_fields;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        {false, false, false, {"#", "lat", "lon"}},
        {false, true, false, {"#", "lat", "lon"}},
        {true, true, false, {"lat", "lon"}},
        {true, true, true, {"lat", "lon", "field3"}},
    };
    for (const Case& c : cases) {
        Options o;
        o.csv = c.csv;
        o.all = c.all;
        o.keep_fields = c.keep_fields;
        const char separator = c.csv ? ',' : ' ';
        // For the blank-separated cases the leading "#" is a word of its own after splitting, so
        // it is listed among the inputs.
        std::vector<std::string> want = c.inputs;
        for (const std::string& name : catalogue_columns(c.all)) want.push_back(name);

        TextBuffer out;
        if (c.keep_fields) {
            LineProcessor p(o);
            p.expect_header();
            TextBuffer messages;
            p.process("lat,lon,field3\n", 1, out, messages);
        } else {
            LineProcessor(o).header(out);
        }
        std::string_view text = out.view();
        // Must come before remove_suffix, which is undefined on an empty view.
        ASSERT_FALSE(text.empty());
        text.remove_suffix(1);  // the LF
        EXPECT_EQ(words(text, separator), want) << out.view();
        // The count covers the results alone, without the input columns or the "#".
        EXPECT_EQ(RowFormat(o).result_columns(), static_cast<int>(catalogue_columns(c.all).size()));
    }
}

TEST(Quantities, EachColumnHoldsItsQuantity) {
    Options o;
    o.all = true;
    o.jobs = 1;
    TextBuffer out, messages;
    LineProcessor p(o);
    p.header(out);
    ASSERT_EQ(p.process("40 250\n-33.5 18.25\n", 1, out, messages), 0u) << messages.view();
    std::istringstream lines{std::string(out.view())};
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // Skips the "# " so that names and row values share the same indexes.
    const std::vector<std::string> header = words(line.substr(2), ' ');
    // All four numbers are exact in binary floating point, so the library is given the same values
    // as the text lines spell.
    for (const auto& [lat, lon] : {std::pair{40.0f, 250.0f}, std::pair{-33.5f, 18.25f}}) {
        ASSERT_TRUE(std::getline(lines, line));
        const std::vector<std::string> row = words(line, ' ');
        ASSERT_EQ(row.size(), header.size()) << line;
        const StationResult r = compute_station(Real(lat), Real(lon));
        ASSERT_TRUE(r);
        for (const Quantity& q : QUANTITIES) {
            // The column is found by its name, so this test does not depend on the order. A
            // missing name leaves column at header.size(), which the assertion below catches
            // before the row is indexed.
            std::size_t column = 0;
            while (column < header.size() && header[column] != q.name) ++column;
            ASSERT_LT(column, header.size()) << q.name;
            char text[NUMBER_TEXT_MAX];
            const Real value = r.values.*q.member;
            // The expected text uses the format of the quantity's group, and the string is built
            // from the range up to the returned end.
            char* end = q.thousandths ? format_thousandths(value, text) : format_nine_digits(value, text);
            EXPECT_EQ(row[column], std::string(text, end)) << q.name << " of " << lat << ", " << lon;
        }
    }
}

}  // namespace
}  // namespace magstation::table
