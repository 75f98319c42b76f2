// magstation-table: the station dialogue's results for lists of stations,
// one input line in, one output line out, for scripts and pipelines.
#include "tools/table.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace magstation;

// Turns the command line into table options and an input descriptor, then hands both to
// table::run, whose status becomes the exit status. Arguments are handled from left to right, so
// the first one that is refused, or that asks for help or the version, ends the program before any
// input is opened. Messages written here go straight to a descriptor through put, without stdio
// buffering. This text is what --help prints, and the option loop in main has to be kept in step
// with it.
constexpr std::string_view HELP = R"(Usage: magstation-table [OPTION]...
Computes, for each station read from standard input (or the file of
--input-file), what the magstation dialogue computes for it, and writes one
line of results per station on standard output.

Input: one station per line, geographic latitude (degrees north) then
longitude (degrees east), separated by blanks, tabs or a comma. The numbers
are read as the dialogue reads them: 45, -12.5, .5, 1.5E2, 1.5D2 and 1.5+2
(= 150) are numbers; repeat counts, quotes, slashes and empty values are not.
Empty lines, blank lines and lines whose first non-blank character is '#' are
passed over and give no output line.

Columns:
  lat lon      the station as read: geographic latitude and longitude, degrees
  gm_lat       geomagnetic (dipole) latitude, degrees
  gm_long      geomagnetic (dipole) longitude, degrees, 0 to 360
  modip        modified dip at 300 km, degrees
  fh           electron gyrofrequency at 300 km, MHz
  dip          magnetic inclination at 300 km, degrees
The last five are the values the dialogue stores, rounded to thousandths,
with three decimals (the dialogue's screen shows gm_lat, gm_long and modip
with two). lat and lon are shown with the fewest digits that read back as the
same numbers.

  --all        add the unrounded model outputs, each with 9 significant
               digits, which read back as the same single-precision values:
  x_north y_east z_down   field components (north, east, down) at 300 km, gauss
  f_total      total field intensity at 300 km, gauss
  dec          declination, degrees, positive east
  gm_lat_raw gm_long_raw modip_raw dip_raw
               gm_lat, gm_long, modip and dip before the rounding
  --inverse    each line holds gm_lat gm_long (degrees); the columns are
               gm_lat gm_long lat lon, with the geographic latitude and
               longitude (0 to 360) to 9 significant digits
  --csv        comma-separated values with a header line of column names;
               by default columns are separated by one blank and the header
               line begins with "# "
  --input-file F  read the stations from file F ("-": standard input)
  --jobs N     compute a long input with N worker processes (1 to 64);
               by default one per processor, at most 8; the output does not
               depend on N
  --help       show this text
  --version    show the version

A line that does not read as two numbers, a value out of the single-precision
range, or a station whose arithmetic fails (latitude 180, for instance) gives
a message on standard error:
  magstation-table: line N: "TEXT": REASON
and an output line that holds the two inputs (nan for one that does not read
as a number) and nan in every result column, so that rows stay aligned with
the stations. Every other line is computed.

Exit status: 0 when every station was computed, 1 when some line failed,
2 for a usage error or when reading the input or writing the output failed.
)";

// Writes the whole text even when write accepts only part of it, by dropping the accepted bytes
// and trying again with the rest.
void put(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            // If 10 of 25 bytes were taken, the next call starts at byte 10 with 15 left.
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// Writes the message between the tool's name and a pointer to --help, and returns the trouble
// status so that a caller can report and leave main in one return statement.
int usage_error(std::string_view message) {
    std::string text(table::TOOL_NAME);
    text += ": ";
    text += message;
    text += "\nTry '";
    text += table::TOOL_NAME;
    text += " --help' for more information.\n";
    put(STDERR_FILENO, text);
    return table::STATUS_TROUBLE;
}

// "--name VALUE" or "--name=VALUE": the value, or nullptr when arg is not
// the option; i moves past a separate value.
const char* option_value(std::string_view name, int argc, char** argv, int& i, bool& missing) {
    // The pointers returned below point into argv, so they stay valid for the whole run and nobody
    // frees them.
    const std::string_view arg = argv[i];
    if (arg == name) {
        // The name was the last argument. The null result alone would look like "not this option",
        // so missing tells the two apart.
        if (i + 1 >= argc) {
            missing = true;
            return nullptr;
        }
        // Advancing the caller's i makes its loop skip the value. The next argument is taken
        // whatever it looks like, so "--input-file --csv" names a file called "--csv".
        return argv[++i];
    }
    // The size test comes first so that the index of '=' is inside arg. "--jobs=4" gives "4",
    // "--jobs=" gives an empty value, and "--jobs4" is no match.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
        return argv[i] + name.size() + 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    table::Options options;
    const char* input_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Reset for each argument; once an option lacks its value, the later tests in the chain do
        // not match and leave it set for the branch that reports it.
        bool missing = false;
        // Acts at once: later arguments are not looked at, while an earlier bad one has already
        // been refused.
        if (arg == "--help" || arg == "-h") {
            put(STDOUT_FILENO, HELP);
            return table::STATUS_OK;
        }
        if (arg == "--version") {
            put(STDOUT_FILENO, std::string(table::TOOL_NAME) + " " MAGSTATION_VERSION "\n");
            return table::STATUS_OK;
        }
        if (arg == "--all") {
            options.all = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--inverse") {
            options.inverse = true;
        } else if (const char* file = option_value("--input-file", argc, argv, i, missing)) {
            // When the option is repeated, the last file wins.
            input_file = file;
        } else if (const char* jobs = option_value("--jobs", argc, argv, i, missing)) {
            const std::string_view text = jobs;
            int n = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
            // The end test refuses trailing characters, as in "8x", where from_chars stops after
            // the 8. Empty text and numbers too big for int come back as an error, and 0, 65 and
            // negative numbers fail the range test.
            if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > 64)
                return usage_error("--jobs needs a number from 1 to 64, not '" + std::string(text) + "'");
            options.jobs = n;
        } else if (missing) {
            // Must come before the unknown-argument branch, which would otherwise reject a known
            // option that merely lacks its value.
            return usage_error("option '" + std::string(arg) + "' needs a value");
        } else {
            return usage_error("unknown argument '" + std::string(arg) + "'");
        }
    }
    // Checked after the loop so that the two options conflict in either order.
    if (options.inverse && options.all) return usage_error("--all has no columns to add with --inverse");

    int input_fd = STDIN_FILENO;
    // Both no --input-file and a file named "-" leave standard input in place.
    if (input_file != nullptr && std::string_view(input_file) != "-") {
        input_fd = ::open(input_file, O_RDONLY | O_CLOEXEC);
        if (input_fd < 0) {
            // The message is built from errno before put makes a system call that could change it.
            put(STDERR_FILENO, std::string(table::TOOL_NAME) + ": cannot open '" + input_file +
                                   "': " + std::strerror(errno) + "\n");
            return table::STATUS_TROUBLE;
        }
    }
    // The descriptor is not closed here; process exit releases it.
    return table::run(input_fd, STDOUT_FILENO, STDERR_FILENO, options);
}
