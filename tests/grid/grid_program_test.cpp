// magstation-grid run as a separate process: every point of its files bit
// for bit the station's, read back through the netCDF library; the CF
// attributes, as the library and ncdump show them; GMT reading the file;
// xyz text equal to the file; faulted points; the output independent of
// the threads; refused ranges that leave no file; outputs onto symbolic
// links, FIFOs and devices, and the replacement of an earlier file; and runs
// that are interrupted or fail to write, which leave an earlier file as it
// was.
#include "support/spawn.hpp"

#include "support/child.hpp"

#include "magstation/station.hpp"
#include "magstation/text.hpp"
#include "magstation/version.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

// ncdump and GMT read the files back when they are installed; a test that
// needs one is skipped without it, naming its Debian package.
#define SKIP_WITHOUT(program, name, package) \
    if (std::string_view(program).empty()) GTEST_SKIP() << name " is not installed: the Debian package " package

namespace magstation {
namespace {

using namespace std::chrono_literals;
using testing::ChildResult;

const std::string TOOL = MAGSTATION_BINARY_DIR "/tools/magstation-grid";
const std::vector<std::string> ALL_VARIABLES = {"gm_lat",     "gm_long",     "modip",     "fh",      "dip",
                                                "x_north",    "y_east",      "z_down",    "f_total", "dec",
                                                "gm_lat_raw", "gm_long_raw", "modip_raw", "dip_raw"};
constexpr float FILL = NC_FILL_FLOAT;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

ChildResult tool(const std::vector<std::string>& arguments) { return testing::run_program(TOOL, arguments); }

std::string join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : ",") + w;
    return text;
}

// A fresh directory, removed with what it holds.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/magstation-grid-test-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~Scratch() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The output of a shell command.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The dump of a netCDF file, its history aside: two runs of one grid, at
// different times and through different outputs, dump the same.
std::string dump_without_history(const std::string& file) {
    std::string text = command_output(std::string(NCDUMP) + " -s -p 9,17 '" + file + "' | grep -v ':history = '");
    return text.substr(std::min(text.find('{'), text.size()));
}

// A netCDF file read back through the library.
class NcFile {
public:
    explicit NcFile(const std::string& path) { ok_ = nc_open(path.c_str(), NC_NOWRITE, &id_) == NC_NOERR; }
    ~NcFile() {
        if (ok_) nc_close(id_);
    }
    bool ok() const { return ok_; }
    int variable(const std::string& name) const {
        int v = -1;
        return nc_inq_varid(id_, name.c_str(), &v) == NC_NOERR ? v : -1;
    }
    std::size_t dimension(const char* name) const {
        int d = -1;
        std::size_t n = 0;
        if (nc_inq_dimid(id_, name, &d) != NC_NOERR || nc_inq_dimlen(id_, d, &n) != NC_NOERR) return 0;
        return n;
    }
    // The values of a float variable, in storage order.
    std::vector<float> floats(const std::string& name) const {
        const int v = variable(name);
        nc_type type = NC_NAT;
        int dims = 0;
        int ids[NC_MAX_VAR_DIMS];
        if (v < 0 || nc_inq_var(id_, v, nullptr, &type, &dims, ids, nullptr) != NC_NOERR || type != NC_FLOAT) return {};
        std::size_t count = 1;
        for (int i = 0; i < dims; ++i) {
            std::size_t n = 0;
            nc_inq_dimlen(id_, ids[i], &n);
            count *= n;
        }
        std::vector<float> values(count);
        if (nc_get_var_float(id_, v, values.data()) != NC_NOERR) return {};
        return values;
    }
    // A text attribute ("" when it is missing or no text); NC_GLOBAL for the file's.
    std::string text(int variable, const char* name) const {
        nc_type type = NC_NAT;
        std::size_t length = 0;
        if (nc_inq_att(id_, variable, name, &type, &length) != NC_NOERR || type != NC_CHAR) return {};
        std::string value(length, '\0');
        nc_get_att_text(id_, variable, name, value.data());
        return value;
    }
    bool has(int variable, const char* name) const { return nc_inq_attid(id_, variable, name, nullptr) == NC_NOERR; }
    std::vector<float> float_attribute(int variable, const char* name) const {
        nc_type type = NC_NAT;
        std::size_t length = 0;
        if (nc_inq_att(id_, variable, name, &type, &length) != NC_NOERR || type != NC_FLOAT) return {};
        std::vector<float> values(length);
        nc_get_att_float(id_, variable, name, values.data());
        return values;
    }

private:
    int id_ = -1;
    bool ok_ = false;
};

// "START:STOP:STEP" in hundredths, written as the decimals a user types.
struct Hundredths {
    long start, stop, step;
    std::string option() const { return text(start) + ":" + text(stop) + ":" + text(step); }
    long count() const { return (stop - start) / step + 1; }
    std::string at(long k) const { return text(start + k * step); }
    static std::string text(long v) {
        char s[32];
        std::snprintf(s, sizeof s, "%s%ld.%02ld", v < 0 ? "-" : "", std::labs(v) / 100, std::labs(v) % 100);
        return s;
    }
};

Real typed(const std::string& text) {
    Real r;
    EXPECT_EQ(read_real(text, r), ReadError::None) << text;
    return r;
}

// At every point of three grids, a global one, a regional window at a
// quarter degree and one across longitude 0, every variable of the file is
// bit for bit compute_station's at the file's coordinates, and those are
// the Reals the dialogue reads from the decimals START + k*STEP.
TEST(GridFile, EveryPointIsTheStationsResult) {
    struct Case {
        Hundredths lat, lon;
        const char* altitude;
    };
    const Case cases[] = {
        {{-9000, 9000, 500}, {0, 35500, 500}, "300"},
        {{3000, 5000, 25}, {25000, 26500, 25}, "300"},
        {{-1000, 1000, 50}, {-3000, 3000, 50}, "110.5"},
    };
    const Scratch dir;
    for (const Case& c : cases) {
        const std::string file = dir / "grid.nc";
        const ChildResult r = tool({"--lat", c.lat.option(), "--lon", c.lon.option(), "--altitude", c.altitude,
                                    "--vars", join(ALL_VARIABLES), "--output", file, "--jobs", "3"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_EQ(r.err, "");
        const NcFile nc(file);
        ASSERT_TRUE(nc.ok());
        ASSERT_EQ(nc.dimension("lat"), static_cast<std::size_t>(c.lat.count()));
        ASSERT_EQ(nc.dimension("lon"), static_cast<std::size_t>(c.lon.count()));
        const std::vector<float> lat = nc.floats("lat"), lon = nc.floats("lon");
        for (std::size_t k = 0; k < lat.size(); ++k)
            ASSERT_EQ(bits(lat[k]), bits(typed(c.lat.at(static_cast<long>(k))).stored()));
        for (std::size_t k = 0; k < lon.size(); ++k)
            ASSERT_EQ(bits(lon[k]), bits(typed(c.lon.at(static_cast<long>(k))).stored()));
        std::vector<std::vector<float>> values;
        for (const std::string& name : ALL_VARIABLES) {
            values.push_back(nc.floats(name));
            ASSERT_EQ(values.back().size(), lat.size() * lon.size()) << name;
        }
        const Real altitude = typed(c.altitude);
        std::size_t point = 0;
        for (const float la : lat) {
            for (const float lo : lon) {
                const StationResult s = compute_station(Real(la), Real(lo), altitude);
                ASSERT_TRUE(s.ok);
                const StationValues& v = s.values;
                const Real expected[] = {v.gm_lat,     v.gm_long,     v.modip,     v.fh,      v.dip,
                                         v.x_north,    v.y_east,      v.z_down,    v.f_total, v.dec,
                                         v.gm_lat_raw, v.gm_long_raw, v.modip_raw, v.dip_raw};
                for (std::size_t q = 0; q < ALL_VARIABLES.size(); ++q)
                    ASSERT_EQ(bits(values[q][point]), bits(expected[q].stored()))
                        << ALL_VARIABLES[q] << " at lat " << la << " lon " << lo;
                ++point;
            }
        }
    }
}

// Values, coordinates and attributes (history aside) do not depend on the
// number of threads.
TEST(GridFile, OutputDoesNotDependOnTheThreads) {
    SKIP_WITHOUT(NCDUMP, "ncdump", "netcdf-bin");
    const Scratch dir;
    std::string first_dump;
    for (const char* jobs : {"1", "4", "13"}) {
        const std::string file = dir / (std::string("grid") + jobs + ".nc");
        const ChildResult r = tool({"--lat", "-90:90:0.5", "--lon", "0:359.5:0.5", "--output", file, "--jobs", jobs});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        // ncdump -s shows the chunking as well; the data go by in full.
        std::string dump = command_output(std::string(NCDUMP) + " -s -p 9,17 '" + file + "' | grep -v ':history = '");
        const std::size_t name = dump.find('{');
        ASSERT_NE(name, std::string::npos);
        dump.erase(0, name);
        if (first_dump.empty()) {
            first_dump = dump;
            EXPECT_GT(dump.size(), 1000000u);
        } else {
            EXPECT_TRUE(dump == first_dump) << "--jobs " << jobs;
        }
    }
}

TEST(GridFile, CfAttributes) {
    SKIP_WITHOUT(NCDUMP, "ncdump", "netcdf-bin");
    const Scratch dir;
    const std::string file = dir / "cf.nc";
    const ChildResult r = tool({"--lat", "-60:60:30", "--lon", "0:300:60", "--vars", join(ALL_VARIABLES), "--altitude",
                                "450", "--output", file});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    const NcFile nc(file);
    ASSERT_TRUE(nc.ok());
    EXPECT_EQ(nc.text(NC_GLOBAL, "Conventions"), "CF-1.8");
    EXPECT_NE(nc.text(NC_GLOBAL, "title"), "");
    EXPECT_NE(nc.text(NC_GLOBAL, "model").find("degree-11 spherical-harmonic model"), std::string::npos);
    EXPECT_EQ(nc.text(NC_GLOBAL, "source"), "magstation-grid " + std::string(MAGSTATION_VERSION_STRING));
    EXPECT_EQ(nc.float_attribute(NC_GLOBAL, "altitude_km"), std::vector<float>{450.0f});
    EXPECT_EQ(nc.text(NC_GLOBAL, "comment"),
              "The built-in coefficients are a fixed degree-11 set whose epoch is not recorded; they are kept "
              "for exact reproduction of legacy results. This is not a current main-field model: for today's "
              "field use an IGRF or WMM model.");
    const std::string history = nc.text(NC_GLOBAL, "history");
    EXPECT_NE(history.find("Z: magstation-grid --lat -60:60:30 --lon 0:300:60 --vars gm_lat,"), std::string::npos)
        << history;
    struct Coordinate {
        const char *name, *standard_name, *units, *axis;
        std::vector<float> range;
    };
    for (const Coordinate& c : {Coordinate{"lat", "latitude", "degrees_north", "Y", {-60.0f, 60.0f}},
                                Coordinate{"lon", "longitude", "degrees_east", "X", {0.0f, 300.0f}}}) {
        const int v = nc.variable(c.name);
        EXPECT_EQ(nc.text(v, "standard_name"), c.standard_name);
        EXPECT_EQ(nc.text(v, "units"), c.units);
        EXPECT_EQ(nc.text(v, "axis"), c.axis);
        EXPECT_EQ(nc.float_attribute(v, "actual_range"), c.range);
    }
    for (const std::string& name : ALL_VARIABLES) {
        const int v = nc.variable(name);
        ASSERT_GE(v, 0) << name;
        const std::string units = nc.text(v, "units");
        EXPECT_TRUE(units == "degree" || units == "MHz" || units == "gauss") << name << ": " << units;
        EXPECT_NE(nc.text(v, "long_name"), "") << name;
        EXPECT_FALSE(nc.has(v, "standard_name")) << name;
        EXPECT_EQ(nc.float_attribute(v, "_FillValue"), std::vector<float>{FILL}) << name;
        EXPECT_EQ(nc.float_attribute(v, "actual_range").size(), 2u) << name;
    }
    EXPECT_EQ(nc.text(nc.variable("fh"), "units"), "MHz");
    EXPECT_EQ(nc.text(nc.variable("z_down"), "units"), "gauss");
    EXPECT_EQ(nc.text(nc.variable("modip"), "long_name"), "modified dip at 450 km");

    const std::string header = command_output(std::string(NCDUMP) + " -h '" + file + "'");
    for (const char* line :
         {"float lat(lat) ;", "lat:units = \"degrees_north\" ;", "lat:standard_name = \"latitude\" ;",
          "lon:units = \"degrees_east\" ;", "lon:axis = \"X\" ;", "float modip(lat, lon) ;",
          "modip:_FillValue = 9.96921e+36f ;", "modip:units = \"degree\" ;", "fh:units = \"MHz\" ;",
          ":Conventions = \"CF-1.8\" ;", ":altitude_km = 450.f ;", ":source = \"magstation-grid ",
          "lat:comment = \"the decimals -60 + k*30 for k = 0 ... 4, each read as the magstation "
          "dialogue reads it (rounded to double precision, then to single precision): the "
          "coordinates the stations were computed at\" ;",
          "lon:comment = \"degrees east, 0 ... 360, as the magstation dialogue takes them: 110 W is 250. "
          "The values are the decimals 0 + k*60 for k = 0 ... 5, each read as the magstation "
          "dialogue reads it (rounded to double precision, then to single precision): the "
          "coordinates the stations were computed at\" ;",
          ":comment = \"The built-in coefficients are a fixed degree-11 set whose epoch is not recorded; "})
        EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
}

// An altitude given with its unit makes the file of that number of km: the
// same attributes and values, altitude_km and the long names in km, as the
// number alone; only the history, the command line, differs.
TEST(GridFile, AnAltitudeWithItsUnitIsInKm) {
    SKIP_WITHOUT(NCDUMP, "ncdump", "netcdf-bin");
    const Scratch dir;
    std::string first;
    for (const char* altitude : {"450", "450km", "450 km", "450000m"}) {
        const std::string file = dir / "g.nc";
        const ChildResult r = tool({"--lat", "-60:60:30", "--lon", "0:300:60", "--vars", "modip,fh,f_total,gm_lat",
                                    "--altitude", altitude, "--output", file});
        ASSERT_TRUE(r.exited && r.status == 0) << altitude << ": " << r.err;
        const NcFile nc(file);
        ASSERT_TRUE(nc.ok()) << altitude;
        EXPECT_EQ(nc.float_attribute(NC_GLOBAL, "altitude_km"), std::vector<float>{450.0f}) << altitude;
        EXPECT_EQ(nc.text(nc.variable("modip"), "long_name"), "modified dip at 450 km") << altitude;
        const std::string typed = std::string_view(altitude).find(' ') == std::string_view::npos
                                      ? altitude
                                      : "'" + std::string(altitude) + "'";
        EXPECT_NE(nc.text(NC_GLOBAL, "history").find(" --altitude " + typed + " "), std::string::npos)
            << nc.text(NC_GLOBAL, "history");
        const std::string dump = dump_without_history(file);
        if (first.empty()) {
            first = dump;
            EXPECT_NE(first.find(":altitude_km = 450.f ;"), std::string::npos) << first;
        } else {
            EXPECT_TRUE(dump == first) << altitude;
        }
    }
}

TEST(GridFile, GmtReadsIt) {
    SKIP_WITHOUT(GMT, "GMT", "gmt");
    const Scratch dir;
    const std::string file = dir / "g.nc";
    const ChildResult r = tool({"--lat", "-80:80:0.5", "--lon", "-30:30:0.5", "--output", file});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // -C: name w e s n z0 z1 dx dy n_columns n_rows, tab-separated.
    std::istringstream info(command_output(std::string(GMT) + " grdinfo -C '" + file + "?fh' 2>&1"));
    std::string name;
    double w, e, s, n, z0, z1, dx, dy, columns, rows;
    ASSERT_TRUE(info >> name >> w >> e >> s >> n >> z0 >> z1 >> dx >> dy >> columns >> rows) << info.str();
    EXPECT_EQ(w, -30);
    EXPECT_EQ(e, 30);
    EXPECT_EQ(s, -80);
    EXPECT_EQ(n, 80);
    EXPECT_NEAR(dx, 0.5, 1e-9);
    EXPECT_NEAR(dy, 0.5, 1e-9);
    EXPECT_EQ(columns, 121);
    EXPECT_EQ(rows, 321);
    const NcFile nc(file);
    const std::vector<float> range = nc.float_attribute(nc.variable("fh"), "actual_range");
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(static_cast<float>(z0), range[0]);
    EXPECT_EQ(static_cast<float>(z1), range[1]);
    // The values as GMT reads them: grd2xyz starts at the north-west corner.
    const std::string corner = command_output(std::string(GMT) + " grd2xyz '" + file + "?modip' | head -n 1");
    std::istringstream row(corner);
    double x, y, z;
    ASSERT_TRUE(row >> x >> y >> z) << corner;
    EXPECT_EQ(x, -30);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(static_cast<float>(z), nc.floats("modip")[320 * 121]);
}

// The lines of xyz text, each number read as the dialogue reads it.
struct XyzPoint {
    float lon, lat, value;
};
std::vector<XyzPoint> xyz_points(const std::string& text) {
    std::vector<XyzPoint> points;
    std::istringstream in(text);
    for (std::string lon, lat, value; in >> lon >> lat >> value;) {
        const float v = value == "NaN" ? FILL : typed(value).stored();
        points.push_back({typed(lon).stored(), typed(lat).stored(), v});
    }
    return points;
}

TEST(GridXyz, EqualsTheNetcdfValues) {
    const Scratch dir;
    const std::string file = dir / "g.nc";
    const std::vector<std::string> grid = {"--lat", "-20:20:0.5", "--lon", "-30:30:0.5"};
    std::vector<std::string> arguments = grid;
    arguments.insert(arguments.end(), {"--vars", "modip,fh,x_north,dec", "--output", file});
    ChildResult r = tool(arguments);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    const NcFile nc(file);
    const std::vector<float> lat = nc.floats("lat"), lon = nc.floats("lon");
    for (const char* name : {"modip", "fh", "x_north", "dec"}) {
        arguments = grid;
        arguments.insert(arguments.end(), {"--vars", name, "--format", "xyz"});
        r = tool(arguments);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        const std::vector<XyzPoint> points = xyz_points(r.out);
        const std::vector<float> values = nc.floats(name);
        ASSERT_EQ(points.size(), values.size()) << name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            ASSERT_EQ(bits(points[i].lon), bits(lon[i % lon.size()])) << name << " line " << i;
            ASSERT_EQ(bits(points[i].lat), bits(lat[i / lon.size()])) << name << " line " << i;
            ASSERT_EQ(bits(points[i].value), bits(values[i])) << name << " line " << i;
        }
        // The same text in a file.
        arguments.insert(arguments.end(), {"--output", dir / "g.xyz"});
        const ChildResult to_file = tool(arguments);
        ASSERT_TRUE(to_file.exited && to_file.status == 0) << to_file.err;
        EXPECT_TRUE(file_bytes(dir / "g.xyz") == r.out) << name;
    }
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1).substr(0, 7), "-30 -20");
}

// A longitude beyond 2^31 radians faults in the cosine: those points hold
// the fill value (NaN in xyz), the run says how many and where the first
// is, and ends with status 1. An altitude near the Earth's centre, where
// fh alone faulted at some points, is refused before the run.
TEST(GridFile, FaultedPointsHoldTheFillValue) {
    const Scratch dir;
    const std::string file = dir / "f.nc";
    ChildResult r = tool({"--lat", "0:10:5", "--lon", "1.2e11:1.3e11:1e9", "--vars", "modip,fh", "--output", file});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "magstation-grid: 21 of 33 points faulted and hold the fill value; the first at lat 0 lon "
              "1.24e+11: M6205 cos: TLOSS error\n");
    {
        const NcFile nc(file);
        const std::vector<float> lon = nc.floats("lon"), modip = nc.floats("modip"), fh = nc.floats("fh");
        ASSERT_EQ(modip.size(), 33u);
        for (std::size_t i = 0; i < modip.size(); ++i) {
            const StationResult s = compute_station(Real(nc.floats("lat")[i / 11]), Real(lon[i % 11]));
            EXPECT_EQ(bits(modip[i]), bits(s.ok ? s.values.modip.stored() : FILL)) << i;
            EXPECT_EQ(bits(fh[i]), bits(s.ok ? s.values.fh.stored() : FILL)) << i;
        }
    }
    r = tool({"--lat", "0:0:1", "--lon", "1.2e11:1.3e11:1e10", "--vars", "dip", "--format", "xyz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1.2e+11 0 23.138\n1.3e+11 0 NaN\n");

    // The altitude at which fh alone would fault is refused before any
    // point is computed: a usage error, and the file of the run before
    // stays as it was.
    const std::vector<float> modip_before = NcFile(file).floats("modip");
    r = tool({"--lat", "0:0:1", "--lon", "0:20:10", "--altitude", "-6373.98095703125", "--vars", "modip,fh,f_total",
              "--output", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "magstation-grid: --altitude '-6373.98095703125' is outside -1000 ... 1000000 km\nTry "
              "'magstation-grid --help' for more information.\n");
    EXPECT_EQ(NcFile(file).floats("modip"), modip_before);
}

// Each bad range and option is refused with its message and status 2,
// before any file is made; an earlier file stays as it was.
TEST(GridRefusals, BadRangesLeaveNoFile) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--lat", "-10:10:0"}, "--lat: the step must be positive, not '0'"},
        {{"--lon", "10:-10:1"}, "--lon: the start '10' is after the stop in '10:-10:1'"},
        {{"--lat", "-95:95:1"}, "--lat: latitudes lie within -90 ... 90, and '-95:95:1' goes beyond"},
        {{"--lat", "-90:90:0.001", "--lon", "0:359.99:0.01"},
         "the grid has 6480036000 points (180001 latitudes by 36000 longitudes), more than 1000000000"},
        {{"--lat", "south:90:1"}, "--lat: 'south' is not a number"},
        {{"--lon", "0:360:1x"}, "--lon: '1x' is not a number"},
        {{"--altitude", "-6371"}, "--altitude '-6371' is outside -1000 ... 1000000 km"},
        {{"--altitude", "1e7"}, "--altitude '1e7' is outside -1000 ... 1000000 km"},
        {{"--altitude", "nan"}, "--altitude needs a number of km, not 'nan'"},
        {{"--altitude", "inf"}, "--altitude needs a number of km, not 'inf'"},
        {{"--vars", "modip,kp"},
         "unknown variable 'kp'; the variables are gm_lat, gm_long, modip, fh, dip, x_north, "
         "y_east, z_down, f_total, dec, gm_lat_raw, gm_long_raw, modip_raw, dip_raw"},
    };
    const Scratch dir;
    const std::string earlier = dir / "earlier.nc";
    write_file(earlier, "earlier contents");
    for (const Case& c : cases) {
        for (const std::string& output : {dir / "new.nc", earlier}) {
            std::vector<std::string> arguments = c.arguments;
            arguments.insert(arguments.end(), {"--output", output});
            const ChildResult r = tool(arguments);
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err,
                      "magstation-grid: " + c.message + "\nTry 'magstation-grid --help' for more information.\n");
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"earlier.nc"}) << c.message;
            EXPECT_EQ(file_bytes(earlier), "earlier contents");
        }
    }
    // Outputs that cannot be made are refused before the grid is computed.
    ChildResult r = tool({"--output", dir / "missing/g.nc"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "magstation-grid: cannot create '" + dir / "missing/g.nc" + "': No such file or directory\n");
    r = tool({"--output", "/tmp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "magstation-grid: cannot create '/tmp': Is a directory\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"earlier.nc"});
}

// A finished run replaces an earlier file and keeps its permissions,
// whatever the umask; a file made new gets those the umask leaves.
TEST(GridFile, ReplacesAnEarlierFileWhenComplete) {
    struct Case {
        const char* earlier;  // nullptr: no earlier file
        mode_t earlier_mode, expected_mode;
    };
    for (const Case& c : {Case{"earlier contents", 0600, 0600}, Case{"earlier contents", 0755, 0755},
                          Case{"", 0444, 0444}, Case{nullptr, 0, 0640}}) {
        const Scratch dir;
        const std::string file = dir / "g.nc";
        if (c.earlier != nullptr) {
            write_file(file, c.earlier);
            ::chmod(file.c_str(), c.earlier_mode);
        }
        const mode_t mask = ::umask(027);
        const ChildResult r = tool({"--lat", "0:10:1", "--lon", "0:10:1", "--output", file});
        ::umask(mask);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.nc"});
        EXPECT_TRUE(NcFile(file).ok());
        struct stat s {};
        ASSERT_EQ(::stat(file.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 07777, c.expected_mode) << std::oct << c.earlier_mode;
    }
}

// A run with TMPDIR in the scratch directory, so that a temporary file
// left anywhere the tool puts one shows among its entries.
testing::Finished tool_with_tmpdir(const std::vector<std::string>& arguments, const std::string& tmpdir) {
    testing::SpawnOptions options;
    options.arguments = arguments;
    options.environment = {"TMPDIR=" + tmpdir};
    return testing::run_to_end(TOOL, options, "", 60s);
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_link(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

std::string link_text(const std::string& path) {
    char text[4096];
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
    return n < 0 ? "" : std::string(text, static_cast<std::size_t>(n));
}

// --output onto a symbolic link writes the file it leads to, through every
// link, relative ones from their own directory, and replaces it in its own
// directory; the links stay as they were, and a link to no file yet makes it.
TEST(GridOutput, WritesThroughSymbolicLinks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // in a/: name, text
        std::string target;                                      // in b/
        bool target_exists;
    };
    const Case cases[] = {
        {"relative", {{"l", "../b/t.nc"}}, "t.nc", true},
        {"absolute", {{"l", "@/b/t.nc"}}, "t.nc", true},
        {"a chain", {{"l", "m"}, {"m", "../b/n"}, {"../b/n", "t.nc"}}, "t.nc", true},
        {"to a new file", {{"l", "../b/new.nc"}}, "new.nc", false},
    };
    for (const Case& c : cases) {
        const Scratch dir;
        ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
        std::vector<std::string> a_entries, b_entries = {c.target};
        for (const auto& [name, text] : c.links) {
            const std::string resolved = text[0] == '@' ? dir / text.substr(2) : text;
            ASSERT_EQ(::symlink(resolved.c_str(), (dir / ("a/" + name)).c_str()), 0) << c.name;
            (name.rfind("../b/", 0) == 0 ? b_entries : a_entries).push_back(name.substr(name.rfind('/') + 1));
        }
        const std::string target = dir / ("b/" + c.target);
        if (c.target_exists) {
            write_file(target, "earlier contents");
            ::chmod(target.c_str(), 0600);
        }
        const std::string link = dir / "a/l";
        const testing::Finished r =
            tool_with_tmpdir({"--lat", "0:10:1", "--lon", "0:10:1", "--output", link}, dir / "a");
        ASSERT_TRUE(r.ending.exited && r.ending.status == 0) << c.name << ": " << r.err;
        for (const auto& [name, text] : c.links) {
            const std::string path = dir / ("a/" + name);
            EXPECT_TRUE(is_link(path)) << c.name << ": " << name;
            EXPECT_EQ(link_text(path), text[0] == '@' ? dir / text.substr(2) : text) << c.name;
        }
        EXPECT_FALSE(is_link(target)) << c.name;
        EXPECT_TRUE(NcFile(target).ok()) << c.name;
        struct stat s {};
        ASSERT_EQ(::stat(target.c_str(), &s), 0);
        if (c.target_exists) {
            EXPECT_EQ(s.st_mode & 07777, 0600u) << c.name;
        }
        // No temporary file beside the links, the target or in TMPDIR.
        std::sort(a_entries.begin(), a_entries.end());
        std::sort(b_entries.begin(), b_entries.end());
        EXPECT_EQ(names_in(dir / "a"), a_entries) << c.name;
        EXPECT_EQ(names_in(dir / "b"), b_entries) << c.name;
    }
    // Links in a loop lead nowhere: refused before the grid is computed.
    const Scratch dir;
    ASSERT_EQ(::symlink("q", (dir / "p").c_str()), 0);
    ASSERT_EQ(::symlink("p", (dir / "q").c_str()), 0);
    const ChildResult r = tool({"--output", dir / "p"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "magstation-grid: cannot create '" + dir / "p" + "': Too many levels of symbolic links\n");
    EXPECT_EQ(dir.entries().size(), 2u);
}

// --output onto a FIFO: a reader gets the bytes a run to a regular file of
// that name writes, netCDF and xyz alike, and the FIFO stays a FIFO.
TEST(GridOutput, WritesIntoAFifo) {
    SKIP_WITHOUT(NCDUMP, "ncdump", "netcdf-bin");
    const std::vector<std::string> grid = {"--lat", "-30:30:0.5", "--lon", "0:90:0.5"};
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"--format", "xyz", "--vars", "fh"}}) {
        const Scratch dir;
        const std::string fifo = dir / "g.out";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> arguments = grid;
        arguments.insert(arguments.end(), format.begin(), format.end());
        arguments.insert(arguments.end(), {"--output", fifo});
        // The reader opens the FIFO through a descriptor the test holds, so
        // that the test can end its wait for a writer even when a run put a
        // file in the FIFO's place: by a writer that comes and goes.
        const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const std::string node = "/proc/self/fd/" + std::to_string(held);
        std::string read;
        std::thread reader([&] {
            const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) read = testing::read_to_end(fd);
        });
        const testing::Finished r = tool_with_tmpdir(arguments, dir / "");
        std::this_thread::sleep_for(50ms);
        const int release = ::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (release >= 0) ::close(release);
        reader.join();
        ::close(held);
        ASSERT_TRUE(r.ending.exited && r.ending.status == 0) << r.err;
        EXPECT_EQ(r.err, "");
        struct stat s {};
        ASSERT_EQ(::lstat(fifo.c_str(), &s), 0);
        EXPECT_TRUE(S_ISFIFO(s.st_mode));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.out"});

        ASSERT_EQ(::unlink(fifo.c_str()), 0);
        const ChildResult plain = tool(arguments);
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string expected = file_bytes(fifo);
        EXPECT_GT(expected.size(), 10000u);
        ASSERT_EQ(read.size(), expected.size());
        if (!format.empty()) {
            EXPECT_TRUE(read == expected);
            continue;
        }
        // A netCDF file: the same but for the history's time, and the
        // checksum over it when the two runs fell in different seconds.
        const std::string copy = dir / "read.nc";
        {
            std::ofstream out(copy, std::ios::binary);
            out << read;
        }
        const std::string dumped = dump_without_history(fifo);
        EXPECT_GT(dumped.size(), 10000u);
        EXPECT_TRUE(dump_without_history(copy) == dumped);
    }
}

// --output onto a descriptor's link whose descriptor is a pipe or a socket:
// /dev/stdout, /proc/self/fd/1, /dev/fd/1, and bash's >(...), which is
// /dev/fd/63. The link leads to a text such as 'pipe:[N]', which is no
// path: a pipe is opened through the link as a FIFO is, and a socket, which
// no name opens, written through the descriptor itself. The bytes that come
// through are those a run to a regular file writes, netCDF and xyz alike.
TEST(GridOutput, WritesThroughADescriptorsLink) {
    SKIP_WITHOUT(NCDUMP, "ncdump", "netcdf-bin");
    enum class Through { Pipe, Socket, ProcessSubstitution };
    struct Case {
        const char* output;
        Through through;
    };
    const Case cases[] = {
        {"/dev/stdout", Through::Pipe},       {"/proc/self/fd/1", Through::Pipe},
        {"/dev/fd/1", Through::Pipe},         {"/dev/stdout", Through::Socket},
        {"/proc/self/fd/1", Through::Socket}, {">(cat)", Through::ProcessSubstitution},
    };
    const std::vector<std::string> grid = {"--lat", "-30:30:0.5", "--lon", "0:90:0.5"};
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"--format", "xyz", "--vars", "fh"}}) {
        const Scratch dir;
        std::vector<std::string> arguments = grid;
        arguments.insert(arguments.end(), format.begin(), format.end());
        std::vector<std::string> to_file = arguments;
        to_file.insert(to_file.end(), {"--output", dir / "plain"});
        const ChildResult plain = tool(to_file);
        ASSERT_TRUE(plain.exited && plain.status == 0) << plain.err;
        const std::string expected = file_bytes(dir / "plain");
        EXPECT_GT(expected.size(), 10000u);
        for (const Case& c : cases) {
            testing::SpawnOptions options;
            options.environment = {"TMPDIR=" + dir / ""};
            testing::Finished run;
            std::string through;
            if (c.through == Through::ProcessSubstitution) {
                options.arguments = {"-c", "\"$0\" \"$@\" --output >(cat)", TOOL};
                options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
                run = testing::run_to_end("/bin/bash", options, "", 60s);
                through = run.out;
            } else if (c.through == Through::Pipe) {
                options.arguments = arguments;
                options.arguments.insert(options.arguments.end(), {"--output", c.output});
                run = testing::run_to_end(TOOL, options, "", 60s);
                through = run.out;
            } else {
                options.arguments = arguments;
                options.arguments.insert(options.arguments.end(), {"--output", c.output});
                int ends[2];
                ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
                std::thread reader([&] { through = testing::read_to_end(ends[0]); });
                options.output_fd = ends[1];
                run = testing::run_to_end(TOOL, options, "", 60s);
                ::close(ends[1]);
                reader.join();
            }
            ASSERT_TRUE(run.ending.exited && run.ending.status == 0) << c.output << ": " << run.err;
            EXPECT_EQ(run.err, "") << c.output;
            EXPECT_EQ(names_in(dir / ""), std::vector<std::string>{"plain"}) << c.output;
            if (!format.empty()) {
                EXPECT_TRUE(through == expected) << c.output;
                continue;
            }
            // A netCDF file whole, the same but for its history.
            const Scratch copy;
            write_file(copy / "through.nc", through);
            EXPECT_TRUE(NcFile(copy / "through.nc").ok()) << c.output;
            EXPECT_TRUE(dump_without_history(copy / "through.nc") == dump_without_history(dir / "plain")) << c.output;
        }
    }
    // A pipe whose reader has gone ends the run as it ends any writer into
    // it: by SIGPIPE, without a message, and leaving nothing.
    const Scratch dir;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    testing::SpawnOptions options;
    options.arguments = grid;
    options.arguments.insert(options.arguments.end(), {"--output", "/dev/stdout"});
    options.environment = {"TMPDIR=" + dir / ""};
    options.output_fd = ends[1];
    const testing::Finished run = testing::run_to_end(TOOL, options, "", 60s);
    ::close(ends[1]);
    ASSERT_TRUE(run.ending.ended);
    EXPECT_FALSE(run.ending.exited);
    EXPECT_EQ(run.ending.status, SIGPIPE);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(names_in(dir / ""), std::vector<std::string>{});
}

// A FIFO that never gets a reader: the run still ends by a signal, and
// leaves no temporary file.
TEST(GridInterruptions, ASignalEndsTheWaitForAFifosReader) {
    std::signal(SIGTERM, SIG_DFL);
    const Scratch dir;
    const std::string fifo = dir / "g.nc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::SpawnOptions options;
    options.arguments = {"--lat", "0:10:1", "--lon", "0:10:1", "--output", fifo};
    options.environment = {"TMPDIR=" + dir / ""};
    const testing::Spawned child = testing::spawn(TOOL, options);
    ::close(child.input);
    std::this_thread::sleep_for(300ms);
    ::kill(child.pid, SIGTERM);
    const testing::Ending end = testing::wait_for(child.pid, 10s);
    const std::string err = testing::read_to_end(child.error);
    (void)testing::read_to_end(child.output);
    ASSERT_TRUE(end.ended);
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.status, SIGTERM);
    EXPECT_EQ(err, "magstation-grid: interrupted; '" + fifo + "' was not written\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.nc"});
}

// --output onto character devices the test makes (the numbers of /dev/null
// and /dev/full): they take the bytes, or refuse them with a message and
// status 2, and stay the devices they were. Making a device needs root.
TEST(GridOutput, WritesIntoADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const Scratch dir;
    const dev_t null_device = makedev(1, 3), full_device = makedev(1, 7);
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, null_device) != 0 ||
        ::mknod((dir / "full").c_str(), S_IFCHR | 0666, full_device) != 0)
        GTEST_SKIP() << "mknod: " << std::strerror(errno);
    struct Case {
        const char* device;
        dev_t number;
        std::vector<std::string> format;
        int status;
        std::string message;
    };
    const std::vector<std::string> xyz = {"--format", "xyz", "--vars", "modip"};
    const Case cases[] = {
        {"null", null_device, {}, 0, ""},
        {"null", null_device, xyz, 0, ""},
        {"full",
         full_device,
         {},
         2,
         "magstation-grid: write error on '" + dir / "full" + "': No space left on device\n"},
        {"full", full_device, xyz, 2,
         "magstation-grid: write error on '" + dir / "full" + "': No space left on device\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--lat", "-10:10:1", "--lon", "0:20:1"};
        arguments.insert(arguments.end(), c.format.begin(), c.format.end());
        arguments.insert(arguments.end(), {"--output", dir / c.device});
        const testing::Finished r = tool_with_tmpdir(arguments, dir / "");
        ASSERT_TRUE(r.ending.exited) << c.device;
        EXPECT_EQ(r.ending.status, c.status) << c.device;
        EXPECT_EQ(r.err, c.message);
        struct stat s {};
        ASSERT_EQ(::lstat((dir / c.device).c_str(), &s), 0);
        EXPECT_TRUE(S_ISCHR(s.st_mode)) << c.device;
        EXPECT_EQ(s.st_rdev, c.number) << c.device;
        EXPECT_EQ(names_in(dir / ""), (std::vector<std::string>{"full", "null"})) << c.device;
    }
}

// The replacement keeps an earlier file's owner and group (root may give
// them), and is a new file: another name of the earlier one keeps its
// contents. A name near the longest still gets a temporary one.
TEST(GridFile, ReplacementKeepsTheOwnerAndMakesANewFile) {
    const Scratch dir;
    const std::string file = dir / "g.nc", other = dir / "other-name.nc";
    write_file(file, "earlier contents");
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
    }
    ChildResult r = tool({"--lat", "0:10:1", "--lon", "0:10:1", "--output", file});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_TRUE(NcFile(file).ok());
    EXPECT_EQ(file_bytes(other), "earlier contents");
    struct stat s {};
    ASSERT_EQ(::stat(file.c_str(), &s), 0);
    EXPECT_EQ(s.st_nlink, 1u);
    if (root) {
        EXPECT_EQ(s.st_uid, 12345u);
        EXPECT_EQ(s.st_gid, 23456u);
    }
    const std::string long_name(250, 'n');
    r = tool({"--lat", "0:10:1", "--lon", "0:10:1", "--output", dir / long_name});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_TRUE(NcFile(dir / long_name).ok());
    EXPECT_EQ(names_in(dir / ""), (std::vector<std::string>{"g.nc", long_name, "other-name.nc"}));
}

// Signals in the middle of a large grid: the temporary file goes, the
// earlier file stays, and the run ends by the signal; for every signal whose
// default action ends the process and that comes from outside it. SIGPIPE,
// which a reader that went away sends, ends the run without a message.
TEST(GridInterruptions, SignalsLeaveTheEarlierFile) {
    const std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM,  SIGUSR1,      SIGUSR2,
                                      SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
    // The tool keeps a signal ignored that it was started with ignored, as
    // a background job is: these must reach it (spawn() gives the child
    // SIGPIPE's default, which the test process itself ignores).
    for (const int signal : signals)
        if (signal != SIGPIPE) std::signal(signal, SIG_DFL);
    // SIGQUIT and SIGXCPU end a process with a core dump: none here.
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    const rlimit no_core{0, core.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    for (const int signal : signals) {
        SCOPED_TRACE("signal " + std::to_string(signal) + " (" + strsignal(signal) + ")");
        const Scratch dir;
        const std::string file = dir / "g.nc";
        write_file(file, "earlier contents");
        testing::SpawnOptions options;
        options.arguments = {"--lat", "-90:90:0.02", "--lon", "0:359.98:0.02", "--output", file, "--jobs", "4"};
        const testing::Spawned child = testing::spawn(TOOL, options);
        ::close(child.input);
        // Wait until the temporary file is there and the run is under way.
        for (int i = 0; i < 500 && dir.entries().size() < 2; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(dir.entries().size(), 2u);
        std::this_thread::sleep_for(300ms);
        ::kill(child.pid, signal);
        const testing::Ending end = testing::wait_for(child.pid, 60s);
        const std::string err = testing::read_to_end(child.error);
        (void)testing::read_to_end(child.output);
        ASSERT_TRUE(end.ended);
        EXPECT_FALSE(end.exited);
        EXPECT_EQ(end.status, signal);
        EXPECT_EQ(err, signal == SIGPIPE ? "" : "magstation-grid: interrupted; '" + file + "' was not written\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.nc"});
        EXPECT_EQ(file_bytes(file), "earlier contents");
    }
    ::setrlimit(RLIMIT_CORE, &core);
}

// A write that fails (here beyond a file size limit, as on a full disk)
// ends the run with status 2 and leaves the earlier file as it was. The
// tool ignores SIGXFSZ, which would end it at the limit and leave its
// temporary file: the same whether it was started with the signal ignored
// or not.
TEST(GridInterruptions, WriteErrorsLeaveTheEarlierFile) {
    const std::vector<std::string> grid = {"--lat", "-90:90:0.25", "--lon", "0:359.75:0.25"};
    struct Case {
        std::vector<std::string> arguments;
        rlim_t limit;  // bytes
        std::string message;
    };
    // The netCDF file fails in writing its values, or already in defining
    // its variables; the xyz text in writing its lines.
    const Case cases[] = {
        {{}, 1 << 20, "': write error: NetCDF: HDF error (File too large)\n"},
        {{}, 4096, "': cannot define the file's contents: NetCDF: HDF error (File too large)\n"},
        {{"--vars", "fh", "--format", "xyz"}, 1 << 20, "': File too large\n"},
    };
    for (const bool ignored : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ignored ? "SIGXFSZ ignored, " : "SIGXFSZ at its default, ") +
                         std::to_string(c.limit) + " bytes");
            const Scratch dir;
            const std::string file = dir / "g.out";
            write_file(file, "earlier contents");
            testing::SpawnOptions options;
            options.arguments = grid;
            options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
            options.arguments.insert(options.arguments.end(), {"--output", file});
            options.file_size = c.limit;
            if (ignored) options.ignored_signals = {SIGXFSZ};
            const testing::Finished run = testing::run_to_end(TOOL, options, "", 60s);
            ASSERT_TRUE(run.ending.ended);
            EXPECT_TRUE(run.ending.exited);
            EXPECT_EQ(run.ending.status, 2);
            const std::string start = c.arguments.empty() ? "magstation-grid: '" : "magstation-grid: write error on '";
            EXPECT_EQ(run.err, start + file + c.message);
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.out"});
            EXPECT_EQ(file_bytes(file), "earlier contents");
        }
    }
}

// The longitudes of a quarter-degree grid whose run does not outlast the
// terminal's 20 s: the whole globe, or an eighth of it in g++'s
// AddressSanitizer build, where the batch's lanes run some fifty times
// slower (clang's keeps them in registers, and runs the whole globe in a
// few seconds). The redraws themselves, which depend on the time, are
// tested with a clock of the test's own (progress_test.cpp).
std::string progress_longitudes() {
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
    return "0:44.75:0.25";
#else
    return "0:359.75:0.25";
#endif
}

TEST(GridProgress, ABarOnATerminalOnly) {
    const std::string longitudes = progress_longitudes();
    const std::vector<std::string> arguments = {"--lat", "-90:90:0.25", "--lon", longitudes, "--vars",
                                                "modip", "--jobs",      "2",     "--output", "/dev/null"};
    // A scratch file rather than /dev/null, so that the run ends as usual by putting a file in place.
    const Scratch dir;
    std::vector<std::string> to_file = arguments;
    to_file.back() = dir / "g.nc";
    const testing::TerminalResult terminal = testing::run_in_terminal(
        [&] {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(TOOL.c_str()));
            for (const std::string& a : to_file) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TOOL.c_str(), argv.data());
            ::_exit(127);
        },
        {});
    ASSERT_TRUE(terminal.exited && terminal.status == 0) << testing::visible(terminal.screen);
    const std::string& screen = terminal.screen;
    EXPECT_NE(screen.find("\rmagstation-grid ["), std::string::npos) << testing::visible(screen);
    EXPECT_NE(screen.find("/721 rows"), std::string::npos) << testing::visible(screen);
    EXPECT_NE(screen.find(" left"), std::string::npos);
    // The last thing shown clears the line.
    EXPECT_EQ(screen.find_last_not_of(' '), screen.size() - 1);
    EXPECT_EQ(screen.back(), '\r');

    const ChildResult piped = tool(to_file);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST(GridProgram, HelpAndVersion) {
    ChildResult r = tool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: magstation-grid", 0), 0u);
    for (const std::string& name : ALL_VARIABLES) EXPECT_NE(r.out.find(name), std::string::npos) << name;
    for (const char* option : {"--lat", "--lon", "--altitude", "--vars", "--output", "--format", "--deflate", "--jobs"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_NE(r.out.find("by default one per\n                   processor this process may run on"), std::string::npos)
        << r.out;
    r = tool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "magstation-grid " + std::string(MAGSTATION_VERSION_STRING) + "\n");
    for (const char* option : {"--help", "--version"}) {
        r = testing::run_program(TOOL, {option}, {}, testing::InputKind::Empty, testing::OutputKind::DevFull);
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.err, "magstation-grid: write error on standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace magstation
