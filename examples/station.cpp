// One station from the command line, through the C++ API: its geomagnetic
// coordinates, modified dip, gyrofrequency and dip at 300 km, bit for bit the
// dialogue's.
//
//     station_cpp 40 250
//     gm_lat 48.224  gm_long 312.083  modip 52.958  fh 1.352 MHz  dip 66.446
//
// The latitude and longitude (degrees) are read as the dialogue reads them
// (read_real: "1.5D1" is 15). A fault is printed with its report code and
// text, and the program ends with status 1; status 2 is a usage error.
#include <magstation/station.hpp>
#include <magstation/text.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    using magstation::Real;
    Real latitude, longitude;
    if (argc != 3 || magstation::read_real(argv[1], latitude) != magstation::ReadError::None ||
        magstation::read_real(argv[2], longitude) != magstation::ReadError::None) {
        std::fprintf(stderr, "usage: %s LATITUDE LONGITUDE (degrees north and east)\n", argv[0]);
        return 2;
    }
    const magstation::StationResult r = magstation::compute_station(latitude, longitude);
    if (!r) return std::printf("%s %s\n", r.fault.code().data(), r.fault.text().data()), 1;  // M6201 for latitude 180
    const magstation::StationValues& v = r.values;
    std::printf("gm_lat %.3f  gm_long %.3f  modip %.3f  fh %.3f MHz  dip %.3f\n", double(v.gm_lat), double(v.gm_long),
                double(v.modip), double(v.fh), double(v.dip));
}
