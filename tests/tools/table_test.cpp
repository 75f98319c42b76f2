// The station tool's library in this process: the division of lines into
// values and fields, rows and messages of a block of lines, batches with
// failing stations among them, and whole runs on descriptors, on one thread
// and on several, with their header lines and byte-order marks.
#include "numeric/arithmetic.hpp"
#include "tools/table/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace magstation::table {
namespace {

// Comparing bit patterns is stricter than comparing with ==: 0 and -0 differ here, and two NaNs of
// the same pattern are equal. std::bit_cast compiles only while the stored type has the 32 bits of
// the integer.
std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

TEST(Lines, DivisionIntoValues) {
    struct Case {
        const char* line;
        SplitLine::Kind kind;
        int count;
        // Set when a comma has no text on one side of it. The empty place still counts as a value,
        // so "45,,90" has a count of 3 and "45," one of 2.
        bool empty_value;
        // Only the first two values are compared. Where a line has fewer, or one is empty, the
        // text expected is empty, so split_line must not leave anything else in that place.
        const char* first;
        const char* second;
    };
    // A '#' makes a comment only as the first non-blank character: "  # note" is skipped, while
    // "45#1 90" has the values "45#1" and "90". Blanks around a single comma belong to the
    // separator, so "  45 ,\t 90 \r" has two values and no empty one.
    const Case cases[] = {
        {"", SplitLine::Skip, 0, false, "", ""},
        {" \t \r", SplitLine::Skip, 0, false, "", ""},
        {"# 45 90", SplitLine::Skip, 0, false, "", ""},
        {"  # note", SplitLine::Skip, 0, false, "", ""},
        {"45 90", SplitLine::Values, 2, false, "45", "90"},
        {"45,90", SplitLine::Values, 2, false, "45", "90"},
        {"45\t90", SplitLine::Values, 2, false, "45", "90"},
        {"  45 ,\t 90 \r", SplitLine::Values, 2, false, "45", "90"},
        {"-1.5E2,+.5", SplitLine::Values, 2, false, "-1.5E2", "+.5"},
        {"45#1 90", SplitLine::Values, 2, false, "45#1", "90"},
        {"45", SplitLine::Values, 1, false, "45", ""},
        {"45 90 30", SplitLine::Values, 3, false, "45", "90"},
        {"45,,90", SplitLine::Values, 3, true, "45", ""},
        {"45 , , 90", SplitLine::Values, 3, true, "45", ""},
        {",90", SplitLine::Values, 2, true, "", "90"},
        {"45,", SplitLine::Values, 2, true, "45", ""},
        {"45 90,", SplitLine::Values, 3, true, "45", "90"},
    };
    for (const Case& c : cases) {
        const SplitLine s = split_line(c.line);
        EXPECT_EQ(s.kind, c.kind) << '"' << c.line << '"';
        // For a skipped line only the kind is checked; the zero count and empty texts in its table
        // row are fillers.
        if (s.kind == SplitLine::Skip) continue;
        // The count goes on past the two values a station needs, so "45 90 30" gives 3 and the
        // caller can say how many it found.
        EXPECT_EQ(s.count, c.count) << c.line;
        EXPECT_EQ(s.empty_value, c.empty_value) << c.line;
        EXPECT_EQ(s.fields[0], c.first) << c.line;
        EXPECT_EQ(s.fields[1], c.second) << c.line;
    }
}

TEST(Stations, StoredValuesOfTheWorkedExample) {
    const StationResult r = compute_station(Real(40.0f), Real(250.0f));
    // The checks below read r.values, which are results only when the station was computed, so the
    // test stops here otherwise.
    ASSERT_TRUE(r.ok);
    const StationValues& v = r.values;
    // The expected decimal goes through to_real, so both sides are rounded to the stored format
    // and the match can be exact to the bit, with no tolerance.
    EXPECT_EQ(bits(v.gm_lat), bits(to_real(48.224L)));
    EXPECT_EQ(bits(v.gm_long), bits(to_real(312.083L)));
    EXPECT_EQ(bits(v.modip), bits(to_real(52.958L)));
    EXPECT_EQ(bits(v.fh), bits(to_real(1.352L)));
    EXPECT_EQ(bits(v.dip), bits(to_real(66.446L)));
    // The roundings start from the raw values.
    EXPECT_NEAR(static_cast<double>(v.gm_lat_raw.stored()), 48.224, 0.0005);
    // The total is checked after scaling: 0.476136893 * 2840 is 1352.2288, within 0.01 of the
    // 1352.23 expected.
    EXPECT_NEAR(static_cast<double>(v.f_total.stored()) * 2840.0, 1352.23, 0.01);
}

// What one block of lines gave, with the texts copied out of the buffers so that they outlive the
// processor.
struct Processed {
    std::uint64_t failed;
    std::string rows;
    std::string messages;
};

// Runs a block through a fresh LineProcessor without reader, descriptors or threads. No header
// line is written on this path, so the rows begin with the first station.
Processed process(const std::string& block, const Options& options = {}) {
    LineProcessor processor(options);
    TextBuffer rows, messages;
    // The 1 is the number of the block's first line; the line numbers in the messages count on
    // from it.
    const std::uint64_t failed = processor.process(block, 1, rows, messages);
    return {failed, std::string(rows.view()), std::string(messages.view())};
}

TEST(Blocks, RowsAndMessages) {
    // One line for each way a line can be skipped, computed or refused, with blanks, commas, a tab
    // and a CR as separators and ends. The last line has no line end and must still give its row.
    const std::string block =
        "40,250\n"
        "# a comment\n"
        "\n"
        "0 0\r\n"
        "180 0\n"
        "abc,5\n"
        "45\n"
        "45,,90\n"
        "1 2 3\n"
        "1E39\t0\n"
        "1.3e11 0\n"
        "5 x\x01y\n"
        "-30 , 300";  // no line end
    const Processed p = process(block);
    EXPECT_EQ(p.failed, 8u);
    // A failed line keeps the inputs that could be read and has nan for the rest: "abc,5" starts
    // "nan 5", and "45,,90" starts "45 nan". Inputs are written anew from their stored value, so
    // "1.3e11" comes out as "1.3e+11". A third value has no column and is dropped.
    EXPECT_EQ(p.rows,
              "40 250 48.224 312.083 52.958 1.352 66.446\n"
              "0 0 3.914 70.167 -21.613 0.748 -22.700\n"
              "180 0 nan nan nan nan nan\n"
              "nan 5 nan nan nan nan nan\n"
              "45 nan nan nan nan nan nan\n"
              "45 nan nan nan nan nan nan\n"
              "1 2 nan nan nan nan nan\n"
              "nan 0 nan nan nan nan nan\n"
              "1.3e+11 0 nan nan nan nan nan\n"
              "5 nan nan nan nan nan nan\n"
              "-30 300 -18.751 8.956 -25.984 0.618 -25.988\n");
    // The quoted line shows a control byte as an escape, \x01, but keeps a tab as it is. A message
    // names the value only where that value is at fault; errors of the computation, such as
    // DOMAIN, quote the line alone.
    EXPECT_EQ(p.messages,
              "magstation-table: line 5: \"180 0\": M6201 sqrt: DOMAIN error\n"
              "magstation-table: line 6: \"abc,5\": lat \"abc\": F6103 invalid number\n"
              "magstation-table: line 7: \"45\": expected two numbers, found one\n"
              "magstation-table: line 8: \"45,,90\": empty value\n"
              "magstation-table: line 9: \"1 2 3\": expected two numbers, found 3\n"
              "magstation-table: line 10: \"1E39\t0\": lat \"1E39\": F6104 value out of single-precision range\n"
              "magstation-table: line 11: \"1.3e11 0\": M6205 cos: TLOSS error\n"
              "magstation-table: line 12: \"5 x\\x01y\": lon \"x\\x01y\": F6103 invalid number\n");
}

TEST(Blocks, CsvAllAndInverseColumns) {
    Options csv;
    csv.csv = true;
    csv.all = true;
    const Processed all = process("40 250\n180 0\n", csv);
    // With all set, 14 results follow the two inputs: five rounded, five components and angles,
    // four raw. They can be checked against each other, as 48.2240562 rounds to 48.224. The failed
    // station fills the same 14 columns with nan, so the row width does not change.
    EXPECT_EQ(all.rows,
              "40,250,48.224,312.083,52.958,1.352,66.446,0.184411153,0.0468582027,0.436466753,0.476136893,"
              "14.2569275,48.2240562,312.083221,52.9577065,66.4459229\n"
              "180,0,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan\n");
    Options inverse;
    inverse.inverse = true;
    // The first line holds the raw results of station 40 250 from the forward run above, so the
    // inverse must lead back to about 40 and 250.
    const Processed back = process("48.2240562 312.083221\nx 1\n", inverse);
    EXPECT_EQ(back.failed, 1u);
    // The inputs with their shortest texts, then the station again.
    float lat = 0, lon = 0;
    // The literal text in the format must match before sscanf stores anything, so a result of 2
    // also proves how the inputs were written: 48.2240562 as 48.224056, the shorter text of the
    // same stored value.
    ASSERT_EQ(std::sscanf(back.rows.c_str(), "48.224056 312.08322 %f %f", &lat, &lon), 2) << back.rows;
    // The way back is not exact to the last bit, so these two comparisons have tolerances where
    // the forward tests compare text.
    EXPECT_NEAR(lat, 40.0, 1e-4);
    EXPECT_NEAR(lon, 250.0, 1e-3);
    // Skips the first row, whose results were checked as numbers. The inverse has two result
    // columns, hence two nan after the inputs.
    EXPECT_EQ(back.rows.substr(back.rows.find('\n') + 1), "nan 1 nan nan\n");
    EXPECT_EQ(back.messages, "magstation-table: line 2: \"x 1\": gm_lat \"x\": F6103 invalid number\n");
}

TEST(Blocks, HeaderLines) {
    struct Case {
        bool csv, all, inverse;
        const char* header;
    };
    // Without csv the header starts with '#', which split_line skips as a comment, so such an
    // output can be read as input again. The inverse swaps the roles of the names: gm_lat and
    // gm_long come first.
    const Case cases[] = {
        {false, false, false, "# lat lon gm_lat gm_long modip fh dip\n"},
        {true, false, false, "lat,lon,gm_lat,gm_long,modip,fh,dip\n"},
        {false, true, false,
         "# lat lon gm_lat gm_long modip fh dip x_north y_east z_down f_total dec gm_lat_raw gm_long_raw "
         "modip_raw dip_raw\n"},
        {false, false, true, "# gm_lat gm_long lat lon\n"},
        {true, false, true, "gm_lat,gm_long,lat,lon\n"},
    };
    for (const Case& c : cases) {
        Options o;
        o.csv = c.csv;
        o.all = c.all;
        o.inverse = c.inverse;
        TextBuffer out;
        // Asked for a header before it has seen a line, the processor writes its own column names.
        LineProcessor(o).header(out);
        EXPECT_EQ(out.view(), c.header);
    }
}

// Failing stations anywhere in a batch, several in a row and at its edges,
// leave every other station's row as it is when computed alone.
TEST(Blocks, FailuresInsideBatchesLeaveTheOtherStationsAlone) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1100; ++i) {
        // Bad stations stand alone at each seventh line, five in a row from 254 to 258, as a pair
        // at 511 and 512, and on the last line. Runs of failures thus cross 256 and 512 as well as
        // the end of the block.
        const bool bad = i % 7 == 3 || (i >= 254 && i <= 258) || i == 511 || i == 512 || i == 1099;
        char line[64];
        // The string from std::to_string is a temporary that lives until the end of this full
        // expression, so its c_str() is still valid while snprintf reads it. The good latitudes
        // run from -90 to 90.
        std::snprintf(line, sizeof line, "%s %d.25", bad ? "180" : std::to_string(i % 181 - 90).c_str(), i % 360);
        lines.push_back(line);
    }
    std::string block;
    for (const auto& line : lines) block += line + "\n";
    // The lines go through one call here and through one call each below; the two ways must agree
    // byte for byte.
    const Processed together = process(block);
    std::string alone_rows, alone_messages;
    std::uint64_t alone_failed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A new processor for each line, so that nothing can carry over from the station before.
        // The braces matter: with parentheses around Options() this would declare a function.
        LineProcessor processor{Options{}};
        TextBuffer rows, messages;
        // Passing i + 1 as the first line number makes the message of a line computed alone name
        // the same line as in the whole block.
        alone_failed += processor.process(lines[i], i + 1, rows, messages);
        alone_rows += rows.view();
        alone_messages += messages.view();
    }
    // The comparisons below would also hold if nothing failed, so this makes sure that the
    // failures are there. The condition above marks 164 lines: 157 by the remainder, four more
    // near 256, two at 512 and the last one.
    EXPECT_GT(alone_failed, 150u);
    EXPECT_EQ(together.failed, alone_failed);
    EXPECT_EQ(together.rows, alone_rows);
    EXPECT_EQ(together.messages, alone_messages);
}

// ---- whole runs on descriptors ----

int file_with(const std::string& bytes) {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // six X.
    char name[] = "/tmp/magstation-table-test-XXXXXX";
    const int fd = mkstemp(name);
    // GoogleTest's ASSERT macros return without a value and so cannot stand in a function that
    // returns an int; abort stops the program instead.
    if (fd < 0) std::abort();
    // The file has no name from here on but lives until its descriptor is closed, so nothing is
    // left behind even when a test aborts.
    unlink(name);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it was given, so the loop goes on from where the last
        // call stopped.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    // Writing left the offset at the end of the file, and a run reading from there would see an
    // empty input.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd) {
    std::string text;
    // The run wrote through this same descriptor, so its offset is at the end of the output and
    // must go back before reading. The caller still owns the descriptor and closes it.
    lseek(fd, 0, SEEK_SET);
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

struct RunResult {
    Status status;
    std::string out, err;
};

// Runs the whole tool on regular files: the input is read from one, and output and messages go to
// two others, so that each can be compared alone.
RunResult run_on(const std::string& input, const Options& options) {
    const int in = file_with(input), out = file_with(""), err = file_with("");
    const Status status = run(in, out, err, options);
    // The files have no names any more, so their contents must be read before the descriptors are
    // closed.
    RunResult r{status, contents(out), contents(err)};
    close(in);
    close(out);
    close(err);
    return r;
}

// An input long enough for the computing threads, with every kind of line, and
// the number of rows it gives.
struct Mixed {
    std::string text;
    // Rows expected for the stations, those of failed lines included; the header line of the
    // output is not counted.
    std::size_t rows = 0;
};

Mixed mixed_input(int lines) {
    Mixed m;
    std::string& text = m.text;
    // A fixed seed, and a generator whose sequence the C++ standard lays down, give the same input
    // in each run.
    std::mt19937 generator(99);
    char line[96];
    for (int i = 0; i < lines; ++i) {
        const unsigned r = static_cast<unsigned>(generator());
        // Remainder 2 is the one case without a row: it adds a comment and an empty line. The
        // other cases each add one line, and a failed line still has a row.
        m.rows += r % 50 != 2;
        switch (r % 50) {
            case 0: text += "180,0\n"; break;
            case 1: text += "bad line\n"; break;
            case 2: text += "# comment\n\n"; break;
            // One in eight of these has 70000 blanks before the x and is refused for its length;
            // the others have 7 and fail as a single value that is no number. Either way the line
            // gives one row.
            case 3: text += std::string((r >> 8) % 8 == 0 ? 70000 : 7, ' ') + "x\n"; break;  // some over the limit
            default:
                // Latitudes stay between -89.999 and 89.999 and longitudes between 0 and 359.99.
                // These lines use a tab and end in CR LF, unlike those of the other cases.
                std::snprintf(line, sizeof line, "%d.%03u\t%u.%02u\r\n", static_cast<int>(r % 179) - 89, r % 1000,
                              (r >> 8) % 360, (r >> 4) % 100);
                text += line;
        }
    }
    text += "12.5 7";  // the last line without its line end
    ++m.rows;
    // The first line a station, not a header of words.
    text.insert(0, "40 250\n");
    ++m.rows;
    return m;
}

TEST(Runs, WorkersGiveTheSameOutputAsOneProcess) {
    const Mixed input = mixed_input(40000);
    for (const bool all : {false, true}) {
        Options one;
        one.jobs = 1;
        one.all = all;
        Options three = one;
        three.jobs = 3;
        const RunResult a = run_on(input.text, one);
        const RunResult b = run_on(input.text, three);
        // Failed lines are expected in this input, so a status of Ok would mean that their
        // failures were lost.
        EXPECT_EQ(a.status, Status::LinesFailed);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        std::size_t lines = 0;
        for (const char c : b.out) lines += c == '\n';
        // The 1 is the header line. The last input line has no line end, but its row has one, so
        // counting line ends counts the rows.
        EXPECT_EQ(lines, 1 + input.rows);
    }
}

TEST(Runs, OverlongLinesAreRejectedWithoutReadingThem) {
    Options options;
    options.jobs = 1;
    // 3 + 65536 + 2 bytes, just over the limit. Read in full it would be a good station, so its
    // length alone can make it fail.
    const std::string line = "45 " + std::string(MAX_LINE_BYTES, ' ') + "90";
    // The long line comes twice: between two stations, where the reader must find the next line
    // again, and at the end of the input without a line end.
    const RunResult r = run_on("1 2\n" + line + "\n3 4\n" + line, options);
    EXPECT_EQ(r.status, Status::LinesFailed);
    const auto rows = r.out.substr(r.out.find('\n') + 1);
    EXPECT_EQ(rows.substr(0, 4), "1 2 ");
    EXPECT_NE(rows.find("\nnan nan nan nan nan nan nan\n3 4 "), std::string::npos) << rows;
    // 29 is the line end before the row, seven nan with six blanks between them (27 bytes), and
    // the row's own line end.
    EXPECT_EQ(rows.substr(rows.size() - 29), "\nnan nan nan nan nan nan nan\n");
    const std::string message =
        "magstation-table: line 2: \"45" + std::string(118, ' ') + "...\": line longer than 65536 bytes\n";
    EXPECT_EQ(r.err, message + "magstation-table: line 4" + message.substr(24));
}

TEST(Runs, OverlongLinesThatArePassedOverGiveNothing) {
    // A line over the limit that would be passed over when short is passed
    // over as it would be then: the run is that of its short twin, even when
    // only bytes past the limit decide what the line is.
    Options options;
    options.jobs = 1;
    // Longer than the limit by itself, so the byte that decides what the line is comes after the
    // point where a short line would have ended.
    const std::string blanks(MAX_LINE_BYTES + 10, ' ');
    const std::string long_text(200 * 1024, 'x');
    struct Case {
        const char* what;
        std::string line;
        std::string twin;
    };
    const Case cases[] = {
        {"a comment", "#" + long_text, "#"},
        {"a comment after blanks and tabs", " \t #" + long_text, " \t #"},
        {"a comment after blanks past the limit", blanks + "# 45 90", "# 45 90"},
        {"blanks alone", blanks + "\t" + blanks, ""},
        {"blanks and carriage returns", blanks + "\r \r" + blanks, " \r \r"},
    };
    for (const Case& c : cases) {
        // The long line once has lines after it and once ends the input without a line end, where
        // no line end tells the reader that it is over.
        for (const std::string& after : {std::string("\nbad\n3 4\n"), std::string()}) {
            const std::string input = "1 2\n" + c.line + after;
            const RunResult r = run_on(input, options);
            const RunResult twin = run_on("1 2\n" + c.twin + after, options);
            EXPECT_EQ(r.status, twin.status) << c.what;
            EXPECT_EQ(r.out, twin.out) << c.what;
            EXPECT_EQ(r.err, twin.err) << c.what;  // "bad" is line 3 in both
        }
    }
    // Station lines still over the limit, whatever their end: a '#' that is
    // not the first non-blank is text, and a carriage return before it is
    // not a blank.
    const std::string message_end = "...\": line longer than 65536 bytes\n";
    // In this table the twin is not a short line but the text that the message shows: the first
    // 120 bytes, so "45 #" is followed by 116 x.
    const Case rejected[] = {
        {"numbers after blanks past the limit", blanks + "45 90", std::string(120, ' ')},
        {"a '#' after a value", "45 #" + long_text, "45 #" + std::string(116, 'x')},
        {"a '#' after a carriage return", blanks + "\r#", std::string(120, ' ')},
    };
    for (const Case& c : rejected) {
        const RunResult r = run_on("1 2\n" + c.line + "\n3 4\n", options);
        EXPECT_EQ(r.status, Status::LinesFailed) << c.what;
        EXPECT_NE(r.out.find("\nnan nan nan nan nan nan nan\n3 4 "), std::string::npos) << c.what;
        EXPECT_EQ(r.err, "magstation-table: line 2: \"" + c.twin + message_end) << c.what;
    }
}

TEST(Reader, OverlongLineDecidedAcrossReads) {
    // A pipe hands the reader a long line a piece at a time; what the line is
    // may show only pieces later.
    const std::string blanks(40000, ' ');
    struct Case {
        const char* what;
        // Each piece is written and then read before the next one, so the pieces set what the
        // reader knows at each step.
        std::vector<std::string> pieces;  // after "1 2\n" and before "\n3 4\n"
        bool rejected;
    };
    const Case cases[] = {
        {"a comment", {blanks, blanks, "\t" + blanks, "# 45 90" + blanks, blanks}, false},
        {"blanks alone", {blanks, blanks, "\t" + blanks, blanks}, false},
        {"blanks and carriage returns", {blanks, blanks + "\r", blanks, "\r\r"}, false},
        {"a station line", {blanks, blanks, "\t" + blanks, "45 90" + blanks, blanks}, true},
        {"a '#' after a carriage return", {blanks, blanks + "\r", blanks + "#"}, true},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The reader is driven by hand here: read_more fetches bytes, and take hands out what can
        // be decided from them.
        LineReader reader(fds[0], MAX_LINE_BYTES);
        std::vector<std::string> taken;  // each chunk as kind, first line and text
        // Takes chunks until the reader has none to give and returns the reason, NeedsRead or End.
        // The text is copied into a string because the same chunk is filled again by the next
        // take.
        const auto take_all = [&] {
            Chunk chunk;
            LineReader::Take take;
            while ((take = reader.take(chunk)) == LineReader::Take::Chunk)
                taken.push_back((chunk.kind == Chunk::Kind::LongLine ? "long " : "lines ") +
                                std::to_string(chunk.first_line) + " " + std::string(chunk.text));
            return take;
        };
        std::vector<std::string> pieces = c.pieces;
        pieces.insert(pieces.begin(), "1 2\n");
        pieces.push_back("\n3 4\n");
        for (const std::string& piece : pieces) {
            // Nothing reads while this writes, so a piece must fit into the pipe or the test would
            // hang. The longest has 40007 bytes, and a Linux pipe holds 65536 by default.
            ASSERT_EQ(write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            ASSERT_EQ(reader.read_more(), LineReader::Read::Done);
            // While the write end is open more may follow, so the reader must ask for another read
            // and not report the end, even in the middle of a long line.
            EXPECT_EQ(take_all(), LineReader::Take::NeedsRead) << c.what;
        }
        close(fds[1]);
        // With the write end closed this read finds the end of the input. That is a read that
        // succeeded, and only the take after it says End.
        ASSERT_EQ(reader.read_more(), LineReader::Read::Done);
        EXPECT_EQ(take_all(), LineReader::Take::End) << c.what;
        close(fds[0]);
        std::vector<std::string> expected = {"lines 1 1 2\n", "lines 3 3 4\n"};
        // A refused line arrives as a chunk of its own that holds only its first SHOWN_TEXT_MAX +
        // 1 bytes, not the whole line.
        if (c.rejected) expected.insert(expected.begin() + 1, "long 2 " + std::string(SHOWN_TEXT_MAX + 1, ' '));
        EXPECT_EQ(taken, expected) << c.what;
    }
}

TEST(Runs, OverlongCommentsAmongManyLinesOnSeveralThreads) {
    // The threads take their chunks from the same reader: line numbers and
    // rows stay those of the input with short comments.
    const Mixed mixed = mixed_input(40000);
    const std::string long_comment = "# " + std::string(300 * 1024, '-') + "\n";
    std::string input, with_short;
    std::size_t from = 0;
    // At the start, and at the starts of two lines further on.
    for (const std::size_t cut : {std::size_t{0}, mixed.text.find('\n', mixed.text.size() / 3) + 1,
                                  mixed.text.find('\n', mixed.text.size() / 2) + 1}) {
        // The text between the last cut and this one. At the first cut it is empty, so the comment
        // stands before the first station.
        const std::string piece = mixed.text.substr(from, cut - from);
        input += piece + long_comment;
        // A short comment goes in at the same place, so both inputs have the same number of lines
        // and their messages must name the same ones.
        with_short += piece + "# -\n";
        from = cut;
    }
    input += mixed.text.substr(from);
    with_short += mixed.text.substr(from);
    Options three;
    three.jobs = 3;
    const RunResult a = run_on(input, three);
    const RunResult b = run_on(with_short, three);
    EXPECT_EQ(a.status, Status::LinesFailed);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
}

TEST(Runs, EmptyInputGivesTheHeaderAlone) {
    const RunResult r = run_on("", Options{});
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.out, "# lat lon gm_lat gm_long modip fh dip\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace magstation::table

// ---- fields, headers, the byte-order mark, warnings ----

namespace magstation::table {
namespace {

TEST(Lines, FieldsOfALine) {
    struct Case {
        FieldSyntax syntax;
        const char* line;
        // The field as it stands in the line, quotes included but without the blanks around it;
        // the values beside it are what is read from the field, without the quotes and with "" as
        // one quote.
        std::vector<std::string> raw;
        std::vector<std::string> values;
        bool unclosed;
    };
    const FieldSyntax B = FieldSyntax::Blanks, C = FieldSyntax::Csv;
    // Quotes mean something only in the Csv syntax; with Blanks, "Boulder, CO" falls into two
    // fields that keep their quote marks. In Csv, blanks inside quotes are trimmed from the value,
    // so " 40 " reads as 40, and text after a closing quote stays in raw alone.
    const Case cases[] = {
        {B, "KIR 67.84\t20.42\r", {"KIR", "67.84", "20.42"}, {"KIR", "67.84", "20.42"}, false},
        {B, "  A , 1,2 ", {"A", "1", "2"}, {"A", "1", "2"}, false},
        {B, "A,,1", {"A", "", "1"}, {"A", "", "1"}, false},
        {B, "\"Boulder, CO\" 40", {"\"Boulder", "CO\"", "40"}, {"\"Boulder", "CO\"", "40"}, false},
        {C, "KIR,67.84,20.42", {"KIR", "67.84", "20.42"}, {"KIR", "67.84", "20.42"}, false},
        {C, " KIR , 67.84 ,20.42\r", {"KIR", "67.84", "20.42"}, {"KIR", "67.84", "20.42"}, false},
        {C, "\"Boulder, CO\",40,254.76", {"\"Boulder, CO\"", "40", "254.76"}, {"Boulder, CO", "40", "254.76"}, false},
        {C, "\"say \"\"hi\"\"\", \" 40 \"", {"\"say \"\"hi\"\"\"", "\" 40 \""}, {"say \"\"hi\"\"", "40"}, false},
        {C, "\"a\" b,1", {"\"a\" b", "1"}, {"a", "1"}, false},
        {C, "a,,b,", {"a", "", "b", ""}, {"a", "", "b", ""}, false},
        {C, "a,\"open, 1, 2", {"a", "\"open, 1, 2"}, {"a", "open, 1, 2"}, true},
        {C, "a b\tc", {"a b\tc"}, {"a b\tc"}, false},
    };
    for (const Case& c : cases) {
        FieldCursor cursor(c.line, c.syntax);
        std::vector<std::string> raw, values;
        Field field;
        while (cursor.next(field)) {
            raw.emplace_back(field.raw);
            values.emplace_back(field.value);
        }
        EXPECT_EQ(raw, c.raw) << c.line;
        EXPECT_EQ(values, c.values) << c.line;
        // Asked after the loop, when the cursor has passed the whole line, since a quote can open
        // as late as the last field.
        EXPECT_EQ(cursor.unclosed_quote(), c.unclosed) << c.line;
    }
}

// Field numbers count from 1: with (2, 3) the line "KIR 67.84 20.42" has latitude 67.84 and
// longitude 20.42.
Options with_fields(int latitude, int longitude, bool csv = false) {
    Options o;
    o.keep_fields = true;
    o.latitude_field = latitude;
    o.longitude_field = longitude;
    o.csv = csv;
    return o;
}

// The fields of each line start its row, joined by the output's separator;
// the results (or nan) follow; a failed line says what failed.
TEST(Blocks, FieldsKeepTheLineBesideItsResults) {
    const Processed blanks = process(
        "KIR 67.84\t20.42 Kiruna\n"
        "BOU, 40 , 250\r\n"
        "SHORT 1\n"
        "E,,250\n"
        "BAD north 250\n"
        "F 180 0\n",
        with_fields(2, 3));
    EXPECT_EQ(blanks.failed, 4u);
    // Unlike a plain pair of values, a field that is no number keeps its text, as "north" does,
    // and only the results are nan. An empty field keeps its place, so "E,,250" becomes E, two
    // blanks and 250.
    EXPECT_EQ(blanks.rows,
              "KIR 67.84 20.42 Kiruna 65.173 116.062 65.332 1.311 76.620\n"
              "BOU 40 250 48.224 312.083 52.958 1.352 66.446\n"
              "SHORT 1 nan nan nan nan nan\n"
              "E  250 nan nan nan nan nan\n"
              "BAD north 250 nan nan nan nan nan\n"
              "F 180 0 nan nan nan nan nan\n");
    EXPECT_EQ(blanks.messages,
              "magstation-table: line 3: \"SHORT 1\": expected at least 3 fields, found 2\n"
              "magstation-table: line 4: \"E,,250\": lat: empty value\n"
              "magstation-table: line 5: \"BAD north 250\": lat \"north\": F6103 invalid number\n"
              "magstation-table: line 6: \"F 180 0\": M6201 sqrt: DOMAIN error\n");

    // CSV, the longitude before the latitude.
    const Processed csv = process(
        "\"Boulder, CO\", 250, \"40\"\n"
        "\"say \"\"x\"\"\",250,40\n"
        "\"open,250,40\n"
        "Q,\"1,5\",40\n",
        with_fields(3, 2, true));
    EXPECT_EQ(csv.failed, 2u);
    // A quoted field keeps its quotes in the output, and "40" in quotes still reads as 40. The
    // line with the open quote gets three nan for its fields and five for the results, the width
    // of the other rows.
    EXPECT_EQ(csv.rows,
              "\"Boulder, CO\",250,\"40\",48.224,312.083,52.958,1.352,66.446\n"
              "\"say \"\"x\"\"\",250,40,48.224,312.083,52.958,1.352,66.446\n"
              "nan,nan,nan,nan,nan,nan,nan,nan\n"  // an unclosed quote: the fields cannot be placed
              "Q,\"1,5\",40,nan,nan,nan,nan,nan\n");
    EXPECT_EQ(csv.messages,
              "magstation-table: line 3: \"\"open,250,40\": a quoted field has no closing quote\n"
              "magstation-table: line 4: \"Q,\"1,5\",40\": lon \"1,5\": F6103 invalid number\n");
}

// A computed station whose latitude lies beyond the poles at the results'
// precision gets a warning and counts as computed; a failing one only its
// failure.
TEST(Blocks, LatitudesBeyondThePolesAreWarnedOf) {
    // The bound applies after rounding to the three decimals of the results: -90.0004 becomes
    // -90.000 and passes, while -90.0005 is warned of. 180 is beyond the pole too, but it fails
    // and has only its failure message.
    const Processed forward = process("100 20\n-90.0004 10\n-90.0005 10\n90 0\n180 0\n20 100\n");
    EXPECT_EQ(forward.failed, 1u);
    EXPECT_EQ(forward.messages,
              "magstation-table: line 1: \"100 20\": warning: lat 100 is outside -90 ... 90\n"
              "magstation-table: line 3: \"-90.0005 10\": warning: lat -90.0005 is outside -90 ... 90\n"
              "magstation-table: line 5: \"180 0\": M6201 sqrt: DOMAIN error\n");
    // Only the failing station has nan.
    EXPECT_EQ(forward.rows.find("nan"), forward.rows.find("\n180 0 nan") + 7);
    EXPECT_EQ(std::count(forward.rows.begin(), forward.rows.end(), '\n'), 6);
    Options inverse;
    inverse.inverse = true;
    const Processed back = process("95 10\n", inverse);
    EXPECT_EQ(back.failed, 0u);
    EXPECT_EQ(back.messages, "magstation-table: line 1: \"95 10\": warning: gm_lat 95 is outside -90 ... 90\n");
}

// The header line: the tool's own, or with --csv the input's first station
// line when neither station field reads as a number, passed through with the
// result column names; it comes once the first read has succeeded.
TEST(Runs, HeaderLines) {
    auto csv = [] {
        Options o;
        o.csv = true;
        return o;
    };
    Options csv_inverse = csv();
    csv_inverse.inverse = true;
    Options csv_all = csv();
    csv_all.all = true;
    struct Case {
        Options options;
        const char* input;
        const char* out;
    };
    // Only the first station line can be a header: "lat,lon" after a station is a failed line, and
    // "abc,5" is a station because one of its fields is a number. Where the tool names the columns
    // itself, it goes up to the highest field in use: with latitude 5 and longitude 3 that gives
    // field1, field2, lon, field4, lat.
    const Case cases[] = {
        {csv(), "lat,lon\n40,250\n",
         "lat,lon,gm_lat,gm_long,modip,fh,dip\n40,250,48.224,312.083,52.958,1.352,66.446\n"},
        {csv(), "# list\n\nLatitude , Longitude\r\n", "Latitude,Longitude,gm_lat,gm_long,modip,fh,dip\n"},
        {csv_all, "a,b\n",
         "a,b,gm_lat,gm_long,modip,fh,dip,x_north,y_east,z_down,f_total,dec,gm_lat_raw,"
         "gm_long_raw,modip_raw,dip_raw\n"},
        {csv_inverse, "mlat,mlon\n", "mlat,mlon,lat,lon\n"},
        {csv(), "abc,5\n", "lat,lon,gm_lat,gm_long,modip,fh,dip\nnan,5,nan,nan,nan,nan,nan\n"},
        {csv(), "40,250\nlat,lon\n",
         "lat,lon,gm_lat,gm_long,modip,fh,dip\n40,250,48.224,312.083,52.958,1.352,66.446\nnan,nan,nan,nan,nan,nan,"
         "nan\n"},
        // Without --csv, a first line of words alone is the header.
        {Options{}, "lat lon\n", "# lat lon gm_lat gm_long modip fh dip\n"},
        {Options{}, "Latitude\tLongitude\n40 250\n",
         "# Latitude Longitude gm_lat gm_long modip fh dip\n40 250 48.224 312.083 52.958 1.352 66.446\n"},
        {Options{}, "lat 5\n", "# lat lon gm_lat gm_long modip fh dip\nnan 5 nan nan nan nan nan\n"},
        {with_fields(2, 3, true), "code,lat,lon,name\nKIR,67.84,20.42,Kiruna\n",
         "code,lat,lon,name,gm_lat,gm_long,modip,fh,dip\nKIR,67.84,20.42,Kiruna,65.173,116.062,65.332,1.311,76.620\n"},
        {with_fields(2, 3, true), "KIR,67.84,20.42\n",
         "field1,lat,lon,gm_lat,gm_long,modip,fh,dip\nKIR,67.84,20.42,65.173,116.062,65.332,1.311,76.620\n"},
        {with_fields(2, 3), "code lat lon\n", "# code lat lon gm_lat gm_long modip fh dip\n"},
        {with_fields(5, 3), "", "# field1 field2 lon field4 lat gm_lat gm_long modip fh dip\n"},
        {with_fields(1, 2), "# none\n", "# lat lon gm_lat gm_long modip fh dip\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_on(c.input, c.options);
        EXPECT_EQ(r.out, c.out) << c.input;
    }
}

// A UTF-8 byte-order mark at the start of the input is passed over and
// written back at the start of the output, also when it comes a byte at a
// time; anywhere else it is part of a line.
TEST(Runs, ByteOrderMarkAtTheStartIsWrittenBack) {
    const std::string bom = "\xEF\xBB\xBF";
    const RunResult plain = run_on("40,250\n0 0\n", Options{});
    EXPECT_EQ(run_on(bom + "40,250\n0 0\n", Options{}).out, bom + plain.out);
    // A mark with nothing after it is an empty input: mark and header are written, but no row.
    EXPECT_EQ(run_on(bom, Options{}).out, bom + "# lat lon gm_lat gm_long modip fh dip\n");
    const RunResult inside = run_on("40,250\n" + bom + "0 0\n", Options{});
    EXPECT_EQ(inside.status, Status::LinesFailed);
    EXPECT_EQ(inside.err,
              "magstation-table: line 2: \"\xEF\xBB\xBF"
              "0 0\": lat \"\xEF\xBB\xBF"
              "0\": F6103 invalid number\n");
    // Two of the mark's three bytes are no mark. When the input ends there they must be given back
    // as a line, which then fails.
    const RunResult part = run_on("\xEF\xBB", Options{});
    EXPECT_EQ(part.status, Status::LinesFailed);

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The writer needs its own thread, because run reads until the pipe is closed. It uses bom and
    // pipe_fds by reference, so it must be joined before they go.
    std::thread writer([&] {
        const std::string text = bom + "40,250\n0 0\n";
        for (const char c : text) {
            if (write(pipe_fds[1], &c, 1) != 1) break;
            // The pause lets the reader empty the pipe between bytes, so that it tends to see the
            // mark in three separate reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Closing the write end is what ends the input; without it run would wait for more.
        close(pipe_fds[1]);
    });
    const int out = file_with(""), err = file_with("");
    EXPECT_EQ(run(pipe_fds[0], out, err, Options{}), Status::Ok);
    writer.join();
    EXPECT_EQ(contents(out), bom + plain.out);
    EXPECT_EQ(contents(err), "");
    close(pipe_fds[0]);
    close(out);
    close(err);
}

// Every option gives the same bytes on one thread as on several.
TEST(Runs, ThreadsGiveTheSameOutputWithEveryOption) {
    const Mixed input = mixed_input(30000);
    std::string coded;
    int n = 0;
    for (std::size_t at = 0; at < input.text.size();) {
        // The last line has no line end, so find gives npos, and min brings that back to the end
        // of the text.
        const std::size_t end = std::min(input.text.find('\n', at), input.text.size());
        // The number makes each line's first field different, so a row out of order shows in the
        // comparison. It also turns comments and empty lines into lines with fields.
        coded += "S" + std::to_string(n++) + "," + input.text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    Options screen;
    screen.screen = true;
    screen.all = true;
    Options altitude;
    altitude.altitude_km = Real(1000.0f);
    altitude.csv = true;
    const Options fields = with_fields(2, 3, true);
    for (const Options& base : {screen, altitude, fields}) {
        // Only the options that keep fields read the coded lines; the others expect plain pairs of
        // values.
        const std::string& text = base.keep_fields ? coded : input.text;
        Options one = base;
        one.jobs = 1;
        const RunResult a = run_on(text, one);
        // Failed lines are expected here, but if the run itself broke down, equal outputs would
        // prove little.
        EXPECT_NE(a.status, Status::Trouble);
        for (const int jobs : {3, 8}) {
            Options many = base;
            many.jobs = jobs;
            const RunResult b = run_on(text, many);
            EXPECT_EQ(b.status, a.status);
            EXPECT_EQ(b.out, a.out);
            EXPECT_EQ(b.err, a.err);
        }
    }
}

}  // namespace
}  // namespace magstation::table
