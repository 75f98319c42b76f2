/*
 * A C99 program over the C interface: it computes the stations of its
 * standard input (the bit patterns of latitude, longitude and altitude in
 * hex, one station a line) from four threads at once, and prints, for each
 * station, the 14 results in hex or the fault's number, code and text.
 * Every thread's results must agree; "threads agree" is printed first.
 */
#include <magstation.h>

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define THREADS 4
#define LINE 200

struct station {
    float latitude, longitude, altitude;
};

static struct station *stations;
static size_t count;
static char (*lines[THREADS])[LINE];

static uint32_t bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

static float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

static void *compute(void *argument) {
    const int thread = *(const int *)argument;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (k + (size_t)thread * count / THREADS) % count;
        struct magstation_station s;
        const int fault = magstation_compute(stations[i].latitude, stations[i].longitude, stations[i].altitude, &s);
        char *line = lines[thread][i];
        if (fault != 0) {
            snprintf(line, LINE, "fault %d %s %s", fault, magstation_fault_code(fault), magstation_fault_text(fault));
            continue;
        }
        const float all[14] = {s.gm_lat, s.gm_long, s.modip, s.fh,         s.dip,         s.x_north,   s.y_east,
                               s.z_down, s.f_total, s.dec,   s.gm_lat_raw, s.gm_long_raw, s.modip_raw, s.dip_raw};
        int n = 0;
        for (int v = 0; v < 14; ++v)
            n += snprintf(line + n, (size_t)(LINE - n), "%s%08x", v ? " " : "", (unsigned)bits(all[v]));
    }
    return NULL;
}

int main(void) {
    size_t capacity = 1024;
    stations = malloc(capacity * sizeof *stations);
    unsigned lat, lon, alt;
    while (stations != NULL && scanf("%x %x %x", &lat, &lon, &alt) == 3) {
        if (count == capacity) {
            capacity *= 2;
            stations = realloc(stations, capacity * sizeof *stations);
            if (stations == NULL) break;
        }
        stations[count].latitude = from_bits(lat);
        stations[count].longitude = from_bits(lon);
        stations[count].altitude = from_bits(alt);
        ++count;
    }
    if (stations == NULL) return 2;
    pthread_t threads[THREADS];
    int numbers[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        lines[t] = malloc((count ? count : 1) * sizeof *lines[t]);
        if (lines[t] == NULL) return 2;
    }
    for (int t = 0; t < THREADS; ++t) {
        numbers[t] = t;
        if (pthread_create(&threads[t], NULL, compute, &numbers[t]) != 0) return 2;
    }
    for (int t = 0; t < THREADS; ++t) pthread_join(threads[t], NULL);
    int agree = 1;
    for (size_t i = 0; i < count; ++i) {
        for (int t = 1; t < THREADS; ++t) agree = agree && strcmp(lines[t][i], lines[0][i]) == 0;
    }
    printf("%s\n", agree ? "threads agree" : "threads differ");
    for (size_t i = 0; i < count; ++i) printf("%s\n", lines[0][i]);
    return 0;
}
