// The station tool's options, and the reading of its command line.
#pragma once

#include "tools/common/altitude.hpp"
#include "tools/common/command_line.hpp"

#include "magstation/models.hpp"
#include "magstation/real.hpp"
#include "magstation/station.hpp"

#include <limits>
#include <optional>
#include <string>

namespace magstation::table {

// The largest column number that --fields takes.
inline constexpr int MAX_FIELD_NUMBER = 1000;

// The station fields that --fields names: the latitude, the longitude and,
// when given, the altitude (with --model the height) and, with --model, the
// date.
inline constexpr int STATION_FIELDS = 4;
inline constexpr int ALTITUDE = 2;  // the altitude's place among them
inline constexpr int DATE = 3;      // the date's

struct Options {
    bool inverse = false;  // lines hold gm_lat gm_long; print the geographic position
    bool all = false;      // add the unrounded model outputs
    bool csv = false;      // comma-separated values, header without '#'; with keep_fields, CSV input
    bool screen = false;   // the five results as the dialogue's screen shows them
    // --fields: the input's fields start each row, and the station is read
    // from the fields numbered latitude_field and longitude_field (from 1).
    // A field given by its name in the CSV header rather than its number has
    // the number 0 and its name in field_names until the header is read.
    bool keep_fields = false;
    int latitude_field = 1;
    int longitude_field = 2;
    int altitude_field = 0;  // a third field of --fields: each row's altitude, km; 0: none
    int date_field = 0;      // a fourth field of --fields: each row's date (with --model); 0: none
    std::string field_names[STATION_FIELDS];
    // With --csv: the column delimiter, ',', ';' or '\t'; 0 until the first
    // station line decides it (--delimiter gives it at once).
    char delimiter = 0;
    // The decimal mark of the numbers written: Decide leaves it to the
    // input (a comma with a semicolon delimiter unless the first row shows
    // decimal points and no decimal commas; a point otherwise).
    enum class DecimalMark : unsigned char { Decide, Point, Comma };
    DecimalMark decimal_mark = DecimalMark::Decide;
    Real altitude_km = STATION_ALTITUDE_KM;  // of the field columns and fh
    // The unit of the altitude field's numbers: metres when its header name
    // says so (altitude_unit_of), km otherwise.
    tools::HeightUnit altitude_unit = tools::HeightUnit::Kilometres;
    int jobs = 0;  // computing threads; 0 chooses, 1 computes in the calling thread
    // --model: a dated model computes the stations in place of the legacy
    // field, its values at height_km (or the height field's) above the
    // ellipsoid and at `year` (or the date field's), from the coordinates
    // read as doubles.
    std::optional<FieldModel> model;
    double height_km = static_cast<double>(STATION_ALTITUDE_KM.stored());  // --altitude
    double year = std::numeric_limits<double>::quiet_NaN();                // --date, a decimal year
};

// The threads that jobs = 0 stands for.
using tools::default_jobs;

using tools::Command;

// The command line read, and the file of the stations besides.
struct Arguments : tools::Arguments<Options> {
    std::string input_file;  // empty: standard input
};

// Reads the command line (argv[0] is the program).
Arguments parse_arguments(int argc, const char* const* argv);

// The heights a dated model takes, km: MODEL_HEIGHT_MIN_KM ... MAX_KM.
bool height_in_model_range(double km);
inline constexpr std::string_view MODEL_HEIGHT_RANGE_TEXT = "-1000 ... 1000000 km";

// A model's first or last year as messages show it: "1900", "2025.5".
std::string year_text(double year);

// The unit that a height column's header name says: metres for a name that
// ends in "_m", "-m", " m", "(m)" or "[m]" or holds "metres" or "meters"
// (in any case), km for every other name: "_km", "(km)", "kilometres" and
// a bare "alt" or "height".
tools::HeightUnit altitude_unit_of(std::string_view name);

}  // namespace magstation::table
