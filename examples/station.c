/* One station from the command line, through the C interface: its
 * geomagnetic coordinates, modified dip, gyrofrequency and dip at 300 km,
 * bit for bit the dialogue's.
 *
 *     station_c 40 250
 *     gm_lat 48.224  gm_long 312.083  modip 52.958  fh 1.352 MHz  dip 66.446
 *
 * The latitude and longitude (degrees) are read with strtod and rounded to
 * the nearest float, which is the dialogue's own reading of a decimal. A
 * fault is printed with its report code and text, and the program ends with
 * status 1; status 2 is a usage error. */
#include <magstation.h>

#include <stdio.h>
#include <stdlib.h>

/* The whole of text as a number, rounded to the nearest float; 0 if it is
 * not one. */
static int read_degrees(const char *text, float *value) {
    char *end;
    const double x = strtod(text, &end);
    if (end == text || *end != '\0') return 0;
    *value = (float)x;
    return 1;
}

int main(int argc, char **argv) {
    float latitude, longitude;
    if (argc != 3 || !read_degrees(argv[1], &latitude) || !read_degrees(argv[2], &longitude)) {
        fprintf(stderr, "usage: %s LATITUDE LONGITUDE (degrees north and east)\n", argv[0]);
        return 2;
    }
    struct magstation_station s;
    const int fault = magstation_compute(latitude, longitude, MAGSTATION_STATION_ALTITUDE_KM, &s);
    if (fault != 0) { /* 7201, M6201, for latitude 180 */
        printf("%s %s\n", magstation_fault_code(fault), magstation_fault_text(fault));
        return 1;
    }
    printf("gm_lat %.3f  gm_long %.3f  modip %.3f  fh %.3f MHz  dip %.3f\n", s.gm_lat, s.gm_long, s.modip, s.fh, s.dip);
    return 0;
}
