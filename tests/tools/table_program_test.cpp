// The magstation-table program run as a separate process: its output,
// messages and exit status for good, bad and empty input, its options, the
// round trips of its unrounded and inverse columns, a long input read as a
// stream, and station lists: codes beside their results, CSV headers,
// altitudes and latitude warnings.
#include "magstation/text.hpp"
#include "numeric/arithmetic.hpp"
#include "support/child.hpp"
#include "thousandths.hpp"
#include "tools/table/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace magstation {
namespace {

using testing::ChildResult;
using testing::InputKind;
using testing::OutputKind;

// The macro must expand to a string literal, because adjacent literals join at compile time into
// one path.
const std::string TOOL = MAGSTATION_BINARY_DIR "/tools/magstation-table";
// The default header with its line feed, so an expected output can be built as HEADER followed by
// rows, each ending in its own line feed.
const std::string HEADER = "# lat lon gm_lat gm_long modip fh dip\n";

// Runs the program once and returns its output, messages and exit status. With the defaults,
// standard input is an empty file and the output comes back through a pipe; tests that depend on
// how input arrives pass the kind themselves.
ChildResult tool(const std::vector<std::string>& arguments, const std::string& input = {},
                 InputKind kind = InputKind::File, OutputKind output = OutputKind::Pipe) {
    return testing::run_program(TOOL, arguments, input, kind, output);
}

// The stored pattern as an integer, so that comparisons are exact: 0 and -0 differ, and a nan
// equals a nan of the same pattern, neither of which holds for floating-point ==. bit_cast
// compiles here as long as the stored value takes four bytes.
std::uint32_t bits(Real r) { return std::bit_cast<std::uint32_t>(r.stored()); }

// Splits at runs of white space, so an empty field would vanish instead of counting. It suits the
// default, --all and --inverse layouts, not --csv.
std::vector<std::string> columns(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// Drops the lines that begin with '#', the header among them, and keeps empty lines, so a stray
// blank line in the output makes the row counts in the tests fail. A CSV header has no '#' and
// would count as a row.
std::vector<std::string> rows(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#') lines.push_back(line);
    return lines;
}

using testing::stored_thousandths;

// fixed_point_text fills the buffer and returns the length, and the string is built from exactly
// that many characters, so no terminating null is relied on.
std::string field_text(Real value, int decimals) {
    char text[FIXED_TEXT_MAX];
    return std::string(text, fixed_point_text(value, decimals, text));
}

TEST(Program, EmptyInputGivesTheHeaderAlone) {
    struct Case {
        std::vector<std::string> arguments;
        const char* header;
    };
    const Case cases[] = {
        {{}, "# lat lon gm_lat gm_long modip fh dip\n"},
        {{"--csv"}, "lat,lon,gm_lat,gm_long,modip,fh,dip\n"},
        {{"--inverse"}, "# gm_lat gm_long lat lon\n"},
    };
    for (const Case& c : cases) {
        // The same arguments must give the same result however the absence of input is presented;
        // a row, a message or a nonzero status for any of the three kinds fails.
        for (const InputKind kind : {InputKind::File, InputKind::Pipe, InputKind::Empty}) {
            const auto r = tool(c.arguments, "", kind);
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.header);
            EXPECT_EQ(r.err, "");
        }
    }
    // Comments and blank lines alone give no row either.
    const auto r = tool({}, "# stations\n\n   \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HEADER);
}

// Each station line must give exactly one row, in input order, whether or not it can be computed.
// A coordinate that was read stays in its column and the rest become nan, so a reader can match
// rows to input lines by position. One bad line sets the status to 1 without stopping the lines
// after it.
TEST(Program, BadLinesAndFailingStationsKeepTheRowsAligned) {
    struct Case {
        const char* line;
        const char* row;
        const char* message;  // after "magstation-table: line N: "; "" for a good line
    };
    const Case cases[] = {
        {"40,250", "40 250 48.224 312.083 52.958 1.352 66.446", ""},
        {"180,0", "180 0 nan nan nan nan nan", "\"180,0\": M6201 sqrt: DOMAIN error"},
        {"1.3e11,0", "1.3e+11 0 nan nan nan nan nan", "\"1.3e11,0\": M6205 cos: TLOSS error"},
        {"abc,1", "nan 1 nan nan nan nan nan", "\"abc,1\": lat \"abc\": F6103 invalid number"},
        {"45 ..", "45 nan nan nan nan nan nan", "\"45 ..\": lon \"..\": F6102 second decimal point before any digit"},
        {"3.4028235E38 0", "nan 0 nan nan nan nan nan",
         "\"3.4028235E38 0\": lat \"3.4028235E38\": F6104 value out of single-precision range"},
        {"2*45", "nan nan nan nan nan nan nan", "\"2*45\": expected two numbers, found one"},
        {",90", "nan 90 nan nan nan nan nan", "\",90\": empty value"},
        {"45 90 30", "45 90 nan nan nan nan nan", "\"45 90 30\": expected two numbers, found 3"},
        {"0,0", "0 0 3.914 70.167 -21.613 0.748 -22.700", ""},
    };
    std::string input, out = HEADER, err;
    int line = 0;
    for (const Case& c : cases) {
        // Builds the input and both expected texts from the same table, so a new case needs no
        // other change.
        input += c.line;
        input += "\n# between\n";
        line += 2;
        out += std::string(c.row) + "\n";
        if (*c.message != '\0') err += "magstation-table: line " + std::to_string(line - 1) + ": " + c.message + "\n";
    }
    for (const InputKind kind : {InputKind::File, InputKind::Pipe}) {
        const auto r = tool({}, input, kind);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
    }
    // The two computable stations alone give status 0, which ties the 1 above to the bad lines
    // among them.
    const auto good = tool({}, "40,250\n0,0\n");
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
}

// The dialogue shows gm_lat, gm_long and modip with two decimals, fh and dip
// with three, from the same stored Reals.
TEST(Program, ColumnsGiveTheDialoguesFields) {
    struct Case {
        const char* line;
        const char* fields[5];
    };
    const Case cases[] = {
        {"40,250", {"48.22", "312.08", "52.96", "1.352", "66.446"}},
        {"0,0", {"3.91", "70.17", "-21.61", ".748", "-22.700"}},
    };
    std::string input;
    for (const Case& c : cases) input += std::string(c.line) + "\n";
    // The coordinates fill columns 0 and 1, so field k of a case is column 2 + k. Each text of
    // three decimals is turned back into the stored Real and then formatted with the dialogue's
    // decimals: 312.083 must give "312.08", and 0.748 must give ".748", without the leading zero
    // that the table prints.
    const auto r = tool({}, input);
    ASSERT_EQ(r.status, 0);
    const auto lines = rows(r.out);
    // A wrong count ends the test here, before the loop indexes cases and columns with it.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto c = columns(lines[i]);
        ASSERT_EQ(c.size(), 7u);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(field_text(stored_thousandths(c[2 + static_cast<std::size_t>(k)]), k < 3 ? 2 : 3),
                      cases[i].fields[k])
                << lines[i];
    }
}

TEST(Program, HelpAndVersion) {
    const auto help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text :
         {"Usage: magstation-table", "--all", "--csv", "--inverse", "--input-file", "gm_lat", "gm_long", "modip", "fh",
          "dip", "MHz", "degrees", "gauss", "x_north", "dip_raw", "Exit status", "processor this process may run on"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    const auto version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // 17 is the length of "magstation-table" and one space; what follows, the version itself, is
    // left open so that a new version doesn't break the test.
    EXPECT_EQ(version.out.substr(0, 17), "magstation-table ");
}

// A wrong command line gives status 2, distinct from the 1 that bad stations give. The input holds
// a good station, so an empty output shows that no header or row was written before the refusal.
TEST(Program, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"extra"}, {"--jobs", "0"}, {"--jobs=x"}, {"--jobs"}, {"--input-file"}, {"--all", "--inverse"},
    };
    for (const auto& arguments : cases) {
        const auto r = tool(arguments, "40,250\n");
        EXPECT_EQ(r.status, 2) << arguments[0];
        EXPECT_EQ(r.out, "");
        // 18 is the length of the program name, the colon and the space.
        EXPECT_EQ(r.err.substr(0, 18), "magstation-table: ") << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    // A file that can't be opened also gives status 2, but the exact comparison shows that this
    // message comes without the pointer to --help.
    const auto missing = tool({"--input-file", "/nonexistent/stations"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "magstation-table: cannot open '/nonexistent/stations': No such file or directory\n");
}

TEST(Program, InputFileReadsAsStandardInput) {
    // mkstemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/magstation-table-stations-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string input = "40 250\n-30,300\nbad\n";
    // A short write fails here too, since the runs below would then compare different inputs.
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    // The reference run. The "bad" line makes it produce a message with a line number as well as
    // rows, so both streams are compared.
    const auto from_stdin = tool({"--csv"}, input);
    // Covers both spellings, the name joined by '=' and the name as the next argument. Standard
    // input holds a different text in both runs, so reading it instead of the file would change
    // the output.
    for (const std::string& option : {std::string("--input-file=") + name, std::string("--input-file")}) {
        std::vector<std::string> arguments = {"--csv", option};
        if (option == "--input-file") arguments.push_back(name);
        const auto r = tool(arguments, "ignored 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, from_stdin.out);
        EXPECT_EQ(r.err, from_stdin.err);
    }
    unlink(name);
}

// The station is good, so the status 2 comes from the failed write alone: output that couldn't be
// delivered must not end as success.
TEST(Program, RefusedOutput) {
    const auto r = tool({}, "40,250\n", InputKind::File, OutputKind::DevFull);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "magstation-table: write error on standard output: No space left on device\n");
}

// Keeps the text sent to the program beside the values it must be read as, so the expected results
// can be computed in the test process from the same numbers.
struct Station {
    std::string text;
    Real lat, lon;
};

// A grid over the globe: the texts of the stations and the Reals they read as.
std::vector<Station> grid(int lat_from, int lat_to, int step) {
    std::vector<Station> stations;
    // Latitude is the outer loop, and the rows are later matched by index in this order. The upper
    // limit needn't be hit: grid(-89, 89, 4) ends at 87 and gives 45 latitudes by 90 longitudes,
    // 4050 stations.
    for (int lat = lat_from; lat <= lat_to; lat += step) {
        for (int lon = 0; lon < 360; lon += step) {
            // The fractions .125 and .375 are exact in binary, so these coordinates are held
            // without rounding. The sign comes from the whole part: -89 gives "-89.125", which
            // lies below -89.
            const std::string lat_text = std::to_string(lat) + ".125", lon_text = std::to_string(lon) + ".375";
            Station s{lat_text + " " + lon_text, Real(), Real()};
            // Uses abort because GoogleTest's ASSERT macros work only in functions that return
            // void.
            if (read_real(lat_text, s.lat) != ReadError::None || read_real(lon_text, s.lon) != ReadError::None)
                std::abort();
            stations.push_back(s);
        }
    }
    return stations;
}

TEST(Program, AllColumnsReadBackAsTheSameReals) {
    const auto stations = grid(-89, 89, 4);
    std::string input;
    for (const auto& s : stations) input += s.text + "\n";
    const auto r = tool({"--all"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = rows(r.out);
    ASSERT_EQ(lines.size(), stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        // The expected values come from calling the computation directly in this process, so the
        // test checks what the program does with them on the way to text, not the model itself.
        const StationResult station = compute_station(stations[i].lat, stations[i].lon);
        ASSERT_TRUE(station.ok);
        const StationValues& v = station.values;
        const auto c = columns(lines[i]);
        // Two coordinates, five rounded columns and nine unrounded ones. The arrays below follow
        // the column order, and a column moved in the output must move here too.
        ASSERT_EQ(c.size(), 16u) << lines[i];
        const Real rounded[] = {v.gm_lat, v.gm_long, v.modip, v.fh, v.dip};
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(bits(stored_thousandths(c[2 + k])), bits(rounded[k])) << lines[i] << " column " << 2 + k;
        const Real raw[] = {v.x_north,    v.y_east,      v.z_down,    v.f_total, v.dec,
                            v.gm_lat_raw, v.gm_long_raw, v.modip_raw, v.dip_raw};
        // The unrounded columns must carry enough digits for strtof to return the identical
        // single-precision value; one lost digit shows as a differing pattern. Column 7 is x_north
        // and column 15 is dip_raw.
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_EQ(bits(Real(std::strtof(c[7 + k].c_str(), nullptr))), bits(raw[k]))
                << lines[i] << " column " << 7 + k;
    }
}

// Geographic to geomagnetic and back: the latitude within 0.0001 degrees and
// the longitude within 0.1 between latitudes -60 and 60.
TEST(Program, InverseReturnsTheStation) {
    const auto stations = grid(-60, 59, 3);
    std::string input;
    for (const auto& s : stations) input += s.text + "\n";
    const auto forward = tool({"--all"}, input);
    ASSERT_EQ(forward.status, 0);
    std::string magnetic;
    for (const auto& line : rows(forward.out)) {
        const auto c = columns(line);
        // The unrounded columns are needed here: rounding to thousandths can shift a latitude by
        // 0.0005 degrees, five times the tolerance below.
        magnetic += c[12] + "," + c[13] + "\n";  // gm_lat_raw, gm_long_raw
    }
    const auto back = tool({"--inverse"}, magnetic);
    ASSERT_EQ(back.status, 0) << back.err;
    const auto lines = rows(back.out);
    ASSERT_EQ(lines.size(), stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto c = columns(lines[i]);
        ASSERT_EQ(c.size(), 4u);
        // An inverse row repeats its geomagnetic input first, so the geographic result is in
        // columns 2 and 3.
        const double lat = std::strtod(c[2].c_str(), nullptr), lon = std::strtod(c[3].c_str(), nullptr);
        EXPECT_NEAR(lat, static_cast<double>(stations[i].lat.stored()), 1e-4) << stations[i].text;
        double difference = std::fabs(lon - static_cast<double>(stations[i].lon.stored()));
        // Longitudes meet at 0 and 360, so the shorter way round is taken: a difference of 359.95
        // counts as 0.05.
        difference = std::fmin(difference, 360.0 - difference);
        EXPECT_LT(difference, 0.1) << stations[i].text << " -> " << lines[i];
        EXPECT_GE(lon, 0.0);
        EXPECT_LE(lon, 360.0);
    }
}

// ---- a long input through pipes ----

struct Streamed {
    // Stays -1 if the tool is ended by a signal rather than by exiting.
    int status = -1;
    std::uint64_t lines = 0;  // output lines
    // Includes its line feed, so a comparison with it also shows that the row was finished.
    std::string last_line;
    std::string err;
    // The peak of the tool's process alone, in the KiB that Linux reports.
    long max_resident_kib = 0;
};

// Runs the tool with an input that write_input writes into a pipe (the
// descriptor it is given) while the tool runs, counting its output as it
// comes, and measures its peak resident memory.
Streamed stream_through(const std::function<void(int)>& write_input) {
    // Three processes share these pipes: the tool, a writer that feeds it, and this one, which
    // reads. Each must close the ends it doesn't use, because a reader sees the end of a pipe only
    // when every copy of its write end is closed.
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The tool's copies at 0, 1 and 2 remain. If it kept in[1], it would hold its own input
        // open and wait forever for the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execl(TOOL.c_str(), TOOL.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers inherited from the test process.
        _exit(127);
    }
    // The writer is a process of its own because one process that both wrote and read could
    // deadlock: blocked on a full input pipe while the tool is blocked on a full output pipe.
    const pid_t writer = fork();
    if (writer == 0) {
        for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
        write_input(in[1]);
        // Ending the process closes in[1], and that is the end of input for the tool.
        _exit(0);
    }
    // Must follow both forks, which need these descriptors. Keeping in[1] here would deny the tool
    // its end of input, and keeping out[1] or err[1] would keep the loop below from ending.
    for (int fd : {in[0], in[1], out[1], err[1]}) close(fd);
    Streamed result;
    std::string tail;
    // Both streams are watched together, so that a tool filling one pipe isn't left blocked while
    // this process waits on the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_count = 2;
    static char buffer[1 << 16];
    while (open_count > 0) {
        // An interrupted poll is simply tried again.
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up,
            // and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream stays in the array without
                // waking the loop.
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            const std::string_view piece(buffer, static_cast<std::size_t>(n));
            if (i == 1) {
                result.err += piece;
                continue;
            }
            for (const char c : piece) result.lines += c == '\n';
            tail += piece;
            // Keeps the test's own memory small. Only the end of the output matters, and the last
            // 256 bytes hold the last row as long as a row is shorter than that; trimming waits
            // until 4096 is passed, so not every read moves bytes.
            if (tail.size() > 4096) tail.erase(0, tail.size() - 256);
        }
    }
    int status = 0;
    rusage usage{};
    // Comes after both streams have ended, since waiting earlier could leave the tool blocked on a
    // full pipe. wait4 gives the usage of this one child, whereas getrusage over all children
    // would mix in earlier runs.
    while (wait4(pid, &status, 0, &usage) < 0) {}
    waitpid(writer, nullptr, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.max_resident_kib = usage.ru_maxrss;
    if (tail.size() >= 2) {
        // The search starts before the final line feed, to find the one that ends the previous
        // line. For "a\nb\n" it starts at index 2, finds index 1 and leaves "b\n"; with a single
        // line there is none and the text is taken from 0.
        const std::size_t start = tail.rfind('\n', tail.size() - 2);
        result.last_line = tail.substr(start == std::string::npos ? 0 : start + 1);
    }
    return result;
}

// Writes all of `bytes`; a failed write ends the writing child.
void write_or_exit(int fd, std::string_view bytes) {
    // A pipe may accept part of the bytes, so the loop goes on from where the last write stopped.
    // Call it only in the forked writer: _exit would end the whole test program.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) _exit(1);
        done += static_cast<std::size_t>(w);
    }
}

// As many generated stations, written in blocks.
Streamed stream_through(std::uint64_t stations) {
    // The lambda converts to std::function and not to an integer, so this calls the other
    // overload.
    return stream_through([stations](int fd) {
        std::string block;
        char line[64];
        for (std::uint64_t i = 0; i < stations; ++i) {
            // Multiplying and reducing scatters the stations in a repeatable way, in units of
            // 1/10000 degree. The products pass 32 bits: 999999 * 104729 is about 1.05e11.
            const std::uint64_t a = i * 7919 % 1800001, b = i * 104729 % 3600000;
            // Below 900000 the latitude is negative. The whole degrees come from the distance to
            // 900000 but the four decimals from a itself, so the text isn't exactly a - 900000;
            // the fixed digits 123 and 456 lengthen the fractions.
            const int n =
                std::snprintf(line, sizeof line, "%s%llu.%04llu123, %llu.%04llu456\n", a < 900000 ? "-" : "",
                              static_cast<unsigned long long>((a < 900000 ? 900000 - a : a - 900000) / 10000),
                              static_cast<unsigned long long>(a % 10000), static_cast<unsigned long long>(b / 10000),
                              static_cast<unsigned long long>(b % 10000));
            block.append(line, static_cast<std::size_t>(n));
            // Sends blocks of about 60000 bytes rather than one write per line; the second
            // condition sends the remainder after the last station.
            if (block.size() > 60000 || i + 1 == stations) {
                write_or_exit(fd, block);
                block.clear();
            }
        }
    });
}

TEST(Program, AMillionStationsStreamInBoundedMemory) {
    constexpr std::uint64_t STATIONS = 1000000;
    const Streamed r = stream_through(STATIONS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // One header line and one row for each station.
    EXPECT_EQ(r.lines, 1 + STATIONS);
    // The last station's row, complete.
    const auto last = columns(r.last_line);
    ASSERT_EQ(last.size(), 7u) << r.last_line;
    // For i = 999999, a is 787682 and b is 1295271. That gives "-" with 112318 / 10000 = 11 and
    // the decimals 7682, so -11.7682123, and 129.5271456. The tolerance covers single precision,
    // whose rounding near 129 is up to about 0.0000076.
    EXPECT_NEAR(std::strtod(last[0].c_str(), nullptr), -11.7682123, 1e-5);
    EXPECT_NEAR(std::strtod(last[1].c_str(), nullptr), 129.5271456, 1e-5);
    EXPECT_EQ(r.last_line.find("nan"), std::string::npos);
    // The peak memory is that of an input 20 times shorter, give or take a
    // few buffers, while this input (about 26 MB) and its output (about
    // 50 MB) are each far larger.
    const Streamed shorter = stream_through(STATIONS / 20);
    EXPECT_EQ(shorter.status, 0);
    // The limit is 8 MiB in KiB. The difference is signed, so a longer run that happens to peak
    // lower passes as well.
    EXPECT_LT(r.max_resident_kib - shorter.max_resident_kib, 8 * 1024)
        << r.max_resident_kib << " KiB against " << shorter.max_resident_kib << " KiB";
}

TEST(Program, AVeryLongCommentStreamsInBoundedMemory) {
    // 64 MiB of comment on one line, then a station: the comment is passed
    // over as it comes, in the memory that a short one takes.
    const auto with_comment = [](std::size_t length) {
        // Captures the length by value, because this inner function is called after the outer one
        // has returned.
        return [length](int fd) {
            write_or_exit(fd, "# ");
            const std::string block(60000, '=');
            for (std::size_t left = length; left > 0;) {
                // The last piece may be shorter: 64 MiB is 1118 full blocks and 28864 bytes.
                const std::size_t n = std::min(left, block.size());
                write_or_exit(fd, std::string_view(block.data(), n));
                left -= n;
            }
            write_or_exit(fd, "\n40,250\n");
        };
    };
    const Streamed r = stream_through(with_comment(std::size_t{64} << 20));
    const Streamed short_comment = stream_through(with_comment(10));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The header and one row; the comment leaves nothing in the output.
    EXPECT_EQ(r.lines, 2u);
    EXPECT_EQ(r.last_line, "40 250 48.224 312.083 52.958 1.352 66.446\n");
    EXPECT_EQ(short_comment.last_line, r.last_line);
    EXPECT_LT(r.max_resident_kib - short_comment.max_resident_kib, 8 * 1024)
        << r.max_resident_kib << " KiB against " << short_comment.max_resident_kib << " KiB";
}

TEST(Program, LongCommentsArePassedOverAndLongStationLinesRejected) {
    // A comment of 200 KiB does what "#" does, with or without a header line
    // or fields to come; the tool's lines are numbered on past it.
    const std::string comment = "#" + std::string(200 * 1024, 'c');
    struct Case {
        std::vector<std::string> arguments;
        std::string after;  // the lines after the comment
    };
    const Case cases[] = {
        {{}, "40,250\nbad\n0,0\n"},
        {{"--csv"}, "Latitude,Longitude\n40,250\n"},
        {{"--fields", "2,3"}, "A 40 250\nB bad\n"},
    };
    for (const Case& c : cases) {
        for (const InputKind kind : {InputKind::File, InputKind::Pipe}) {
            const auto r = tool(c.arguments, comment + "\n" + c.after, kind);
            const auto twin = tool(c.arguments, "#\n" + c.after, kind);
            EXPECT_TRUE(r.exited);
            // A fixed expectation beside the comparison, since two runs that were wrong in the
            // same way would still match each other.
            EXPECT_EQ(r.status, c.after.find("bad") == std::string::npos ? 0 : 1) << c.after;
            EXPECT_EQ(r.status, twin.status) << c.after;
            EXPECT_EQ(r.out, twin.out) << c.after;
            EXPECT_EQ(r.err, twin.err) << c.after;
        }
    }
    // A station line over the limit keeps its row of nan, its message and
    // the status 1; the station after it is computed.
    const std::string long_line = "45 90" + std::string(200 * 1024, ' ') + "x";
    // The line begins with two readable numbers, yet its row is nan throughout, coordinates
    // included: an overlong line isn't computed from its beginning. The x after the spaces keeps
    // the excess from being mere trailing blanks.
    for (const InputKind kind : {InputKind::File, InputKind::Pipe}) {
        const auto r = tool({}, "40,250\n" + long_line + "\n0,0\n", kind);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, HEADER +
                             "40 250 48.224 312.083 52.958 1.352 66.446\nnan nan nan nan nan nan nan\n"
                             "0 0 3.914 70.167 -21.613 0.748 -22.700\n");
        // The message quotes the first 120 bytes of the line, here the five of "45 90" and 115
        // spaces, and then "...".
        EXPECT_EQ(r.err, "magstation-table: line 2: \"45 90" + std::string(115, ' ') + "...\": line longer than " +
                             std::to_string(table::MAX_LINE_BYTES) + " bytes\n");
    }
}

TEST(Program, HelpStatesTheLineLimit) {
    // The limit the tool holds to, and the message that a longer line gets.
    const auto help = tool({"--help"});
    // Built from the constant that the program's limit is checked against above, so changing the
    // limit without the help text fails here.
    const std::string limit = std::to_string(table::MAX_LINE_BYTES) + " bytes";
    EXPECT_NE(help.out.find("at most " + limit), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(": line longer than " + limit), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("whatever their length"), std::string::npos) << help.out;
}

// ---- the options for station lists ----

TEST(Program, NewOptionsRefuseBadValues) {
    // For --fields these are a non-number, one number alone, 0, a repeated number, 1001, four
    // numbers and a trailing comma. For both options, an absent value is tried as well, and for
    // --altitude also an empty one. The last two cases are valid options that can't go with
    // --inverse.
    const std::vector<std::vector<std::string>> cases = {
        {"--fields", "x"},         {"--fields", "2"},
        {"--fields=0,2"},          {"--fields=2,2"},
        {"--fields=1,1001"},       {"--fields=1,2,3,4"},
        {"--fields", "1,"},        {"--fields"},
        {"--altitude", "km"},      {"--altitude=2*3"},
        {"--altitude", ""},        {"--altitude"},
        {"--screen", "--inverse"}, {"--inverse", "--altitude=100"},
    };
    for (const auto& arguments : cases) {
        const auto r = tool(arguments, "40,250\n");
        EXPECT_EQ(r.status, 2) << arguments[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, 18), "magstation-table: ") << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

// --altitude 300 is the default to the bit; other heights give what
// compute_station gives for them.
TEST(Program, AltitudeGivesTheStationComputationsValues) {
    const auto stations = grid(-89, 89, 8);
    std::string input;
    for (const auto& s : stations) input += s.text + "\n";
    const auto plain = tool({"--all"}, input);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Three spellings of one number. The whole output is compared as text, so even a change in the
    // last digit of an unrounded column shows.
    for (const char* same : {"--altitude=300", "--altitude=3E2", "--altitude=300.000"})
        EXPECT_EQ(tool({"--all", same}, input).out, plain.out) << same;
    for (const char* height : {"0", "110", "1000.5", "35786", "-1000", "1000000", "1E6"}) {
        Real km;
        // The height is read from the text that the program is given, so both sides start from the
        // same Real.
        ASSERT_EQ(read_real(height, km), ReadError::None);
        const auto r = tool({"--all", "--altitude", height}, input);
        ASSERT_EQ(r.status, 0) << height << ": " << r.err;
        const auto lines = rows(r.out);
        ASSERT_EQ(lines.size(), stations.size());
        for (std::size_t i = 0; i < stations.size(); ++i) {
            // The same height goes to each station, and the loops below check all fourteen result
            // columns for it.
            const StationResult station = compute_station(stations[i].lat, stations[i].lon, km);
            ASSERT_TRUE(station.ok);
            const StationValues& v = station.values;
            const auto c = columns(lines[i]);
            ASSERT_EQ(c.size(), 16u) << lines[i];
            const Real rounded[] = {v.gm_lat, v.gm_long, v.modip, v.fh, v.dip};
            for (std::size_t k = 0; k < 5; ++k)
                EXPECT_EQ(bits(stored_thousandths(c[2 + k])), bits(rounded[k])) << height << ": " << lines[i];
            const Real raw[] = {v.x_north,    v.y_east,      v.z_down,    v.f_total, v.dec,
                                v.gm_lat_raw, v.gm_long_raw, v.modip_raw, v.dip_raw};
            for (std::size_t k = 0; k < 9; ++k)
                EXPECT_EQ(bits(Real(std::strtof(c[7 + k].c_str(), nullptr))), bits(raw[k]))
                    << height << ": " << lines[i];
        }
    }
}

// A height that the station computation refuses, whose arithmetic faulted
// before (1E20) or that is no number, is a usage error: status 2 before any
// input is read, and no output.
TEST(Program, AltitudesOutsideTheRangeAreRefusedBeforeAnyInput) {
    struct Case {
        const char* altitude;
        const char* message;
    };
    const Case cases[] = {
        {"-6371", "--altitude '-6371' is outside -1000 ... 1000000 km"},
        {"1e7", "--altitude '1e7' is outside -1000 ... 1000000 km"},
        {"1E20", "--altitude '1E20' is outside -1000 ... 1000000 km"},
        {"-1000.1", "--altitude '-1000.1' is outside -1000 ... 1000000 km"},
        {"1000000.1", "--altitude '1000000.1' is outside -1000 ... 1000000 km"},
        {"nan", "--altitude needs a number of km, not 'nan'"},
        {"inf", "--altitude needs a number of km, not 'inf'"},
        {"-inf", "--altitude needs a number of km, not '-inf'"},
    };
    for (const Case& c : cases) {
        // Tries the value as a separate argument and joined by '='. The separate form also shows
        // that a value with a leading minus, such as -6371, is taken as the height and not as
        // another option.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--altitude", c.altitude}, {std::string("--altitude=") + c.altitude, "--all"}}) {
            const auto r = tool(arguments, "40,250\n0,0\n");
            EXPECT_EQ(r.status, 2) << c.altitude;
            EXPECT_EQ(r.out, "") << c.altitude;
            EXPECT_EQ(r.err, "magstation-table: " + std::string(c.message) +
                                 "\nTry 'magstation-table --help' for more information.\n");
        }
    }
    // The edges compute, and a value that reads as an edge does too.
    for (const char* edge : {"-1000", "1000000", "-1000.00001", "1000000.01"})
        EXPECT_EQ(tool({"--altitude", edge}, "40,250\n").status, 0) << edge;
}

// A swapped file (longitude first) shows in warnings; the stations are still
// computed, as the dialogue computes them, and the status stays 0.
TEST(Program, LatitudeWarningsLeaveTheStatusAlone) {
    const auto r = tool({}, "250,40\n40,250\n");
    EXPECT_EQ(r.status, 0);
    // The exact comparison also shows that the second station, whose latitude is in range, draws
    // no warning.
    EXPECT_EQ(r.err, "magstation-table: line 1: \"250,40\": warning: lat 250 is outside -90 ... 90\n");
    const auto lines = rows(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("nan"), std::string::npos) << lines[0];
}

// A station list as CSV with a header and a code column, from a file with a
// byte-order mark and CR LF line ends.
TEST(Program, StationListWithCodesAndAHeader) {
    // The mark is a literal of its own because a hexadecimal escape takes in every hex digit that
    // follows: joined to "code", the c would become part of the last escape.
    const std::string input =
        "\xEF\xBB\xBF"
        "code,name,lat,lon\r\n"
        "KIR,Kiruna,67.84,20.42\r\n"
        "BOU,\"Boulder, CO\",40,254.76\r\n"
        "XXX,,,\r\n";
    // Field numbers count from 1, so 3,4 are lat and lon. The comma inside the quoted "Boulder,
    // CO" must not separate fields, or 40 would no longer be the third.
    const auto r = tool({"--csv", "--fields", "3,4", "--screen"}, input);
    EXPECT_EQ(r.status, 1);
    // Each input row is repeated with its quotes and its five results appended, and lines end in a
    // bare line feed. With --screen, gm_lat, gm_long and modip have two decimals. The row without
    // coordinates keeps its empty fields, so the nan values stay under their headings.
    EXPECT_EQ(r.out,
              "\xEF\xBB\xBF"  // the byte-order mark, written back
              "code,name,lat,lon,gm_lat,gm_long,modip,fh,dip\n"
              "KIR,Kiruna,67.84,20.42,65.17,116.06,65.33,1.311,76.620\n"
              "BOU,\"Boulder, CO\",40,254.76,48.89,317.50,53.35,1.370,67.394\n"
              "XXX,,,,nan,nan,nan,nan,nan\n");
    EXPECT_EQ(r.err, "magstation-table: line 4: \"XXX,,,\": lat: empty value\n");
}

}  // namespace
}  // namespace magstation
