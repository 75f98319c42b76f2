/*
 * A C99 program over the C interface's dated models: it opens the model
 * its argument names, computes the points of its standard input (the bit
 * patterns of latitude, longitude, height and decimal year as doubles in
 * hex, one point a line) one by one and in one array call on two threads,
 * closes the model and prints, for each point, the 11 values in hex or the
 * fault's number, code and text. "calls agree" or "calls differ" comes
 * first. A model that does not open prints "no model: " and the reason,
 * and ends with status 1.
 */
#include <magstation.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

static double from_bits(unsigned long long b) {
    uint64_t u = (uint64_t)b;
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

static void print_point(const struct magstation_point *p, int fault) {
    if (fault != 0) {
        printf("fault %d %s %s\n", fault, magstation_fault_code(fault), magstation_fault_text(fault));
        return;
    }
    /* In the struct's order. */
    const float all[11] = {p->x_north, p->y_east, p->z_down, p->h,      p->f_total, p->dec,
                           p->dip,     p->modip,  p->fh,     p->gm_lat, p->gm_long};
    for (int v = 0; v < 11; ++v) printf("%s%08x", v ? " " : "", (unsigned)bits(all[v]));
    printf("\n");
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    char message[256];
    magstation_model *model = magstation_model_open(argv[1], message, sizeof message);
    if (model == NULL) {
        printf("no model: %s\n", message);
        return 1;
    }
    size_t count = 0, capacity = 256;
    double *inputs = malloc(capacity * 4 * sizeof *inputs);
    unsigned long long lat, lon, height, year;
    while (inputs != NULL && scanf("%llx %llx %llx %llx", &lat, &lon, &height, &year) == 4) {
        if (count == capacity) {
            capacity *= 2;
            double *more = realloc(inputs, capacity * 4 * sizeof *inputs);
            if (more == NULL) return 2;
            inputs = more;
        }
        inputs[4 * count] = from_bits(lat);
        inputs[4 * count + 1] = from_bits(lon);
        inputs[4 * count + 2] = from_bits(height);
        inputs[4 * count + 3] = from_bits(year);
        ++count;
    }
    if (inputs == NULL) return 2;
    const size_t n = count ? count : 1;
    double *columns = malloc(4 * n * sizeof *columns);
    struct magstation_point *one = calloc(n, sizeof *one), *many = calloc(n, sizeof *many);
    int *one_faults = malloc(n * sizeof *one_faults), *many_faults = malloc(n * sizeof *many_faults);
    if (columns == NULL || one == NULL || many == NULL || one_faults == NULL || many_faults == NULL) return 2;
    size_t faulted = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) columns[(size_t)c * n + i] = inputs[4 * i + (size_t)c];
        one_faults[i] = magstation_model_compute(model, inputs[4 * i], inputs[4 * i + 1], inputs[4 * i + 2],
                                                 inputs[4 * i + 3], &one[i]);
        if (one_faults[i] != 0) ++faulted;
    }
    const size_t array_faulted = magstation_model_compute_array(model, count, columns, columns + n, columns + 2 * n,
                                                                columns + 3 * n, many, many_faults, 2);
    magstation_model_close(model);
    int agree = array_faulted == faulted;
    for (size_t i = 0; i < count; ++i)
        agree = agree && one_faults[i] == many_faults[i] &&
                (one_faults[i] != 0 || memcmp(&one[i], &many[i], sizeof one[i]) == 0);
    printf("%s\n", agree ? "calls agree" : "calls differ");
    for (size_t i = 0; i < count; ++i) print_point(&one[i], one_faults[i]);
    free(inputs);
    free(columns);
    free(one);
    free(many);
    free(one_faults);
    free(many_faults);
    return 0;
}
