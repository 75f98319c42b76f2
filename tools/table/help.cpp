// The text of --help: see help.hpp.
#include "tools/table/help.hpp"

#include "tools/common/tool.hpp"

namespace magstation::table {

namespace {

// The text before and after the model outputs.
constexpr std::string_view HELP_START = R"(Usage: magstation-table [OPTION]...
Computes, for each station read from standard input (or the file of
--input-file), what the magstation dialogue computes for it, and writes one
line of results per station on standard output.

Input: one station per line, geographic latitude (degrees north) then
longitude (degrees east), separated by blanks, tabs or a comma. The numbers
are read as the dialogue reads them: 45, -12.5, .5, 1.5E2, 1.5D2 and 1.5+2
(= 150) are numbers; repeat counts, quotes, slashes and empty values are not.
Empty lines, blank lines and lines whose first non-blank character is '#'
are passed over and give no output line, whatever their length. A UTF-8
byte-order mark at the start of the input is passed over.

Line limit: a station line is at most 65536 bytes (64 KiB), its line feed
not counted. A longer one is not read: it gets the message
  magstation-table: line N: "TEXT...": line longer than 65536 bytes
and a row of nan (see below), the exit status is 1, and the lines after it
are computed as usual.

Columns:
  lat lon      the station as read: geographic latitude and longitude, degrees
  gm_lat       geomagnetic (dipole) latitude, degrees
  gm_long      geomagnetic (dipole) longitude, degrees, 0 to 360
  modip        modified dip at the altitude (300 km), degrees
  fh           electron gyrofrequency at the altitude, MHz
  dip          magnetic inclination at the altitude, degrees
The last five are the values the dialogue stores, rounded to thousandths,
with three decimals. lat and lon are shown with the fewest digits that read
back as the same numbers.

  --screen     show the five values as the dialogue's screen shows them:
               gm_lat, gm_long and modip with two decimals, fh and dip with
               three, each rounded from the stored value itself (no zero
               before the point: .748), eight asterisks for a value that
               does not fit the screen's eight places
  --all        add the unrounded model outputs, each with 9 significant
               digits, which read back as the same single-precision values:
)";

constexpr std::string_view HELP_END = R"(  --altitude KM  the altitude of the field columns and fh, km above the
               ellipsoid, -1000 to 1000000 (default 300, the dialogue's)
  --inverse    each line holds gm_lat gm_long (degrees); the columns are
               gm_lat gm_long lat lon, with the geographic latitude and
               longitude (0 to 360) to 9 significant digits
  --fields N,M the latitude is field N of the line and the longitude field
               M (counted from 1); every field of the line is kept at the
               start of its row, as written, and the results follow, so
               that a station code stays next to its numbers. Fields are
               separated as the two values are, or by commas with --csv
               (CSV: a field in double quotes may hold commas, "" stands
               for a quote). The results are always the last columns.
  --csv        comma-separated values with a header line of column names;
               by default columns are separated by one blank and the header
               line begins with "# ". A first station line of which neither
               the latitude nor the longitude reads as a number is the
               input's header: it is passed through, with the names of the
               result columns added, in place of the tool's header line
  --input-file F  read the stations from file F ("-": standard input)
  --jobs N     compute a long input on N threads (1 to 64); by default one
               per processor this process may run on; the output does not
               depend on N
  --help       show this text
  --version    show the version

A line that does not read as a station, a value out of the single-precision
range, or a station whose arithmetic fails (latitude 180, for instance) gives
a message on standard error:
  magstation-table: line N: "TEXT": REASON
and an output line that holds the inputs (nan for a value that does not read
as a number; the fields as written with --fields) and nan in every result
column, so that rows stay aligned with the stations. Every other line is
computed. A computed station whose latitude lies outside -90 ... 90 (a file
of longitude then latitude, say) gets a warning on standard error:
  magstation-table: line N: "TEXT": warning: lat VALUE is outside -90 ... 90

Exit status: 0 when every station was computed, 1 when some line failed,
2 for a usage error or when reading the input or writing the output failed.
)";

}  // namespace

std::string help_text() { return tools::help_with_model_outputs(HELP_START, HELP_END); }

}  // namespace magstation::table
