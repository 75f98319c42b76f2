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
Empty lines, blank lines, lines whose first non-blank character is '#' and
lines of delimiters alone (";;;;", which spreadsheets leave) are passed over
and give no output line, whatever their length. A first station line of
words alone, no number among them ("lat lon"), is the input's header: it is
repeated as the output's, with the result columns' names added. A UTF-8
byte-order mark at the start of the input is passed over, and written back
at the start of the output. Lines are read as UTF-8, or where a line is no
UTF-8 as cp1252 (Windows' spreadsheets): its degree sign 0xB0 is one; a
line in neither encoding, or with a NUL byte, is a failed line.

Coordinates: besides a plain number, a latitude or longitude may be
  40.5N  N40.5  105W  33.9s      a number with a hemisphere letter before
                                 or after it (any case); S and W negative
  40d30'15"  40d30'  40:30:15  40:30  40°30'15"  40°30′15″
                                 degrees, minutes and seconds (minutes and
                                 seconds below 60), each with or without a
                                 hemisphere letter; 40d30'N is exactly 40.5;
                                 º and ˚ stand for ° too
A hemisphere letter takes the place of a sign ("-40N" is refused); N and S
go up to 90, E and W up to 180. A field that begins with a letter is never
a plain number: E5 is 5 degrees east. Where the letters say which field is the
latitude, they decide it: "105W 40N", "105W 40" and "105 40N" are the
stations 40 -105, 40 -105 and 40 105, and the row shows lat and lon in that
order (with --fields the line is kept as written). Letters N or S in both
fields, or E or W in both, make a failed line ("both fields are latitudes").

nan: a value "nan" (any case), as the tool writes it in the row of a failed
station, reads as a failed station: its row holds nan in every result
column and gets the message "lat: nan input" (gm_lat with --inverse), and
the exit status is 1. So the output of a run, failed rows and all, can be
read back, by --inverse for instance.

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

// A raw string, so the backslashes in the printf examples and in '\t' reach the user as typed, and
// a closing parenthesis directly followed by a double quote would end the text. Nothing here is
// derived from the code: ranges, defaults and column names have to be changed by hand along with
// it. The header names listed under --csv are those of find_station_columns, and the decimal comma
// rule is that of decide_decimal_mark, where a first row of whole numbers, showing neither mark,
// also gives a decimal comma.
constexpr std::string_view HELP_END = R"(  --altitude KM  the altitude of the field columns and fh, km above the
               ellipsoid, -1000 to 1000000 (default 300, the dialogue's);
               the number may carry its unit, km or m: 300, 300km and
               300000m are one altitude; with --model the height of its
               values, in the same range (default 300 too)
  --model M    compute with a dated main-field model instead of the
               dialogue's field: igrf14 (IGRF-14, 1900 to 2030), wmm2025
               (WMM2025, 2025 to 2030) or a coefficient file (.shc or .COF).
               The columns are then
                 lat lon x_north y_east z_down h f_total dec dip modip fh
                 gm_lat gm_long
               the field's north, east and down components, horizontal
               and total intensity (nT), declination and dip (degrees),
               modified dip (degrees), fh (MHz, the electron gyrofrequency
               of the total field) and the date's dipole coordinates gm_lat
               and gm_long (degrees), each the single-precision value
               nearest its exact value, written with 9 significant digits,
               or with --csv in the fewest digits that read back as it.
               Latitudes, longitudes and heights are read in the forms
               above, as doubles. A station the model refuses (a latitude
               outside -90 ... 90, a longitude outside -180 ... 360, a date
               outside the model's) is a failed line:
                 ...: E0004 date outside the model (igrf14: 1900 ... 2030)
               Needs --date or a date field; not with --inverse, --all or
               --screen. A name or file that is no model is a usage error.
  --date D     the date of --model's values: YYYY-MM-DD (its start, 00:00
               UTC), YYYY-MM-DDThh:mmZ or YYYY-MM-DDThh:mm:ssZ (UTC, the
               seconds may have a fraction; no 24:00) or a decimal year
               (2026.5); a calendar date counts its days and seconds in
               its year of 365 or 366 days (2024-07-02 is 2024.5)
  --inverse    each line holds gm_lat gm_long (degrees); the columns are
               gm_lat gm_long lat lon, with the geographic latitude and
               longitude (0 to 360) to 9 significant digits
  --fields N,M[,A[,D]]  the latitude is field N of the line and the longitude
               field M (counted from 1); every field of the line is kept at
               the start of its row, as written, and the results follow, so
               that a station code stays next to its numbers. Fields are
               separated as the two values are, or by the delimiter with
               --csv (CSV as RFC 4180 has it: a field in double quotes may
               hold the delimiter, "" in it stands for a quote, and a field
               written that needs quotes gets them). The results are always
               the last columns. N, M, A and D may also be names of the
               input's header line, in any case: --fields Lat,Lon. A name
               that the header line (the first station line) lacks ends the
               run with status 2 as that line is read, before any row.
               A third field A is each station's altitude, km (not with
               --inverse or --altitude), or metres where the header line's
               name for it says so (elev_m, Height (m), alt[m], metres,
               meters); an altitude outside -1000 ... 1000000 km, empty or
               not a number makes a failed line:
                 ...: altitude -7000 is outside -1000 ... 1000000 km
               The tool's header line names the fields lat, lon and alt_km.
               With --model, A is each station's height (its unit as for
               the altitude; outside -1000 ... 1000000 km a failed line)
               and a fourth field D each station's date, in the forms of
               --date (not with --date); N,M,,D gives dates without
               heights. The tool's header line names them height_km and
               date.
               With --csv every row has the header line's columns: a line
               of fewer fields is filled with empty ones, so each value
               stays under its name, and a line of more fields than the
               header line cannot be placed: a failed line, nan in every
               column.
  --csv        values separated by a delimiter, with a header line of column
               names; by default columns are separated by one blank and the
               header line begins with "# ". A first station line of which
               neither the latitude nor the longitude reads as a number is
               the input's header: it is passed through, with the names of
               the result columns added, in place of the tool's header line.
               Without --fields, a header line of more than two columns
               names the station's: its lat or latitude and its lon, long or
               longitude (gm_lat and gm_long, or gm_lat_raw and gm_long_raw,
               with --inverse) are read as --fields would read them; a
               header line with none of them ends the run with status 2.
               The delimiter is the comma, the semicolon or the tab that is
               most frequent in the first station line outside quotes (on a
               tie: the comma, then the semicolon), however long the line;
               the output keeps it. Without --fields a comma or tab CSV is
               read as two values are, a semicolon CSV as two fields.
               With a semicolon delimiter a comma in a number field is its
               decimal point (40,14 is 40.14), and the numbers written have a
               decimal comma, unless the first row after the header shows a
               decimal point and no decimal comma in its station fields: the
               file goes back to the spreadsheet that wrote it with the
               decimal mark it used.
  --decimal-comma  write the numbers with a decimal comma, whatever the
               input; with a comma delimiter such a number is quoted
  --decimal-point  write the numbers with a decimal point, whatever the
               input
  --delimiter C  the CSV delimiter, not found from the first line: ',', ';'
               or a tab ('\t' or 'tab'); needs --csv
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
2 for a usage error, a field name that the header line lacks (or a header
line without the station's columns), or when reading the input or writing
the output failed; after a write error the messages of the rows that were
not written are counted, not shown.

Examples:
  magstation-table < stations.txt
  printf '105W 40N\n40:30N 105:15W\n' | magstation-table
  magstation-table --csv --fields Lat,Lon < list.csv
  # a semicolon CSV with decimal commas, its numbers written likewise:
  printf 'code;lat;lon\nBOU;40,14;254,76\n' |
    magstation-table --csv --fields lat,lon
  # each station at its own altitude, km, and in metres:
  printf 'code,lat,lon,alt_km\nA,40,250,110\nB,40,250,350\n' |
    magstation-table --csv --fields 2,3,4
  printf 'code,lat,lon,elev_m\nBOU,40.14,254.76,1682\n' |
    magstation-table --csv --fields lat,lon,elev_m
  # the geographic position back from gm_lat_raw and gm_long_raw:
  magstation-table --csv --all < list.csv |
    magstation-table --csv --inverse --fields gm_lat_raw,gm_long_raw
  # IGRF-14's field on the ellipsoid at a date:
  printf '40 250\n' |
    magstation-table --model igrf14 --date 2026-07-01 --altitude 0
  # each station at its own height (m) and time:
  printf 'lat,lon,elev_m,time\n40.14,254.76,1682,2025-06-30T12:00Z\n' |
    magstation-table --csv --model wmm2025 --fields lat,lon,elev_m,time
)";

}  // namespace

// HELP_START ends with a line feed after the text of --all, and HELP_END opens with the line of
// --altitude. What is put between them therefore has to be whole lines, and reads as the
// continuation of --all. The last examples in HELP_END use gm_lat_raw and gm_long_raw by name, as
// does find_station_columns, so a renamed output has to be followed there as well.
std::string help_text() { return tools::help_with_model_outputs(HELP_START, HELP_END); }

}  // namespace magstation::table
