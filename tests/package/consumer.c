/* The worked example through the installed library and pkg-config, one
 * station at a time and in a batch. */
#include <magstation.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Which value of the worked example differs, or -1. */
static int differing_value(const struct magstation_station *s) {
    /* The expected floats as bit patterns, so the match is exact to the last bit: entry 2,
       0x4253d4fe, is a modip of about 52.958. */
    static const uint32_t want[14] = {0x4240e560, 0x439c0aa0, 0x4253d4fe, 0x3fad0e56, 0x4284e45a,
                                      0x3e3cd647, 0x3d3fee63, 0x3edf7892, 0x3ef3c837, 0x41641c60,
                                      0x4240e56f, 0x439c0aa7, 0x4253d4b1, 0x4284e450};
    /* Lists the members in the order of want, so an index means the same value in both; reordering
       one means reordering the other. */
    const float got[14] = {s->gm_lat, s->gm_long, s->modip, s->fh,         s->dip,         s->x_north,   s->y_east,
                           s->z_down, s->f_total, s->dec,   s->gm_lat_raw, s->gm_long_raw, s->modip_raw, s->dip_raw};
    for (int i = 0; i < 14; ++i) {
        uint32_t b;
        /* Copying the bytes reads the float's bits without an aliasing violation, and tells 0.0
           from -0.0, which == does not. */
        memcpy(&b, &got[i], sizeof b);
        if (b != want[i]) return i;
    }
    return -1;
}

int main(void) {
    struct magstation_station s;
    if (magstation_compute(40.0f, 250.0f, MAGSTATION_STATION_ALTITUDE_KM, &s) != 0) return 1;
    const int value = differing_value(&s);
    if (value >= 0) {
        printf("value %d differs\n", value);
        return 1;
    }
    /* Saved now, because the next call is handed the same s. */
    const float modip = s.modip;
    const int fault = magstation_compute(180.0f, 0.0f, 300.0f, &s);
    if (fault != MAGSTATION_FAULT_SQRT_DOMAIN || strcmp(magstation_fault_code(fault), "M6201") != 0) return 1;

    const float latitudes[2] = {40.0f, 180.0f}, longitudes[2] = {250.0f, 0.0f};
    struct magstation_station batch[2];
    /* Starts at -1, so an entry the batch call leaves unwritten cannot pass for a 0. */
    int faults[2] = {-1, -1};
    const size_t faulted =
        magstation_compute_array(2, latitudes, longitudes, MAGSTATION_STATION_ALTITUDE_KM, batch, faults, 0);
    /* The faulting second station must neither raise the count above 1 nor disturb the values of
       the first. */
    if (faulted != 1 || faults[0] != 0 || faults[1] != MAGSTATION_FAULT_SQRT_DOMAIN ||
        differing_value(&batch[0]) >= 0) {
        printf("the batch differs: %u faulted, faults %d %d\n", (unsigned)faulted, faults[0], faults[1]);
        return 1;
    }
    printf("C %s: modip %.3f\n", magstation_version(), (double)modip);
    return 0;
}
