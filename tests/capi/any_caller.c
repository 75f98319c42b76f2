/*
 * A C caller in floating-point states of its own. It computes a set of
 * stations (hostile ones, and random ones with tiny latitudes among them)
 * through the C interface in the default state, then again in each of the
 * caller states below, and checks that every result and fault number is the
 * same bit for bit, and that the caller's state comes back from every call
 * exactly as it was, flags included. Prints one line per state and "ok", or
 * what differed, and exits with 0 only when all agree.
 *
 * The states: exceptions unmasked (a trap would end this program with
 * SIGFPE); flushing of denormals (FTZ and DAZ, as fast-math start-up code
 * sets them); rounding upward with every exception flag already set; and
 * the unmasked exceptions, the flushing and rounding upward at once, with the
 * x87's precision at 24 bits.
 */
#define _GNU_SOURCE
#include <magstation.h>

#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RANDOM_STATIONS 10000

struct station {
    float latitude, longitude, altitude;
};

struct outcome {
    int fault;
    struct magstation_station values;
    int geomagnetic_fault, geographic_fault;
    float gm_lat, gm_long, latitude, longitude;
};

/* The caller's whole floating-point state, as the processor holds it. */
struct fp_state {
#if defined(__x86_64__)
    uint16_t x87_control, x87_status;
    uint32_t mxcsr;
#elif defined(__aarch64__)
    uint64_t fpcr, fpsr;
#else
    fenv_t env;
#endif
};

static void read_state(struct fp_state *s) {
    memset(s, 0, sizeof *s);
#if defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(s->x87_control));
    __asm__ volatile("fnstsw %0" : "=am"(s->x87_status));
    s->x87_status &= 0x00FF; /* the flags, stack fault and error summary */
    __asm__ volatile("stmxcsr %0" : "=m"(s->mxcsr));
#elif defined(__aarch64__)
    __asm__ volatile("mrs %0, fpcr" : "=r"(s->fpcr));
    __asm__ volatile("mrs %0, fpsr" : "=r"(s->fpsr));
#else
    fegetenv(&s->env);
#endif
}

static float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

/* Integer arithmetic only: with exceptions unmasked, no floating-point
 * operation of the caller's own may run between the calls. */
static uint64_t random_state = 0x9E3779B97F4A7C15u;
static uint32_t next_random(void) {
    random_state ^= random_state << 13;
    random_state ^= random_state >> 7;
    random_state ^= random_state << 17;
    return (uint32_t)(random_state >> 16);
}

/* A float of |value| below 2^(exponent - 126), with a random sign. */
static float random_float(uint32_t top_exponent) {
    const uint32_t r = next_random();
    const uint32_t exponent = next_random() % top_exponent;
    return from_bits((r & 0x80000000u) | (exponent << 23) | (r & 0x007FFFFFu));
}

static struct station *stations;
static size_t count;

static void add(float latitude, float longitude, float altitude) {
    stations[count].latitude = latitude;
    stations[count].longitude = longitude;
    stations[count].altitude = altitude;
    ++count;
}

static void make_stations(void) {
    const float nan = from_bits(0x7FC00000u), inf = from_bits(0x7F800000u);
    const float tiny = from_bits(0x007FFFFFu), smallest = from_bits(1u);
    stations = malloc((RANDOM_STATIONS + 64) * sizeof *stations);
    if (stations == NULL) exit(2);
    add(nan, 0.0f, 300.0f);
    add(0.0f, 0.0f, nan);
    add(0.0f, nan, 300.0f);
    add(0.0f, 10.0f, -6378.137f); /* two kinds of fault */
    add(0.0f, 10.0f, 1e20f);
    add(1.17e-38f, 1e9f, 5e18f);
    add(-1.17e-38f, 1e9f, 5e18f);
    add(tiny, 0.0f, 300.0f);
    add(smallest, 0.0f, 300.0f);
    add(-smallest, 250.0f, 300.0f);
    add(180.0f, 0.0f, 300.0f);
    add(90.0f, 0.0f, 300.0f);
    add(-90.0f, 0.0f, 300.0f);
    add(100.0f, 0.0f, 300.0f);
    add(1.3e11f, 0.0f, 300.0f);
    add(inf, 0.0f, 300.0f);
    add(0.0f, inf, 300.0f);
    add(0.0f, 0.0f, inf);
    add(0.0f, 0.0f, -inf);
    add(45.0f, 10.0f, 5.3e18f);
    add(0.0f, 10.0f, -6373.98095703125f); /* faults in forming fh */
    add(40.0f, 250.0f, 300.0f);
    add(-0.0f, -0.0f, 0.0f);
    for (int i = 0; i < RANDOM_STATIONS; ++i) {
        const uint32_t kind = next_random() % 4;
        float latitude = random_float(kind == 0 ? 40 : 134); /* tiny, or up to about 256 */
        float longitude = random_float(kind == 1 ? 40 : 160);
        float altitude = kind == 2 ? random_float(254) : 300.0f;
        add(latitude, longitude, altitude);
    }
}

static void compute(const struct station *s, struct outcome *o) {
    memset(o, 0, sizeof *o);
    o->fault = magstation_compute(s->latitude, s->longitude, s->altitude, &o->values);
    if (o->fault != 0) memset(&o->values, 0, sizeof o->values);
    o->geomagnetic_fault = magstation_to_geomagnetic(s->latitude, s->longitude, &o->gm_lat, &o->gm_long);
    if (o->geomagnetic_fault != 0) o->gm_lat = o->gm_long = 0.0f;
    o->geographic_fault = magstation_to_geographic(s->latitude, s->longitude, &o->latitude, &o->longitude);
    if (o->geographic_fault != 0) o->latitude = o->longitude = 0.0f;
}

static void show_state(const char *what, const struct fp_state *s) {
#if defined(__x86_64__)
    printf("  %s: x87 control %04x status %04x, mxcsr %08x\n", what, s->x87_control, s->x87_status,
           (unsigned)s->mxcsr);
#elif defined(__aarch64__)
    printf("  %s: fpcr %08llx fpsr %08llx\n", what, (unsigned long long)s->fpcr, (unsigned long long)s->fpsr);
#else
    (void)s;
    printf("  %s\n", what);
#endif
}

static void set_ftz_daz(void) {
#if defined(__x86_64__)
    uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x8040u; /* FTZ, DAZ */
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= (uint64_t)1 << 24; /* FZ */
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

static void set_x87_single_precision(void) {
#if defined(__x86_64__)
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = (uint16_t)(control & ~0x0300u);
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

enum { UNMASKED = 1, FLUSH = 2, UPWARD = 4, FLAGS = 8, SINGLE = 16 };

/* Puts the caller's state in place; 0 where this processor cannot have it. */
static int enter(int state) {
    fesetenv(FE_DFL_ENV);
    if (state & UPWARD) fesetround(FE_UPWARD);
    if (state & FLAGS) feraiseexcept(FE_ALL_EXCEPT);
    if (state & FLUSH) set_ftz_daz();
    if (state & SINGLE) set_x87_single_precision();
    if ((state & UNMASKED) && feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) == -1) {
        fesetenv(FE_DFL_ENV);
        return 0;
    }
    return 1;
}

int main(void) {
    static const struct {
        int state;
        const char *name;
    } states[] = {
        {UNMASKED, "exceptions unmasked"},
        {FLUSH, "FTZ and DAZ"},
        {UPWARD | FLAGS, "rounding upward, every flag set"},
        {UNMASKED | FLUSH | UPWARD | SINGLE, "unmasked, flushing and upward, x87 at 24 bits"},
    };
    make_stations();
    struct outcome *reference = malloc(count * sizeof *reference);
    if (reference == NULL) return 2;
    fesetenv(FE_DFL_ENV);
    for (size_t i = 0; i < count; ++i) compute(&stations[i], &reference[i]);

    int failed = 0;
    for (size_t k = 0; k < sizeof states / sizeof states[0]; ++k) {
        if (!enter(states[k].state)) {
            printf("%s: not on this processor\n", states[k].name);
            continue;
        }
        size_t differing = 0, changed = 0;
        for (size_t i = 0; i < count; ++i) {
            struct fp_state before, after;
            struct outcome o;
            read_state(&before);
            compute(&stations[i], &o);
            read_state(&after);
            if (memcmp(&before, &after, sizeof before) != 0 && changed++ < 3) {
                printf("%s: the caller's state changed\n", states[k].name);
                show_state("before", &before);
                show_state("after", &after);
            }
            if (memcmp(&o, &reference[i], sizeof o) != 0 && differing++ < 3) {
                uint32_t b[3];
                memcpy(&b[0], &stations[i].latitude, 4);
                memcpy(&b[1], &stations[i].longitude, 4);
                memcpy(&b[2], &stations[i].altitude, 4);
                printf("%s: station %08x %08x %08x differs (fault %d, default %d)\n", states[k].name,
                       (unsigned)b[0], (unsigned)b[1], (unsigned)b[2], o.fault, reference[i].fault);
            }
        }
        fesetenv(FE_DFL_ENV);
        printf("%s: %zu stations, %zu differ, %zu calls changed the state: %s\n", states[k].name, count, differing,
               changed, differing == 0 && changed == 0 ? "ok" : "FAILED");
        failed |= differing != 0 || changed != 0;
    }
    free(reference);
    free(stations);
    return failed;
}
