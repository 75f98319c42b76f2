// The magstation-table program on station lists as spreadsheets, pandas and
// people write them: rows of any width under a header, decimal commas,
// quotes as RFC 4180 has them, degree signs and cp1252, the empty rows that
// spreadsheets leave, headers without --csv, heights in metres, and the
// edges of long lines and failed writes. Each case is a command a newcomer
// ran, with what the tool writes for it.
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

// The fields of a CSV line as RFC 4180 reads them: quotes open and close a
// field, "" inside them is a quote. -1 for a quote that is not closed.
int csv_fields(std::string_view line, char delimiter) {
    int fields = 1;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (line[i] == delimiter && !quoted) {
            ++fields;
        }
    }
    return quoted ? -1 : fields;
}

// Every line of a CSV output has the header line's columns.
void expect_header_width(const std::string& out, char delimiter, const std::string& label) {
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_FALSE(lines.empty()) << label;
    const int width = csv_fields(lines[0], delimiter);
    for (const std::string& line : lines) EXPECT_EQ(csv_fields(line, delimiter), width) << label << "\n" << line;
}

struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    std::string err;  // without "magstation-table: "; lines joined
    int status;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ChildResult r = table_tool(c.arguments, c.input);
        EXPECT_EQ(r.out, c.out) << c.input;
        std::string err;
        for (const std::string& line : lines_of(c.err))
            err += (line.rfind("Try ", 0) == 0 ? "" : "magstation-table: ") + line + "\n";
        EXPECT_EQ(r.err, err) << c.input;
        EXPECT_EQ(r.status, c.status) << c.input << r.err;
    }
}

const std::string RESULTS = "gm_lat,gm_long,modip,fh,dip";
const std::string BOU = "49.029,317.463,53.425,1.372,67.515";
const std::string HUA = "-0.702,354.592,3.172,0.682,3.140";
const std::string NANS = "nan,nan,nan,nan,nan";

// A row is padded to the header's width, so each value stays under its
// name; a row that cannot be placed (more fields than the header, an
// unclosed quote, a line over the limit) is nan in every column.
TEST(Spreadsheets, EveryRowHasTheHeadersWidth) {
    const std::string long_note(70000, 'x');
    expect_cases({
        // The newcomer's file: HUA has no note.
        {{"--csv", "--fields", "lat,lon"},
         "code,lat,lon,note\nBOU,40.14,254.76,\nHUA,-12.05,284.67\n",
         "code,lat,lon,note," + RESULTS + "\nBOU,40.14,254.76,," + BOU + "\nHUA,-12.05,284.67,," + HUA + "\n",
         "",
         0},
        // A name with an unquoted comma shifts every field after it.
        {{"--csv", "--fields", "3,4"},
         "code,name,lat,lon\nBOU,Boulder, CO,40.14,254.76\nHUA,Huancayo,-12.05,284.67\n",
         "code,name,lat,lon," + RESULTS + "\nnan,nan,nan,nan," + NANS + "\nHUA,Huancayo,-12.05,284.67," + HUA + "\n",
         "line 2: \"BOU,Boulder, CO,40.14,254.76\": expected at most 4 fields, as the header line has, found 5",
         1},
        // Fewer fields than --fields needs: padded, failed.
        {{"--csv", "--fields", "2,3"},
         "code,lat,lon,note\nBOU,40.14\n",
         "code,lat,lon,note," + RESULTS + "\nBOU,40.14,,," + NANS + "\n",
         "line 2: \"BOU,40.14\": expected at least 3 fields, found 2",
         1},
        // No header line: the first line's width is the header's.
        {{"--csv", "--fields", "2,3"},
         "BOU,40.14,254.76,a note\nHUA,-12.05,284.67\nX,1,2,3,4\n",
         "field1,lat,lon,field4," + RESULTS + "\nBOU,40.14,254.76,a note," + BOU + "\nHUA,-12.05,284.67,," + HUA +
             "\nnan,nan,nan,nan," + NANS + "\n",
         "line 3: \"X,1,2,3,4\": expected at most 4 fields, as the header line has, found 5",
         1},
        // An unclosed quote would swallow the rows after it in a reader.
        {{"--csv", "--fields", "2,3"},
         "code,lat,lon\n\"BOU,40.14,254.76\nHUA,-12.05,284.67\n",
         "code,lat,lon," + RESULTS + "\nnan,nan,nan," + NANS + "\nHUA,-12.05,284.67," + HUA + "\n",
         "line 2: \"\"BOU,40.14,254.76\": a quoted field has no closing quote",
         1},
        // A line over the limit, under a header of four columns.
        {{"--csv", "--fields", "2,3"},
         "code,lat,lon,note\nBOU,40.14,254.76," + long_note + "\nHUA,-12.05,284.67,n\n",
         "code,lat,lon,note," + RESULTS + "\nnan,nan,nan,nan," + NANS + "\nHUA,-12.05,284.67,n," + HUA + "\n",
         "line 2: \"BOU,40.14,254.76," + long_note.substr(0, 103) + "...\": line longer than 65536 bytes",
         1},
        // --fields beyond the header line's columns.
        {{"--csv", "--fields", "lat,5"},
         "code,lat,lon,note\nBOU,40.14,254.76,x\n",
         "",
         "--fields: column 5 is beyond the header line's 4 columns",
         2},
    });
    // Without a header too, and with the results of a failed station.
    const ChildResult r = table_tool({"--csv", "--fields", "2,3", "--all"},
                                     "A,40,250,x,y\nB,180,0\nC,1\nD,\"1\",\"2\",\"a,b\",\"c\"\"d\"\nE,1,2,3,4,5,6\n");
    EXPECT_EQ(r.status, 1);
    expect_header_width(r.out, ',', "--all");
}

// A semicolon file is written with decimal commas unless its first row shows
// decimal points and no decimal commas; --decimal-comma and --decimal-point
// say it at once, and a number with a decimal comma in a comma file is
// quoted. Numbers are read with either mark.
TEST(Spreadsheets, DecimalMarks) {
    expect_cases({
        // The newcomer's file: its first row has whole degrees.
        {{"--csv", "--fields", "lat,lon"},
         "code;lat;lon\nX;40;250\nBOU;40,14;254,76\n",
         "code;lat;lon;gm_lat;gm_long;modip;fh;dip\nX;40;250;48,224;312,083;52,958;1,352;66,446\n"
         "BOU;40,14;254,76;49,029;317,463;53,425;1,372;67,515\n",
         "",
         0},
        {{"--csv", "--fields", "lat,lon"},
         "code;lat;lon\nBOU;40.14;254.76\nX;40,5;250\n",
         "code;lat;lon;gm_lat;gm_long;modip;fh;dip\nBOU;40.14;254.76;49.029;317.463;53.425;1.372;67.515\n"
         "X;40,5;250;48.715;311.938;53.237;1.359;66.877\n",
         "",
         0},
        {{"--csv", "--fields", "lat,lon", "--decimal-point"},
         "code;lat;lon\nX;40;250\n",
         "code;lat;lon;gm_lat;gm_long;modip;fh;dip\nX;40;250;48.224;312.083;52.958;1.352;66.446\n",
         "",
         0},
        {{"--csv", "--decimal-comma"},
         "lat,lon\n40.5,250\n",
         "lat,lon,gm_lat,gm_long,modip,fh,dip\n\"40,5\",250,\"48,715\",\"311,938\",\"53,237\",\"1,359\",\"66,877\"\n",
         "",
         0},
        {{"--csv", "--decimal-comma"},
         "lat\tlon\n40.5\t250\n",
         "lat\tlon\tgm_lat\tgm_long\tmodip\tfh\tdip\n40,5\t250\t48,715\t311,938\t53,237\t1,359\t66,877\n",
         "",
         0},
        {{"--decimal-comma"},
         "40.5 250\n",
         "# lat lon gm_lat gm_long modip fh dip\n40,5 250 48,715 311,938 53,237 1,359 66,877\n",
         "",
         0},
        {{"--decimal-comma", "--decimal-point"},
         "40 250\n",
         "",
         "--decimal-comma and --decimal-point exclude each other\nTry 'magstation-table --help' for more information.",
         2},
    });
}

// A quoted field's "" is a quote wherever a field is read, and the output
// quotes a field that must be quoted.
TEST(Spreadsheets, QuotesAsRfc4180HasThem) {
    const std::string seconds = "49.028,317.471,53.424,1.372,67.514";
    expect_cases({
        // What pandas' to_csv writes for a seconds mark.
        {{"--csv", "--fields", "lat,lon"},
         "code,lat,lon\nBOU,\"40\xC2\xB0"
         "08'15\"\"N\",\"105\xC2\xB0"
         "14'W\"\n",
         "code,lat,lon," + RESULTS +
             "\nBOU,\"40\xC2\xB0"
             "08'15\"\"N\",\"105\xC2\xB0"
             "14'W\"," +
             seconds + "\n",
         "",
         0},
        // The same written unquoted: the output quotes it.
        {{"--csv", "--fields", "lat,lon"},
         "code,lat,lon\nBOU,40\xC2\xB0"
         "08'15\"N,105\xC2\xB0"
         "14'W\n",
         "code,lat,lon," + RESULTS +
             "\nBOU,\"40\xC2\xB0"
             "08'15\"\"N\",105\xC2\xB0"
             "14'W," +
             seconds + "\n",
         "",
         0},
        // Header names in quotes, text after a closing quote kept as written.
        {{"--csv", "--fields", "lat,lon"},
         "\"code\",\"Lat\",\"Lon\"\n\"BOU\"x,40.14,254.76\n",
         "\"code\",\"Lat\",\"Lon\"," + RESULTS + "\n\"\"\"BOU\"\"x\",40.14,254.76," + BOU + "\n",
         "",
         0},
        // A semicolon file without --fields reads its two fields so too.
        {{"--csv"},
         "lat;lon\n\"40,14\";\"254,76\"\n",
         "lat;lon;gm_lat;gm_long;modip;fh;dip\n40,14;254,76;49,029;317,463;53,425;1,372;67,515\n",
         "",
         0},
    });
}

// The degree sign and the two that stand for it, in UTF-8 and as cp1252's
// byte 0xB0 (and 0xBA) where the line is no UTF-8; a line in neither
// encoding is refused as an encoding problem.
TEST(Spreadsheets, DegreeSignsAndEncodings) {
    const std::string row = "49.024,317.472,53.422,1.372,67.511";
    const std::string semicolon_row = "49,024;317,472;53,422;1,372;67,511";
    expect_cases({
        {{"--csv"},
         "40\xC2\xB0"
         "08'N,105\xC2\xB0"
         "14'W\n",
         "lat,lon," + RESULTS + "\n40.133335,-105.23333," + row + "\n",
         "",
         0},
        {{"--csv"},
         "40\xC2\xBA"
         "08'N,105\xC2\xBA"
         "14'W\n",
         "lat,lon," + RESULTS + "\n40.133335,-105.23333," + row + "\n",
         "",
         0},
        {{"--csv"},
         "40\xCB\x9A"
         "08'N,105\xCB\x9A"
         "14'W\n",
         "lat,lon," + RESULTS + "\n40.133335,-105.23333," + row + "\n",
         "",
         0},
        // Excel's "CSV (semicolon)": cp1252, its bytes kept in the row.
        {{"--csv", "--fields", "2,3"},
         "BOU;40\xB0"
         "08'N;105\xBA"
         "14'W;K\xF8"
         "benhavn\r\n",
         "field1;lat;lon;field4;gm_lat;gm_long;modip;fh;dip\nBOU;40\xB0"
         "08'N;105\xBA"
         "14'W;K\xF8"
         "benhavn;" +
             semicolon_row + "\n",
         "",
         0},
        // Its messages in UTF-8.
        {{"--csv", "--fields", "2,3"},
         "K\xF8"
         "benhavn;95\xB0N;12\xB0"
         "34'E\n",
         "field1;lat;lon;gm_lat;gm_long;modip;fh;dip\nK\xF8"
         "benhavn;95\xB0N;12\xB0"
         "34'E;nan;nan;nan;nan;nan\n",
         "line 1: \"K\xC3\xB8"
         "benhavn;95\xC2\xB0N;12\xC2\xB0"
         "34'E\": lat \"95\xC2\xB0N\": beyond 90 degrees north",
         1},
        {{},
         std::string("40 250\n40\x81 250\n4\x00"
                     "0 250\n",
                     22),
         "# lat lon gm_lat gm_long modip fh dip\n40 250 48.224 312.083 52.958 1.352 66.446\nnan nan nan nan nan nan "
         "nan\nnan nan nan nan nan nan nan\n",
         "line 2: \"40\\x81 250\": the line is neither UTF-8 nor cp1252 text (byte 0x81): an encoding problem\n"
         "line 3: \"4\\x000 250\": a NUL byte: the line is no UTF-8 or cp1252 text (UTF-16? save the file as UTF-8)",
         1},
        // A byte-order mark read is a byte-order mark written.
        {{"--csv", "--fields", "lat,lon"},
         "\xEF\xBB\xBF"
         "code,lat,lon\nKIR,67.84,20.42\n",
         "\xEF\xBB\xBF"
         "code,lat,lon," +
             RESULTS + "\nKIR,67.84,20.42,65.173,116.062,65.332,1.311,76.620\n",
         "",
         0},
    });
}

// Rows of delimiters alone and blank rows give nothing, as blank lines do;
// a first line of words alone is the header without --csv, and a header
// of more than two columns names the station's.
TEST(Spreadsheets, EmptyRowsAndHeaders) {
    expect_cases({
        {{"--csv", "--fields", "lat,lon"},
         "code;lat;lon\nBOU;40,14;254,76\n;;\n  ;  ; \n\t\n;;;;\r\n180;0;x\n",
         "code;lat;lon;gm_lat;gm_long;modip;fh;dip\nBOU;40,14;254,76;49,029;317,463;53,425;1,372;67,515\n"
         "180;0;x;nan;nan;nan;nan;nan\n",
         "line 7: \"180;0;x\": lon \"x\": F6103 invalid number",  // the line numbers are the file's
         1},
        {{},
         ",,,\nlat lon\n40 250\n",
         "# lat lon gm_lat gm_long modip fh dip\n40 250 48.224 312.083 52.958 1.352 66.446\n",
         "",
         0},
        {{},
         "code name lat lon\nBOU Boulder 40.14 254.76\n",
         "# code name lat lon gm_lat gm_long modip fh dip\nBOU Boulder 40.14 254.76 49.029 317.463 53.425 1.372 "
         "67.515\n",
         "",
         0},
        {{"--csv"},
         "code,name,Latitude,Longitude\nBOU,\"Boulder, CO\",40.14,254.76\n",
         "code,name,Latitude,Longitude," + RESULTS + "\nBOU,\"Boulder, CO\",40.14,254.76," + BOU + "\n",
         "",
         0},
        // What pandas' to_csv writes: its index first, under an empty name.
        {{"--csv"},
         ",code,lat,lon\n0,BOU,40.14,254.76\n1,HUA,-12.05,284.67\n",
         ",code,lat,lon," + RESULTS + "\n0,BOU,40.14,254.76," + BOU + "\n1,HUA,-12.05,284.67," + HUA + "\n",
         "",
         0},
        {{"--csv", "--inverse"},
         "gm_lat_raw,gm_long_raw,x\n48.224056,312.08322,1\n",
         "gm_lat_raw,gm_long_raw,x,lat,lon\n48.224056,312.08322,1,40.0000038,249.999969\n",
         "",
         0},
        {{"--csv"},
         "code,x,y\nBOU,40,250\n",
         "",
         "the header line \"code,x,y\" has 3 columns and none named lat: give the station's columns with --fields",
         2},
        {{"--csv"},
         "BOU,Boulder,40,250\n",
         "",
         "the header line \"BOU,Boulder,40,250\" has 4 columns and none named lat: give the station's columns with "
         "--fields",
         2},
        // Not a header of words: a number among them, or no letter.
        {{},
         "lat 40\n",
         "# lat lon gm_lat gm_long modip fh dip\nnan 40 nan nan nan nan nan\n",
         "line 1: \"lat 40\": lat \"lat\": F6103 invalid number",
         1},
        {{},
         "N40 W105\n",
         "# lat lon gm_lat gm_long modip fh dip\n40 -105 48.924 317.775 53.366 1.371 67.441\n",
         "",
         0},
    });
}

// Heights with their unit: --altitude takes km or m, and a height column
// whose header name says metres is read in metres, to the same Real as
// the same height in km.
TEST(Spreadsheets, HeightsInMetres) {
    const ChildResult km = table_tool({}, "40 250\n");
    for (const char* altitude : {"300", "300km", "300 km", "300KM", "300000m", "300000 M", "3E5m", ".3E6m"}) {
        const ChildResult r = table_tool({"--altitude", altitude}, "40 250\n");
        EXPECT_EQ(r.status, 0) << altitude << r.err;
        EXPECT_EQ(r.out, km.out) << altitude;
    }
    for (const char* altitude : {"300 mi", "km", "m", "300kmm", "1E42m"}) {
        const ChildResult r = table_tool({"--altitude", altitude}, "40 250\n");
        EXPECT_EQ(r.status, 2) << altitude;
        EXPECT_EQ(r.err, std::string("magstation-table: --altitude needs a number of km, not '") + altitude +
                             "'\nTry 'magstation-table --help' for more information.\n");
    }
    EXPECT_EQ(table_tool({"--altitude", "2e9m"}, "40 250\n").err,
              "magstation-table: --altitude '2e9m' is outside -1000 ... 1000000 km\n"
              "Try 'magstation-table --help' for more information.\n");

    const std::string at_1682 = "48.224,312.083,52.929,1.568,66.376";
    expect_cases({
        // The newcomer's file: elev_m is metres.
        {{"--csv", "--fields", "lat,lon,elev_m"},
         "code,lat,lon,elev_m\nBOU,40,250,1682\nX,40,250,-7000000\n",
         "code,lat,lon,elev_m," + RESULTS + "\nBOU,40,250,1682," + at_1682 + "\nX,40,250,-7000000," + NANS + "\n",
         "line 3: \"X,40,250,-7000000\": altitude -7000000 m is outside -1000 ... 1000000 km",
         1},
        {{"--csv", "--fields", "2,3,4"},
         "code,lat,lon,Height (m)\nBOU,40,250,1682\n",
         "code,lat,lon,Height (m)," + RESULTS + "\nBOU,40,250,1682," + at_1682 + "\n",
         "",
         0},
        {{"--csv", "--fields", "lat,lon,alt_km"},
         "code,lat,lon,alt_km\nBOU,40,250,1.682\n",
         "code,lat,lon,alt_km," + RESULTS + "\nBOU,40,250,1.682," + at_1682 + "\n",
         "",
         0},
        // Without a header line a height is km.
        {{"--csv", "--fields", "2,3,4"},
         "BOU,40,250,1.682\n",
         "field1,lat,lon,alt_km," + RESULTS + "\nBOU,40,250,1.682," + at_1682 + "\n",
         "",
         0},
    });
}

TEST(Spreadsheets, HeaderNamesSayTheHeightsUnit) {
    using tools::HeightUnit;
    const struct {
        const char* name;
        HeightUnit unit;
    } cases[] = {
        {"elev_m", HeightUnit::Metres},
        {"Height (m)", HeightUnit::Metres},
        {"alt[m]", HeightUnit::Metres},
        {"height m", HeightUnit::Metres},
        {"ALT-M", HeightUnit::Metres},
        {"elevation_metres", HeightUnit::Metres},
        {"Height in meters", HeightUnit::Metres},
        {"alt_km", HeightUnit::Kilometres},
        {"height (km)", HeightUnit::Kilometres},
        {"kilometres", HeightUnit::Kilometres},
        {"Altitude (kilometers)", HeightUnit::Kilometres},
        {"alt", HeightUnit::Kilometres},
        {"height", HeightUnit::Kilometres},
        {"elev_mm", HeightUnit::Kilometres},
        {"", HeightUnit::Kilometres},
    };
    for (const auto& c : cases) EXPECT_EQ(table::altitude_unit_of(c.name), c.unit) << c.name;
}

// Where the limit meets a line end and a delimiter: a CR is no part of the
// limit, and the delimiter of a first station line over the limit comes
// from all of it.
TEST(Spreadsheets, LongLines) {
    const std::string limit_line = "40,250" + std::string(65536 - 6, ' ');
    const ChildResult lf = table_tool({}, limit_line + "\n");
    const ChildResult crlf = table_tool({}, limit_line + "\r\n");
    EXPECT_EQ(lf.status, 0) << lf.err;
    EXPECT_EQ(crlf.status, 0) << crlf.err;
    EXPECT_EQ(crlf.out, lf.out);
    EXPECT_EQ(table_tool({}, limit_line + " \r\n").status, 1);

    const std::string long_first = "A;40;250;" + std::string(70000, 'x') + "\n";
    const ChildResult semicolons = table_tool({"--csv", "--fields", "2,3"}, long_first + "B;40,5;250,5;n\n");
    EXPECT_EQ(semicolons.status, 1);
    EXPECT_EQ(lines_of(semicolons.out),
              (std::vector<std::string>{"field1;lat;lon;field4;gm_lat;gm_long;modip;fh;dip",
                                        "nan;nan;nan;nan;nan;nan;nan;nan;nan",
                                        "B;40,5;250,5;n;48,788;312,504;53,279;1,361;66,979"}));
    const ChildResult named = table_tool({"--csv", "--fields", "lat,lon"}, long_first);
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err, "magstation-table: --fields: the header line, line 1, is longer than 65536 bytes\n");
}

// When the output refuses the rows, the messages of those rows are not
// written: one line counts them, after the write error.
TEST(Spreadsheets, AFailedWriteHoldsTheLinesMessagesBack) {
    std::string input;
    for (int i = 0; i < 5000; ++i) input += i % 2 == 0 ? "40 250\n" : "180 0\n";
    const ChildResult r = table_tool({}, input, testing::OutputKind::DevFull);
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "magstation-table: write error on standard output: No space left on device");
    const std::string held = " messages about input lines held back after the write error";
    EXPECT_EQ(err[1].rfind("magstation-table: ", 0), 0u) << err[1];
    EXPECT_GT(err[1].size(), held.size());
    EXPECT_EQ(err[1].substr(err[1].size() - held.size()), held) << err[1];
}

}  // namespace
}  // namespace magstation
