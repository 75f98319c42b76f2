// The text of --help: see help.hpp.
#include "tools/grid/help.hpp"

#include "tools/common/tool.hpp"

namespace magstation::grid {

namespace {

// The text before and after the model outputs.
constexpr std::string_view HELP_START = R"(Usage: magstation-grid [OPTION]... --output FILE
Computes what the magstation dialogue computes for every station of a
regular latitude-longitude grid, and writes the grid to a netCDF-4 file
that follows the CF conventions (1.8), or as xyz text for GMT's tools.

Grid:
  --lat START:STOP:STEP  latitudes, degrees north, within -90 ... 90
                         (default -90:90:1)
  --lon START:STOP:STEP  longitudes, degrees east (default 0:359:1, the
                         dialogue's 0 ... 360: 110 W is 250); -180:180:1
                         for -180 ... 180; -30:30:0.5 crosses longitude 0.
                         The file's lon comment names the convention
The values run from START in steps of STEP up to STOP, both ends included
when STEP divides the range. Each is the decimal START + k*STEP, computed
exactly on the digits given (45, -12.5, .25, 1e-3), and the station is the
one the dialogue reads from that decimal: the file's coordinates and values
are those of typing it in. At most 1000000000 points.

Variables (--vars), the station tool's columns:
  gm_lat       geomagnetic (dipole) latitude, degrees
  gm_long      geomagnetic (dipole) longitude, degrees, 0 to 360
  modip        modified dip at the altitude, degrees
  fh           electron gyrofrequency at the altitude, MHz
  dip          magnetic inclination at the altitude, degrees
The five above are the values the dialogue stores, rounded to thousandths.
)";

// The newline right after the opening delimiter is part of the text, so "Options:" is set off from
// what is printed above it. The figures here are typed by hand and nothing ties them to the code,
// so a change there has to be repeated here. For example, the levels of --deflate are enforced by
// read_count(level, 0, 9, ...) in parse_arguments, the signals named at the end are those that
// watched() accepts, and the replacement of an existing file rests on the rename in
// OutputFile::commit. A line break in the literal is a line break on the terminal.
constexpr std::string_view HELP_END = R"(
Options:
  --vars LIST      comma-separated variables (default
                   modip,dip,fh,gm_lat,gm_long)
  --altitude KM    the altitude of the field values and fh, km above the
                   ellipsoid, -1000 to 1000000 (default 300, the dialogue's);
                   the unit km or m may follow the number: 300, 300km,
                   '300 km' and 300000m are one altitude
  --output FILE    the file to write; an existing file is replaced once the
                   whole grid is written, and stays as it was when the run
                   fails or is interrupted. A FIFO, a device or a
                   descriptor (/dev/stdout, /dev/fd/N, a shell's >(...)) is
                   written into when the grid is complete. With --format
                   xyz, '-' or no --output writes to standard output
  --format FORMAT  netcdf (default): a netCDF-4 file with coordinate
                   variables lat and lon and one float variable per
                   quantity, each value bit for bit the station's;
                   xyz: "lon lat value" lines, row by row, for one variable,
                   with the fewest digits that read back as the same
                   coordinates, values as the station tool writes them, and
                   NaN where a point faulted
  --deflate LEVEL  compress the netCDF variables, 1 (fast) to 9 (small);
                   0, the default, does not
  --jobs N         compute on N threads (1 to 64); by default one per
                   processor this process may run on; the output does not
                   depend on N
  --help           show this text
  --version        show the version

A point whose arithmetic faults (a longitude beyond about 1.2e11 degrees)
holds the fill value 9.96921e+36 (_FillValue) in the netCDF file. The run
ends with a message that counts them.

On a terminal, standard error shows a progress bar with the rows done and
the time left.

Exit status: 0 when every point was computed and the output written; 1 when
the output was written and some points faulted; 2 for a usage error (no
file is made), or when the output could not be written (no file is left
behind), a file size limit among the causes. A run ended by a signal
(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
SIGXCPU and the like) removes its temporary file and ends by that signal.
)";

}  // namespace

// Passes the two halves to the shared helper, which the tools use to set the description of the
// model outputs between them; the order of the arguments is therefore the order of the printed
// text. The string is built anew at each call. main() calls this for every command other than Run,
// before answer() looks at which one it is, so the text is also made for --version and for a
// refused command line. It must therefore not depend on the options having been read successfully.
// A run that computes a grid never builds it.
std::string help_text() { return tools::help_with_model_outputs(HELP_START, HELP_END); }

}  // namespace magstation::grid
