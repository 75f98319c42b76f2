// The grid tool's command line: defaults, the options that shape a grid, and
// every refusal with its message.
#include "tools/grid/options.hpp"

#include "magstation/station.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace magstation::grid {
namespace {

// Checks the parser from outside: a list of words goes in, and the resulting command, options or
// error text is compared with what is expected. Each test builds its words and passes them through
// one helper, which puts the program name in front and makes the C-style argument array. Tests of
// accepted command lines assert Command::Run before reading the options, and print the parser's
// error if that fails. Refusals are held in a table of words and exact messages, run in a single
// loop.
Arguments parse(std::vector<std::string> words) {
    // The program name must go in before argv is filled: inserting moves the strings, and pointers
    // taken earlier would dangle.
    words.insert(words.begin(), "magstation-grid");
    std::vector<const char*> argv;
    // The loop variable is a reference because c_str() of a copy would dangle after each pass. No
    // null pointer follows the last word, unlike in main, so the count alone marks the end.
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parse_arguments(static_cast<int>(argv.size()), argv.data());
}

// Keeps the order of options.quantities, so comparing the result checks the order of the variables
// as well as their presence.
std::vector<std::string> names(const Options& options) {
    std::vector<std::string> list;
    for (const Quantity* q : options.quantities) list.emplace_back(q->name);
    return list;
}

TEST(GridOptions, Defaults) {
    const Arguments a = parse({"--output", "g.nc"});
    ASSERT_EQ(a.command, Command::Run) << a.error;
    const Options& o = a.options;
    EXPECT_EQ(o.latitudes.size(), 181u);
    // Latitudes take in both poles, 181 values for -90 to 90 by whole degrees, while longitudes
    // end at 359, so the meridian 0 is not repeated as 360.
    EXPECT_EQ(o.longitudes.size(), 360u);
    EXPECT_EQ(o.latitudes.at(0).stored(), -90.0f);
    EXPECT_EQ(o.longitudes.at(359).stored(), 359.0f);
    EXPECT_EQ(names(o), (std::vector<std::string>{"modip", "dip", "fh", "gm_lat", "gm_long"}));
    EXPECT_EQ(o.altitude_km.stored(), 300.0f);
    EXPECT_EQ(o.format, Format::NetCdf);
    EXPECT_EQ(o.output, "g.nc");
    EXPECT_EQ(o.deflate, 0);
    EXPECT_EQ(o.jobs, 0);
    EXPECT_EQ(o.command_line, (std::vector<std::string>{"magstation-grid", "--output", "g.nc"}));
}

// The edges of the altitude range are altitudes like any other.
TEST(GridOptions, TheAltitudeRangesEdges) {
    // The last text lies beyond the edge as a decimal, yet passes: single-precision numbers just
    // below 1000 in size are about 0.00006 apart, so -1000.00001 rounds to -1000. The range is
    // thus judged on the stored number, not on the text.
    for (const char* edge : {"-1000", "1000000", "1E6", "-1000.00001"}) {
        const Arguments a = parse({"--output", "g.nc", "--altitude", edge});
        ASSERT_EQ(a.command, Command::Run) << edge << ": " << a.error;
        EXPECT_TRUE(altitude_in_range(a.options.altitude_km)) << edge;
    }
}

// An altitude with its unit, km or m, after the number, with or without
// blanks between and in either case, is the altitude of the number of km:
// the same Real, bit for bit.
TEST(GridOptions, AnAltitudeWithItsUnit) {
    const Arguments plain = parse({"--output", "g.nc", "--altitude", "300"});
    ASSERT_EQ(plain.command, Command::Run) << plain.error;
    for (const char* text : {"300km", "300 km", "300KM", "300000m", "300000M", "300000 m", "3e5m"}) {
        const Arguments a = parse({"--output", "g.nc", "--altitude", text});
        ASSERT_EQ(a.command, Command::Run) << text << ": " << a.error;
        // Comparing bits is stricter than comparing floats, which would take 0 and -0 for equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.options.altitude_km.stored()),
                  std::bit_cast<std::uint32_t>(plain.options.altitude_km.stored()))
            << text;
    }
    // 450.5 km, however it is written.
    for (const char* text : {"450.5km", "450500m", "450500.0 M"}) {
        const Arguments a = parse({"--output", "g.nc", "--altitude", text});
        ASSERT_EQ(a.command, Command::Run) << text << ": " << a.error;
        // 450.5 has an exact binary form, so plain equality is enough here.
        EXPECT_EQ(a.options.altitude_km.stored(), 450.5f) << text;
    }
}

TEST(GridOptions, ChosenGrid) {
    // Mixes the --name=value and --name value forms, and gives a value that starts with a minus
    // sign as a word of its own. --output comes twice and the last one wins; the earlier '-' does
    // no harm, so the output is judged only once a later word can no longer replace it.
    const Arguments a = parse({"--lat=-10:10:0.25", "--lon", "-30:30:0.5", "--vars", "x_north,dip_raw,fh", "--altitude",
                               "1.5D2", "--deflate", "4", "--jobs=3", "--output=-", "--output", "o.nc"});
    ASSERT_EQ(a.command, Command::Run) << a.error;
    const Options& o = a.options;
    // Both ends count: 20 degrees by 0.25 give 80 steps and 81 values, and 60 degrees by 0.5 give
    // 121.
    EXPECT_EQ(o.latitudes.size(), 81u);
    EXPECT_EQ(o.longitudes.size(), 121u);
    EXPECT_EQ(o.longitudes.at(0).stored(), -30.0f);
    EXPECT_EQ(names(o), (std::vector<std::string>{"x_north", "dip_raw", "fh"}));
    EXPECT_EQ(o.altitude_km.stored(), 150.0f);  // read as the dialogue reads it
    EXPECT_EQ(o.deflate, 4);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.output, "o.nc");

    const Arguments xyz = parse({"--format", "xyz", "--vars", "modip"});
    ASSERT_EQ(xyz.command, Command::Run) << xyz.error;
    EXPECT_EQ(xyz.options.format, Format::Xyz);
    EXPECT_EQ(xyz.options.output, "");  // standard output
    EXPECT_EQ(parse({"--format", "xyz", "--vars", "modip", "--output", "-"}).options.output, "");

    std::string all;
    for (const Quantity& q : all_quantities()) {
        // No comma may lead the list, since an empty name is refused. Building the list from
        // all_quantities() lets a new quantity be covered without a change here.
        if (!all.empty()) all += ',';
        all += q.name;
    }
    const Arguments every = parse({"--vars", all, "--output", "g.nc"});
    ASSERT_EQ(every.command, Command::Run) << every.error;
    EXPECT_EQ(every.options.quantities.size(), all_quantities().size());

    // A request for help or the version wins over bad words after it, and needs no --output.
    EXPECT_EQ(parse({"--output", "g.nc", "--help", "--lat", "bad"}).command, Command::Help);
    EXPECT_EQ(parse({"-h"}).command, Command::Help);
    EXPECT_EQ(parse({"--version", "--nonsense"}).command, Command::Version);
}

TEST(GridOptions, Refusals) {
    struct Case {
        std::vector<std::string> words;
        // Compared whole, so any change of wording in the parser needs the same change here; the
        // message for an unknown variable also spells out the full list of names.
        std::string message;
    };
    // The limit of 1000000000 holds for one axis and for the product: 180001 latitudes by 36001
    // longitudes each pass alone but make 6480216001 points, a count too large for 32 bits. Near
    // 45, single-precision numbers lie about 0.000004 apart, so a step of 0.0000001 gives the same
    // number twice. For altitudes, 1E39 overflows single precision and is refused as no number,
    // while 1E20 fits and is refused as out of range; -1000001m is -1000.001 km, far enough past
    // the edge not to round back to it.
    const Case cases[] = {
        {{"--lat", "0:1:0"}, "--lat: the step must be positive, not '0'"},
        {{"--lon", "10:-10:1"}, "--lon: the start '10' is after the stop in '10:-10:1'"},
        {{"--lat", "-91:0:1"}, "--lat: latitudes lie within -90 ... 90, and '-91:0:1' goes beyond"},
        {{"--lat", "0:90.5:1"}, "--lat: latitudes lie within -90 ... 90, and '0:90.5:1' goes beyond"},
        {{"--lat", "-90:90:0.001", "--lon", "0:360:0.01"},
         "the grid has 6480216001 points (180001 latitudes by 36001 longitudes), more than 1000000000"},
        {{"--lat", "-90:90:0.0001", "--lon", "0:359:0.5"},
         "the grid has 1294200719 points (1800001 latitudes by 719 longitudes), more than 1000000000"},
        {{"--lon", "0:1e10:1"}, "--lon: '0:1e10:1' has more than 1000000000 values"},
        {{"--lat", "north:90:1"}, "--lat: 'north' is not a number"},
        {{"--lon", "0:359"}, "--lon needs START:STOP:STEP, not '0:359'"},
        {{"--lon", "0:1:1e-40"}, "--lon: '0:1:1e-40' needs more than 36 digits to be computed exactly"},
        {{"--lat", "45:45.0001:0.0000001"},
         "--lat: the step of '45:45.0001:0.0000001' is finer than single precision holds: the value 45.0000001 "
         "reads as the same number as the one before it"},
        {{"--lon", "0:4e38:1e38"},
         "--lon: the value 400000000000000000000000000000000000000 of '0:4e38:1e38' is "
         "beyond the single-precision range"},
        {{"--vars", "modip,foo"},
         "unknown variable 'foo'; the variables are gm_lat, gm_long, modip, fh, dip, "
         "x_north, y_east, z_down, f_total, dec, gm_lat_raw, gm_long_raw, modip_raw, dip_raw"},
        {{"--vars", "modip,,dip"}, "--vars has an empty name in 'modip,,dip'"},
        {{"--vars", "dip,modip,dip"}, "--vars names 'dip' twice"},
        {{"--altitude", "high"}, "--altitude needs a number of km, not 'high'"},
        {{"--altitude", ""}, "--altitude needs a number of km, not ''"},
        {{"--altitude", "1E39"}, "--altitude needs a number of km, not '1E39'"},
        {{"--altitude", "nan"}, "--altitude needs a number of km, not 'nan'"},
        {{"--altitude", "inf"}, "--altitude needs a number of km, not 'inf'"},
        {{"--altitude", "-6371"}, "--altitude '-6371' is outside -1000 ... 1000000 km"},
        {{"--altitude=1e7"}, "--altitude '1e7' is outside -1000 ... 1000000 km"},
        {{"--altitude", "-1000.1"}, "--altitude '-1000.1' is outside -1000 ... 1000000 km"},
        {{"--altitude", "1E20"}, "--altitude '1E20' is outside -1000 ... 1000000 km"},
        {{"--altitude", "1e10m"}, "--altitude '1e10m' is outside -1000 ... 1000000 km"},
        {{"--altitude", "-1000001m"}, "--altitude '-1000001m' is outside -1000 ... 1000000 km"},
        {{"--altitude", "300 mi"}, "--altitude needs a number of km, not '300 mi'"},
        {{"--altitude", "km"}, "--altitude needs a number of km, not 'km'"},
        {{"--altitude", "m"}, "--altitude needs a number of km, not 'm'"},
        {{"--altitude", " km"}, "--altitude needs a number of km, not ' km'"},
        {{"--altitude", "300kmm"}, "--altitude needs a number of km, not '300kmm'"},
        {{"--format", "grd"}, "--format needs netcdf or xyz, not 'grd'"},
        {{"--format", "xyz"}, "--format xyz writes one variable: name it with --vars"},
        {{"--format", "xyz", "--vars", "modip,dip"}, "--format xyz writes one variable, and --vars names 2"},
        {{"--format", "xyz", "--vars", "dip", "--deflate", "5"}, "--deflate applies to netCDF output only"},
        {{"--deflate", "10"}, "--deflate needs a level from 0 to 9, not '10'"},
        {{"--jobs", "0"}, "--jobs needs a number from 1 to 64, not '0'"},
        {{"--jobs", "65"}, "--jobs needs a number from 1 to 64, not '65'"},
        {{"--output", ""}, "--output needs a file name"},
        {{"--lat"}, "option '--lat' needs a value"},
        {{"--latitude", "0:1:1"}, "unknown argument '--latitude'"},
        {{"grid.nc"}, "unknown argument 'grid.nc'"},
    };
    for (const Case& c : cases) {
        // A valid --output comes first so that a row fails for its own reason and not for the
        // missing file name; a row with its own --output overrides it.
        std::vector<std::string> words = {"--output", "g.nc"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Arguments a = parse(words);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
        // printed tells which row failed.
        EXPECT_EQ(a.command, Command::UsageError) << c.message;
        EXPECT_EQ(a.error, c.message);
    }
    // netCDF goes to a file, never to standard output.
    EXPECT_EQ(parse({}).error, "netCDF output needs --output FILE");
    // The same '-' that xyz output accepts is refused here, with the message given when --output
    // is left out.
    EXPECT_EQ(parse({"--output", "-"}).error, "netCDF output needs --output FILE");
}

}  // namespace
}  // namespace magstation::grid
