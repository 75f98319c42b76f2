// The magstation-table program on station lists as people keep them: CSV
// with a semicolon or a tab for its delimiter and decimal commas, columns
// named by the header, an altitude for each station, hemisphere letters,
// and the nan rows the tool writes read back in.
#include "table_runs.hpp"
#include "tools/table/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace magstation {
namespace {

using testing::ChildResult;
using testing::lines_of;
using testing::table_tool;

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The columns of an output line: a CSV line's at its delimiter (no test
// here quotes one), a blank line's at its blanks, without the header's "# ".
std::size_t column_count(std::string line, char separator) {
    if (separator == ' ' && line.rfind("# ", 0) == 0) line.erase(0, 2);
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), separator)) + 1;
}

// The results that follow `kept` fields in each row of a run's output.
std::vector<std::string> results_after(const std::string& out, std::size_t kept, char separator) {
    std::vector<std::string> results;
    for (const std::string& line : lines_of(out)) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < kept; ++i) at = line.find(separator, at) + 1;
        results.push_back(line.substr(at));
    }
    return results;
}

// A semicolon CSV writes what the comma CSV writes for the same stations,
// with its delimiter, and with a decimal comma in its numbers when its first
// row's numbers have one; a tab CSV the same with tabs.
TEST(Forms, DelimitersAndDecimalCommas) {
    const auto comma = table_tool({"--csv", "--fields", "3,4"},
                                  "code,name,lat,lon\nBOU,Boulder,40.14,254.76\nKIR,Kiruna,67.84,20.42\n");
    ASSERT_EQ(comma.status, 0) << comma.err;
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string out;  // the comma CSV's output, its commas and points changed so
    };
    const std::string semicolons = replaced(comma.out, ',', ';');
    const std::string decimal_commas = replaced(semicolons, '.', ',');
    const Case cases[] = {
        {{"--csv", "--fields", "3,4"},
         "code;name;lat;lon\nBOU;Boulder;40,14;254,76\nKIR;Kiruna;67,84;20,42\n",
         decimal_commas},
        // The first row's numbers have no decimal comma: points.
        {{"--csv", "--fields", "3,4"},
         "code;name;lat;lon\nBOU;Boulder;40.14;254.76\nKIR;Kiruna;67.84;20.42\n",
         semicolons},
        {{"--csv", "--fields", "3,4"},
         "code\tname\tlat\tlon\nBOU\tBoulder\t40.14\t254.76\nKIR\tKiruna\t67.84\t20.42\n",
         replaced(comma.out, ',', '\t')},
        // The delimiter given: the first line has as many commas as
        // semicolons, which would make it a comma CSV.
        {{"--csv", "--fields", "3,4", "--delimiter", ";"},
         "code,x;name,y,z;lat;lon\nBOU;Boulder;40,14;254,76\nKIR;Kiruna;67,84;20,42\n",
         "code,x;name,y,z;lat;lon" + decimal_commas.substr(decimal_commas.find(";gm_lat"))},
        {{"--csv", "--fields", "3,4", "--delimiter=\\t"},
         "code\tname\tlat\tlon\nBOU\tBoulder\t40.14\t254.76\nKIR\tKiruna\t67.84\t20.42\n",
         replaced(comma.out, ',', '\t')},
        {{"--csv", "--fields", "3,4", "--delimiter", "TAB"},
         "code\tname\tlat\tlon\nBOU\tBoulder\t40.14\t254.76\nKIR\tKiruna\t67.84\t20.42\n",
         replaced(comma.out, ',', '\t')},
    };
    for (const Case& c : cases) {
        const auto r = table_tool(c.arguments, c.input);
        EXPECT_EQ(r.status, 0) << c.input << r.err;
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
    }
    // Without --fields: two values, echoed as numbers with the decimal comma.
    const auto plain_comma = table_tool({"--csv"}, "40.14,254.76\n");
    const auto plain = table_tool({"--csv"}, "lat;lon\n40,14;254,76\n");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, replaced(replaced(plain_comma.out, ',', ';'), '.', ','));
    // A decimal comma is no decimal point with a comma delimiter.
    const auto with_commas = table_tool({"--csv", "--fields", "2,3"}, "a,b,c\nX,\"40,14\",250\n");
    EXPECT_EQ(with_commas.status, 1);
    EXPECT_EQ(with_commas.err, "magstation-table: line 2: \"X,\"40,14\",250\": lat \"40,14\": F6103 invalid number\n");
}

TEST(Forms, DelimiterOptionTakesThreeDelimiters) {
    for (const char* delimiter : {",", ";", "\t", "\\t", "tab", "Tab"}) {
        const auto r = table_tool({"--csv", "--delimiter", delimiter}, "40;250\n");
        EXPECT_NE(r.status, 2) << delimiter << r.err;
    }
    const std::vector<std::vector<std::string>> cases = {
        {"--csv", "--delimiter", "|"}, {"--csv", "--delimiter", ""}, {"--csv", "--delimiter", ";;"},
        {"--delimiter", ";"},          {"--csv", "--delimiter"},
    };
    for (const auto& arguments : cases) {
        const auto r = table_tool(arguments, "40;250\n");
        EXPECT_EQ(r.status, 2) << arguments.back();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

// Every mode writes as many columns in its header as in each row, for
// stations that compute and for stations that fail.
TEST(Forms, HeaderAndRowsHaveTheSameColumns) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        char separator;
    };
    const std::string stations = "40 250\n180 0\nx 1\n";
    const Case cases[] = {
        {{}, stations, ' '},
        {{"--all"}, stations, ' '},
        {{"--screen"}, stations, ' '},
        {{"--inverse"}, stations, ' '},
        {{"--csv"}, "40,250\n180,0\nx,1\n", ','},
        {{"--csv", "--all"}, "lat,lon\n40,250\n180,0\n", ','},
        {{"--csv", "--inverse"}, "40,250\nnan,0\n", ','},
        {{"--csv"}, "lat;lon\n40,5;250\n180;0\n", ';'},
        {{"--csv", "--screen"}, "lat\tlon\n40.5\t250\n180\t0\n", '\t'},
        {{"--fields", "2,3"}, "A 40 250\nB 180 0\nC x 1\n", ' '},
        {{"--fields", "2,3", "--all"}, "A 40 250\nB 180 0\n", ' '},
        {{"--fields", "2,3", "--inverse"}, "A 40 250\nB nan 0\n", ' '},
        {{"--csv", "--fields", "2,3"}, "A,40,250,x\nB,180,0,y\n", ','},
        {{"--csv", "--fields", "3,4"}, "code;name;lat;lon\nBOU;Boulder;40,14;254,76\nX;Y;180;0\n", ';'},
        {{"--csv", "--fields", "3,4", "--screen"}, "code\tname\tlat\tlon\nBOU\tBoulder\t40.14\t254.76\n", '\t'},
        {{"--csv", "--fields", "2,3,4"}, "A,40,250,100\nB,40,250,-7000\n", ','},
        {{"--fields", "lat,lon", "--csv", "--all"}, "code;lat;lon\nA;40;250\n", ';'},
    };
    for (const Case& c : cases) {
        const auto r = table_tool(c.arguments, c.input);
        ASSERT_NE(r.status, 2) << c.input << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 2u) << c.input;
        const std::size_t header = column_count(lines[0], c.separator);
        EXPECT_GE(header, 4u) << lines[0];
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(column_count(lines[i], c.separator), header) << c.input << "\n" << lines[0] << "\n" << lines[i];
    }
}

// "nan", as the tool writes a value it has not, reads as a failed station
// in either direction: the row of a failed station again, its own message
// and the status 1. So the rows of a failed forward run read back.
TEST(Forms, NanInputGivesTheRowOfAFailedStation) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
        std::string row;
        std::string message;  // after "magstation-table: line 1: "
    };
    const Case cases[] = {
        {{}, "nan 10", "nan 10 nan nan nan nan nan", "\"nan 10\": lat: nan input"},
        {{}, "10,NaN", "10 nan nan nan nan nan nan", "\"10,NaN\": lon: nan input"},
        {{"--inverse"}, "nan nan", "nan nan nan nan", "\"nan nan\": gm_lat: nan input"},
        {{"--inverse"}, "45 NAN", "45 nan nan nan", "\"45 NAN\": gm_long: nan input"},
        {{"--fields", "2,3"}, "A nan 250", "A nan 250 nan nan nan nan nan", "\"A nan 250\": lat: nan input"},
        // A text that does not read comes before a nan.
        {{}, "nan x", "nan nan nan nan nan nan nan", "\"nan x\": lon \"x\": F6103 invalid number"},
        {{}, "nanx 1", "nan 1 nan nan nan nan nan", "\"nanx 1\": lat \"nanx\": F6103 invalid number"},
    };
    for (const Case& c : cases) {
        const auto r = table_tool(c.arguments, c.line + "\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(lines_of(r.out).back(), c.row) << c.line;
        EXPECT_EQ(r.err, "magstation-table: line 1: " + c.message + "\n") << c.line;
    }
    // A forward CSV run with --all and a failed station, read back by its
    // gm_lat_raw and gm_long_raw columns.
    const auto forward = table_tool({"--csv", "--all"}, "40,250\n180,0\n");
    ASSERT_EQ(forward.status, 1);
    const auto back = table_tool({"--csv", "--inverse", "--fields", "gm_lat_raw,gm_long_raw"}, forward.out);
    EXPECT_EQ(back.status, 1) << back.err;
    const auto rows = lines_of(back.out);
    ASSERT_EQ(rows.size(), 3u) << back.out;
    EXPECT_EQ(rows[0], lines_of(forward.out)[0] + ",lat,lon");
    EXPECT_EQ(rows[1].find("nan"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2], lines_of(forward.out)[2] + ",nan,nan");
    EXPECT_EQ(back.err, "magstation-table: line 3: \"" + lines_of(forward.out)[2] + "\": gm_lat: nan input\n");
}

// --fields takes the header's names, in any case, beside numbers, also of
// a header of words without --csv; a name the header lacks ends the run
// before any row.
TEST(Forms, FieldsByName) {
    const std::string input = "code,Lat,LON,height\nKIR,67.84,20.42,0\n";
    const auto numbered = table_tool({"--csv", "--fields", "2,3"}, input);
    ASSERT_EQ(numbered.status, 0);
    for (const char* fields : {"lat,lon", "LAT,Lon", "Lat,3", "2,lon"}) {
        const auto r = table_tool({"--csv", "--fields", fields}, input);
        EXPECT_EQ(r.status, 0) << fields << r.err;
        EXPECT_EQ(r.out, numbered.out) << fields;
    }
    const auto words = table_tool({"--fields", "lat,lon"}, "code Lat LON height\nKIR 67.84 20.42 0\n");
    EXPECT_EQ(words.status, 0) << words.err;
    EXPECT_EQ(words.out, replaced(numbered.out, ',', ' ').insert(0, "# "));
    struct Refused {
        std::vector<std::string> arguments;
        std::string input;
        std::string err;  // "" for a usage error, which ends with the hint to --help
    };
    const Refused refused[] = {
        {{"--csv", "--fields", "lat,longitude"},
         input,
         "magstation-table: --fields: no column \"longitude\" in the header line \"code,Lat,LON,height\"\n"},
        {{"--csv", "--fields", "lat,4"},
         "code,x,LON,lat\n1,2,3,4\n",
         "magstation-table: --fields: column 4 (\"lat\") is given twice\n"},
        {{"--csv", "--fields", "2,lat"}, input, "magstation-table: --fields: column 2 (\"lat\") is given twice\n"},
        {{"--csv", "--fields", "lat,LAT"}, input, ""},
        {{"--csv", "--fields", "lat,,lon"}, input, ""},
    };
    for (const Refused& c : refused) {
        const auto r = table_tool(c.arguments, c.input);
        EXPECT_EQ(r.status, 2) << c.arguments.back();
        EXPECT_EQ(r.out, "") << c.arguments.back();
        if (c.err.empty())
            EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
    }
}

// A third field of --fields is each station's altitude: a row computes at
// its own altitude as --altitude computes all of them there; a bad one is a
// failed row of its own.
TEST(Forms, AltitudeOfEachRow) {
    struct Case {
        const char* altitude;  // the field
        const char* same_as;   // the --altitude whose results it gives; "" for a failed row
        std::string message;   // after "magstation-table: line 2: "
    };
    const Case cases[] = {
        {"300", "300", ""},
        {"0", "0", ""},
        {"1000.5", "1000.5", ""},
        {"-1000", "-1000", ""},
        {"1000000", "1000000", ""},
        {"-7000", "", "\"B,40,250,-7000\": altitude -7000 is outside -1000 ... 1000000 km"},
        {"1E7", "", "\"B,40,250,1E7\": altitude 1e+07 is outside -1000 ... 1000000 km"},
        {"", "", "\"B,40,250,\": alt_km: empty value"},
        {"high", "", "\"B,40,250,high\": alt_km \"high\": F6103 invalid number"},
        {"nan", "", "\"B,40,250,nan\": alt_km: nan input"},
    };
    for (const Case& c : cases) {
        const std::string input = std::string("code,lat,lon,alt\nB,40,250,") + c.altitude + "\n";
        for (const char* fields : {"2,3,4", "lat,lon,ALT"}) {
            const auto r = table_tool({"--csv", "--fields", fields}, input);
            const auto rows = lines_of(r.out);
            ASSERT_EQ(rows.size(), 2u) << r.out;
            EXPECT_EQ(rows[0], "code,lat,lon,alt,gm_lat,gm_long,modip,fh,dip");
            if (*c.same_as != '\0') {
                const auto fixed = table_tool({"--csv", "--altitude", c.same_as}, "40,250\n");
                EXPECT_EQ(r.status, 0) << c.altitude << r.err;
                EXPECT_EQ(results_after(r.out, 4, ',')[1], results_after(fixed.out, 2, ',')[1]) << c.altitude;
            } else {
                EXPECT_EQ(r.status, 1) << c.altitude;
                EXPECT_EQ(rows[1], "B,40,250," + std::string(c.altitude) + ",nan,nan,nan,nan,nan");
                EXPECT_EQ(r.err, "magstation-table: line 2: " + c.message + "\n");
            }
        }
    }
    // The tool's header names the altitude field; rows of different
    // altitudes in one batch each get their own.
    const auto mixed = table_tool({"--fields", "3,2,1", "--all"}, "0 250 40\n300 250 40\n110 250 40\n");
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    const auto rows = lines_of(mixed.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 30), "# alt_km lon lat gm_lat gm_lon");
    const char* heights[] = {"0", "300", "110"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto fixed = table_tool({"--all", "--altitude", heights[i]}, "40 250\n");
        EXPECT_EQ(results_after(mixed.out, 3, ' ')[1 + i], results_after(fixed.out, 2, ' ')[1]) << heights[i];
    }
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--inverse", "--fields", "1,2,3"}, {"--fields", "1,2,3", "--altitude", "100"}, {"--fields", "1,2,3,4"}}) {
        const auto r = table_tool(arguments, "1 2 3 4\n");
        EXPECT_EQ(r.status, 2) << arguments[1];
        EXPECT_EQ(r.out, "");
    }
}

// Hemisphere letters give the sign, and where they say which field is the
// latitude, they decide it.
TEST(Forms, HemisphereLetters) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
        std::string same_as;  // the line whose row this line's row is; "" for a failed row
        std::string message;  // the start of the message after "magstation-table: line 1: "
    };
    const Case cases[] = {
        {{}, "40.5N 105W", "40.5 -105", ""},
        {{}, "40.5n,105w", "40.5 -105", ""},
        {{}, "33.9S 18.4E", "-33.9 18.4", ""},
        {{}, "105W 40N", "40 -105", ""},
        {{}, "105W 40", "40 -105", ""},
        {{}, "105 40N", "40 105", ""},
        {{}, "40 105W", "40 -105", ""},
        // A field that begins with a letter is no plain number: read_real
        // reads E5 as an exponent alone, 0.
        {{}, "40 E5", "40 5", ""},
        {{}, "E5 40", "40 5", ""},
        {{}, "40 e1.5", "40 1.5", ""},
        {{"--inverse"}, "30S 10E", "-30 10", ""},
        {{"--csv"}, "lat;lon\n40,5N;105W", "lat;lon\n40,5;-105", ""},
        {{}, "40N 50N", "", "\"40N 50N\": both fields are latitudes"},
        {{}, "10E 20W", "", "\"10E 20W\": both fields are longitudes"},
        {{}, "95N 10E", "", "\"95N 10E\": lat \"95N\": "},
        {{}, "10 x5W", "", "\"10 x5W\": lon \"x5W\": "},
    };
    for (const Case& c : cases) {
        const auto r = table_tool(c.arguments, c.line + "\n");
        if (!c.same_as.empty()) {
            const auto twin = table_tool(c.arguments, c.same_as + "\n");
            EXPECT_EQ(r.status, 0) << c.line << r.err;
            EXPECT_EQ(r.out, twin.out) << c.line;
            EXPECT_EQ(r.err, "") << c.line;
        } else {
            EXPECT_EQ(r.status, 1) << c.line;
            const std::string row = lines_of(r.out).back();
            EXPECT_EQ(row.substr(row.size() - 19), "nan nan nan nan nan") << c.line;
            EXPECT_EQ(r.err.substr(0, 26 + c.message.size()), "magstation-table: line 1: " + c.message) << r.err;
        }
    }
    // With --fields the line is kept as written and the letters decide.
    const auto kept = table_tool({"--csv", "--fields", "2,3"}, "code,a,b\nBOU,105W,40N\n");
    const auto plain = table_tool({"--csv", "--fields", "2,3"}, "code,a,b\nBOU,40,-105\n");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(lines_of(kept.out)[1], "BOU,105W,40N" + lines_of(plain.out)[1].substr(11));
}

// The decisions of the first lines (the delimiter, the decimal mark, the
// named fields) hold for the lines that the computing threads take.
TEST(Forms, ThreadsKeepTheFirstLinesDecisions) {
    std::string input = "code;lat;lon;alt\n";
    for (int i = 0; i < 12000; ++i)
        input += "S" + std::to_string(i) + ";" + std::to_string(i % 170 - 85) + ",25;" + std::to_string(i % 360) +
                 ",5;" + std::to_string(i % 900) + "\n";
    const auto one = table_tool({"--csv", "--fields", "LAT,lon,alt", "--jobs", "1"}, input);
    EXPECT_EQ(one.status, 0) << one.err.substr(0, 400);
    EXPECT_EQ(lines_of(one.out).size(), 12001u);
    EXPECT_EQ(lines_of(one.out).back().find('.'), std::string::npos) << lines_of(one.out).back();
    const auto many = table_tool({"--csv", "--fields", "LAT,lon,alt", "--jobs", "6"}, input);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
}

}  // namespace
}  // namespace magstation
