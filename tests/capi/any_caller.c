/*
 * A C caller in floating-point states of its own. It computes a set of
 * stations (hostile ones, and random ones with tiny latitudes among them)
 * through the C interface in the default state, then again in each of the
 * caller states below, and checks that every result and fault number is the
 * same bit for bit, and that the caller's state comes back from every call
 * exactly as it was, flags included. The same for the batch call,
 * magstation_compute_array, at a few altitudes and on 0, 1, 3 and 64
 * threads, whose every element must be what magstation_compute gave.
 * Prints one line per state and "ok", or what differed, and exits with 0
 * only when all agree.
 *
 * The states: exceptions unmasked (a trap would end this program with
 * SIGFPE); flushing of denormals (FTZ and DAZ, as fast-math start-up code
 * sets them); rounding upward with every exception flag already set; and
 * the unmasked exceptions, the flushing and rounding upward at once, with the
 * x87's precision at 24 bits.
 *
 * Then the batch call under each SIGFPE disposition (default, ignored, a
 * returning handler, one with SA_SIGINFO) with nothing, SIGFPE or every
 * signal blocked, exceptions unmasked too: the results the same, and the
 * disposition and mask as they were. And in children after fork(): one of a
 * parent whose pool has threads, and children forked while another thread
 * of the parent is inside a batch call; each computes the batch with the
 * default threads and must get the same results.
 */
#define _GNU_SOURCE
#include <magstation.h>

#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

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
    add(0.0f, 10.0f, -6378.137f); /* refused, where two kinds of fault would come */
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
    add(0.0f, 10.0f, -6373.98095703125f); /* refused, where fh alone would fault */
    add(45.0f, 10.0f, -1000.0f);          /* the edges of the altitude range */
    add(45.0f, 10.0f, 1e6f);
    add(45.0f, 10.0f, -1000.1f); /* refused */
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

/* The batch call's stations: the latitudes and longitudes of `stations`, at
 * each of a few altitudes, with what magstation_compute gives for each. */
static const float ARRAY_ALTITUDES[] = {300.0f, -6373.98095703125f, 5.3e18f};
#define ALTITUDES (sizeof ARRAY_ALTITUDES / sizeof ARRAY_ALTITUDES[0])
static const unsigned ARRAY_THREADS[] = {0, 1, 3, 64};
#define THREAD_CHOICES (sizeof ARRAY_THREADS / sizeof ARRAY_THREADS[0])

struct batch {
    struct magstation_station *out;
    int *faults;
    size_t faulted;
};

static float *latitudes, *longitudes;
static struct batch expected[ALTITUDES];

static void *allocate(size_t n, size_t size) {
    void *p = calloc(n, size);
    if (p == NULL) exit(2);
    return p;
}

static void make_batch(struct batch *b) {
    b->out = allocate(count, sizeof *b->out);
    b->faults = allocate(count, sizeof *b->faults);
    b->faulted = 0;
}

static void free_batch(struct batch *b) {
    free(b->out);
    free(b->faults);
}

static void make_expected(void) {
    latitudes = allocate(count, sizeof *latitudes);
    longitudes = allocate(count, sizeof *longitudes);
    for (size_t i = 0; i < count; ++i) {
        latitudes[i] = stations[i].latitude;
        longitudes[i] = stations[i].longitude;
    }
    for (size_t a = 0; a < ALTITUDES; ++a) {
        make_batch(&expected[a]);
        for (size_t i = 0; i < count; ++i) {
            expected[a].faults[i] =
                magstation_compute(latitudes[i], longitudes[i], ARRAY_ALTITUDES[a], &expected[a].out[i]);
            if (expected[a].faults[i] != 0) {
                memset(&expected[a].out[i], 0, sizeof expected[a].out[i]);
                ++expected[a].faulted;
            }
        }
    }
}

static void free_expected(void) {
    for (size_t a = 0; a < ALTITUDES; ++a) free_batch(&expected[a]);
    free(latitudes);
    free(longitudes);
}

/* The batch call at altitude a on `threads` threads: the number of stations
 * whose fault number or results differ from magstation_compute's, plus one
 * when the count of faults returned is not theirs. Integer work only around
 * the call. */
static size_t batch_differences(struct batch *got, size_t a, unsigned threads) {
    memset(got->out, 0, count * sizeof *got->out);
    memset(got->faults, 0xA5, count * sizeof *got->faults);
    got->faulted =
        magstation_compute_array(count, latitudes, longitudes, ARRAY_ALTITUDES[a], got->out, got->faults, threads);
    size_t differing = got->faulted != expected[a].faulted;
    for (size_t i = 0; i < count; ++i) {
        if (got->faults[i] != expected[a].faults[i]) {
            ++differing;
        } else if (got->faults[i] == 0 && memcmp(&got->out[i], &expected[a].out[i], sizeof got->out[i]) != 0) {
            ++differing;
        }
    }
    return differing;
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
    printf("  %s: x87 control %04x status %04x, mxcsr %08x\n", what, s->x87_control, s->x87_status, (unsigned)s->mxcsr);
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

/* The batch call at every altitude and choice of threads in the state that
 * is in place: 0, or 1 after printing what differed or changed. */
static int batch_in_state(const char *name, struct batch *got) {
    size_t calls = 0, differing = 0, changed = 0;
    for (size_t a = 0; a < ALTITUDES; ++a) {
        for (size_t t = 0; t < THREAD_CHOICES; ++t) {
            struct fp_state before, after;
            read_state(&before);
            const size_t d = batch_differences(got, a, ARRAY_THREADS[t]);
            read_state(&after);
            ++calls;
            if (memcmp(&before, &after, sizeof before) != 0 && changed++ < 3) {
                printf("%s, batch: the caller's state changed\n", name);
                show_state("before", &before);
                show_state("after", &after);
            }
            if (d != 0) {
                ++differing;
                printf("%s, batch at altitude %d on %u threads: %zu stations differ (%zu faulted, %zu expected)\n",
                       name, (int)a, ARRAY_THREADS[t], d, got->faulted, expected[a].faulted);
            }
        }
    }
    printf("%s, batch: %zu calls, %zu differ, %zu changed the state: %s\n", name, calls, differing, changed,
           differing == 0 && changed == 0 ? "ok" : "FAILED");
    return differing != 0 || changed != 0;
}

static void returning_handler(int signal) { (void)signal; }
static void returning_action(int signal, siginfo_t *info, void *context) {
    (void)signal;
    (void)info;
    (void)context;
}

/* SIGFPE's disposition and the thread's mask, signal by signal. */
struct signals {
    void (*handler)(int);
    void (*action)(int, siginfo_t *, void *);
    int flags;
    char handler_blocks[65], blocked[65];
};

static void read_signals(struct signals *s) {
    struct sigaction now;
    sigset_t mask;
    memset(s, 0, sizeof *s);
    memset(&now, 0, sizeof now);
    sigemptyset(&mask);
    sigaction(SIGFPE, NULL, &now);
    pthread_sigmask(SIG_BLOCK, NULL, &mask);
    s->flags = now.sa_flags;
    if (now.sa_flags & SA_SIGINFO) {
        s->action = now.sa_sigaction;
    } else {
        s->handler = now.sa_handler;
    }
    for (int n = 1; n < 65; ++n) {
        s->handler_blocks[n] = (char)(sigismember(&now.sa_mask, n) == 1);
        s->blocked[n] = (char)(sigismember(&mask, n) == 1);
    }
}

enum { DISPOSITION_DEFAULT, DISPOSITION_IGNORED, DISPOSITION_HANDLER, DISPOSITION_ACTION, DISPOSITIONS };
enum { BLOCK_NOTHING, BLOCK_SIGFPE, BLOCK_ALL, BLOCKINGS };

static void set_signals(int disposition, int blocking) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    switch (disposition) {
        case DISPOSITION_DEFAULT: action.sa_handler = SIG_DFL; break;
        case DISPOSITION_IGNORED: action.sa_handler = SIG_IGN; break;
        case DISPOSITION_HANDLER:
            action.sa_handler = returning_handler;
            sigaddset(&action.sa_mask, SIGUSR1);
            break;
        default:
            action.sa_sigaction = returning_action;
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            break;
    }
    sigaction(SIGFPE, &action, NULL);
    sigset_t mask;
    sigemptyset(&mask);
    if (blocking == BLOCK_SIGFPE) sigaddset(&mask, SIGFPE);
    if (blocking == BLOCK_ALL) sigfillset(&mask);
    pthread_sigmask(SIG_SETMASK, &mask, NULL);
}

/* The batch call under every SIGFPE disposition and mask, in the default
 * floating-point state and with exceptions unmasked: 1 when results differ
 * or the disposition or mask changed. */
static int batch_under_signals(struct batch *got) {
    static const char *const dispositions[] = {"SIGFPE default", "SIGFPE ignored", "SIGFPE handled",
                                               "SIGFPE handled with SA_SIGINFO"};
    static const char *const blockings[] = {"nothing blocked", "SIGFPE blocked", "every signal blocked"};
    int failed = 0;
    for (int unmasked = 0; unmasked < 2; ++unmasked) {
        for (int d = 0; d < DISPOSITIONS; ++d) {
            for (int b = 0; b < BLOCKINGS; ++b) {
                size_t differing = 0, changed = 0;
                if (unmasked && !enter(UNMASKED)) continue;
                set_signals(d, b);
                for (size_t t = 0; t < THREAD_CHOICES; ++t) {
                    struct signals before, after;
                    read_signals(&before);
                    differing += batch_differences(got, 0, ARRAY_THREADS[t]);
                    read_signals(&after);
                    changed += memcmp(&before, &after, sizeof before) != 0;
                }
                set_signals(DISPOSITION_DEFAULT, BLOCK_NOTHING);
                fesetenv(FE_DFL_ENV);
                printf("%s, %s%s, batch: %zu stations differ, %zu calls changed the signals: %s\n", dispositions[d],
                       blockings[b], unmasked ? ", exceptions unmasked" : "", differing, changed,
                       differing == 0 && changed == 0 ? "ok" : "FAILED");
                failed |= differing != 0 || changed != 0;
            }
        }
    }
    return failed;
}

/* In a child: the batch with the default threads, and on 3, must be right.
 * Ends the child: 0, or 1 when a station differs (an alarm ends a hang). */
static void child_computes(struct batch *got) {
    alarm(60);
    if (batch_differences(got, 0, 0) != 0 || batch_differences(got, 0, 3) != 0) _exit(1);
    _exit(0);
}

/* Forks a child that runs child_computes; 1 when it did not end well. */
static int fork_and_check(struct batch *got, const char *what) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) child_computes(got);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        printf("%s: no child\n", what);
        return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    printf("%s: the child %s %d\n", what, WIFEXITED(status) ? "ended with status" : "was ended by signal",
           WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return 1;
}

struct busy {
    struct batch batch;
    int stop;
    size_t calls, differing;
};

/* Batch calls one after another until told to stop. */
static void *keep_busy(void *argument) {
    struct busy *b = argument;
    while (!__atomic_load_n(&b->stop, __ATOMIC_ACQUIRE)) {
        b->differing += batch_differences(&b->batch, 0, 0);
        ++b->calls;
    }
    return NULL;
}

#define BUSY_FORKS 20

/* Children after fork(): of a parent whose pool has threads (the calls
 * before made them), and while another thread is inside a batch call. */
static int batch_after_fork(struct batch *got) {
    int failed = fork_and_check(got, "fork after the pool was used");
    printf("fork after the pool was used, batch in the child: %s\n", failed ? "FAILED" : "ok");

    /* qemu-user can deadlock in the child of a guest that forks while
     * another of its threads runs: the emulator's own locks are copied
     * held. The case is left to real processors. */
    if (getenv("MAGSTATION_TEST_EMULATED") != NULL) {
        printf("fork while another thread computes: not under an emulator\n");
        return failed;
    }

    struct busy b;
    memset(&b, 0, sizeof b);
    make_batch(&b.batch);
    pthread_t thread;
    if (pthread_create(&thread, NULL, keep_busy, &b) != 0) {
        printf("fork while another thread computes: no thread: FAILED\n");
        free_batch(&b.batch);
        return 1;
    }
    int children_failed = 0;
    for (int k = 0; k < BUSY_FORKS; ++k) children_failed += fork_and_check(got, "fork while another thread computes");
    __atomic_store_n(&b.stop, 1, __ATOMIC_RELEASE);
    pthread_join(thread, NULL);
    printf("fork while another thread computes: %d children, %d failed; %zu calls there, %zu differ: %s\n", BUSY_FORKS,
           children_failed, b.calls, b.differing, children_failed == 0 && b.differing == 0 ? "ok" : "FAILED");
    free_batch(&b.batch);
    return failed | (children_failed != 0 || b.differing != 0);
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
    alarm(400); /* a hang ends the program */
    make_stations();
    struct outcome *reference = malloc(count * sizeof *reference);
    if (reference == NULL) return 2;
    fesetenv(FE_DFL_ENV);
    for (size_t i = 0; i < count; ++i) compute(&stations[i], &reference[i]);
    make_expected();
    struct batch got;
    make_batch(&got);

    int failed = batch_in_state("default state", &got);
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
                printf("%s: station %08x %08x %08x differs (fault %d, default %d)\n", states[k].name, (unsigned)b[0],
                       (unsigned)b[1], (unsigned)b[2], o.fault, reference[i].fault);
            }
        }
        const int batch_failed = batch_in_state(states[k].name, &got);
        fesetenv(FE_DFL_ENV);
        printf("%s: %zu stations, %zu differ, %zu calls changed the state: %s\n", states[k].name, count, differing,
               changed, differing == 0 && changed == 0 ? "ok" : "FAILED");
        failed |= differing != 0 || changed != 0 || batch_failed;
    }
    failed |= batch_under_signals(&got);
    failed |= batch_after_fork(&got);
    free_batch(&got);
    free_expected();
    free(reference);
    free(stations);
    return failed;
}
